#pragma once

#include "QATypes.h"

#include <opencv2/core.hpp>

// One picture (8-bit, 3 channels) and its two fields as half-height images:
// the first field holds rows 0, 2, 4, ..., the second rows 1, 3, 5, ...
class FrameFields {
public:
    // Copies `frame` and splits the copy.
    explicit FrameFields(const cv::Mat& frame);

    // Makes both field images (width x floor(height / 2), of the picture's
    // type: 8-bit, 3 channels for a converted frame) and copies row r into
    // row r / 2 of the first and row r + 1 into row r / 2 of the second, for
    // r = 0, 2, 4, ... while r < height - 1.
    static void split(const cv::Mat& frame, cv::Mat& firstField, cv::Mat& secondField);

    cv::Mat frame;
    cv::Mat firstField;
    cv::Mat secondField;
};

// True when the two images are alike: both are turned grey (the RGB-to-grey
// weights applied to the BGR bytes as they are), d = a - b saturated at 0,
// and 1 - (non-zero pixels of d / (width * height)) > threshold. False when
// the sizes differ or an image is missing. One-sided: where b is brighter
// than a, d is 0.
bool compareFields(const cv::Mat& a, const cv::Mat& b, double threshold);

// The mean absolute difference of two 8-bit grey images of one size, each
// smoothed over 7 x 7 pixels first so that grain and coding noise, which
// change from picture to picture, count little against movement; -1 when
// an image is missing, of another type or of another size.
double meanFieldDifference(const cv::Mat& a, const cv::Mat& b);

// How badly a first field (rows 0, 2, ...) and a second field (rows 1, 3,
// ...) weave into one picture: the mean absolute difference between each
// row of the second field and the mean of the first field's rows above and
// below it. Small when both fields show one moment; -1 for missing or
// mismatched 8-bit grey fields.
double weaveMismatch(const cv::Mat& firstField, const cv::Mat& secondField);

// Which field of an interlaced picture is the earlier one, told from the
// pictures themselves as a field detector does: with the upper field first
// the lower field of a picture and the upper field of the next are
// neighbours in time and weave well, while the upper field of a picture and
// the lower field of the next are a field and a half apart; with the lower
// field first it is the other way round. Each pair of pictures whose
// movement makes one weave clearly better than the other casts a vote.
class FieldOrderVotes {
public:
    // The next picture, 8-bit grey.
    void add(const cv::Mat& grey);
    // Upper first when more than 80 % of the votes say so, lower first when
    // fewer than 20 % do, unknown otherwise or without a vote.
    QA_FieldType order() const;

    int upperFirst = 0;
    int lowerFirst = 0;

private:
    cv::Mat previousFirst;
    cv::Mat previousSecond;
};

// The pulldown test's judgement of the changes between pictures, in
// separate groups of five changes. Each change is the mean absolute
// difference of the first fields, and of the second fields, of a picture
// and the one before. A field is repeated when its change is small against
// the group's typical change (half the median of its ten changes),
// so the coding noise that a compressed repeat carries does not hide it,
// or below half a grey level. A group is a 2:3 cadence when exactly one
// first field and one second field repeat, in different pictures, and no
// other; it is plain (2:2 or progressive) when no field repeats and the
// pictures move by more than their noise (a median above one grey level). A
// still picture is neither.
class PullDownGroups {
public:
    void add(double firstFieldChange, double secondFieldChange);
    // The next change starts a new group (the picture size changed).
    void restart() { filled = 0; }

    int cadence23 = 0;
    int plain = 0;
    int judged = 0;

private:
    void judge();

    static constexpr int Size = 5;
    double firstChanges[Size] = {};
    double secondChanges[Size] = {};
    int filled = 0;
};
