#include "FrameFields.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

FrameFields::FrameFields(const cv::Mat& frame)
    : frame(frame.clone())
{
    split(this->frame, firstField, secondField);
}

void FrameFields::split(const cv::Mat& frame, cv::Mat& firstField, cv::Mat& secondField)
{
    const int fieldRows = frame.rows / 2;
    if (frame.empty() || fieldRows == 0) {
        firstField.release();
        secondField.release();
        return;
    }
    // The fields take the picture's own type so that a row of the picture
    // always fits a row of a field; a converted frame is 8-bit, 3 channels.
    firstField.create(fieldRows, frame.cols, frame.type());
    secondField.create(fieldRows, frame.cols, frame.type());
    const size_t rowBytes = static_cast<size_t>(frame.cols) * frame.elemSize();
    // An odd height leaves the last row out: it has no partner in the other
    // field.
    for (int r = 0; r < frame.rows - 1; r += 2) {
        std::memcpy(firstField.ptr(r / 2), frame.ptr(r), rowBytes);
        std::memcpy(secondField.ptr(r / 2), frame.ptr(r + 1), rowBytes);
    }
}

namespace {

// The grey conversion swaps red and blue before weighing, so on BGR bytes it
// is the RGB-to-grey conversion applied to the bytes as they are. Returns an
// empty image for a layout it cannot convert.
cv::Mat greyOf(const cv::Mat& image)
{
    if (image.depth() != CV_8U) {
        return {};
    }
    cv::Mat grey;
    switch (image.channels()) {
    case 1:
        return image;
    case 3:
        cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
        return grey;
    case 4:
        cv::cvtColor(image, grey, cv::COLOR_RGBA2GRAY);
        return grey;
    default:
        return {};
    }
}

} // namespace

bool compareFields(const cv::Mat& a, const cv::Mat& b, double threshold)
{
    if (a.empty() || b.empty() || a.size() != b.size()) {
        return false;
    }
    const cv::Mat greyA = greyOf(a);
    const cv::Mat greyB = greyOf(b);
    if (greyA.empty() || greyB.empty()) {
        return false;
    }
    cv::Mat brighterInA;
    cv::subtract(greyA, greyB, brighterInA);
    const double pixels = static_cast<double>(a.cols) * a.rows;
    return 1.0 - cv::countNonZero(brighterInA) / pixels > threshold;
}

namespace {

bool isGrey(const cv::Mat& image)
{
    return !image.empty() && image.type() == CV_8UC1;
}

} // namespace

double meanFieldDifference(const cv::Mat& a, const cv::Mat& b)
{
    if (!isGrey(a) || !isGrey(b) || a.size() != b.size())
        return -1.0;
    // Grain and coding noise change from picture to picture even where the
    // scene does not; the fields are compared at a coarser scale, where
    // they average out and movement remains.
    cv::Mat smoothA;
    cv::Mat smoothB;
    a.convertTo(smoothA, CV_32F);
    b.convertTo(smoothB, CV_32F);
    const cv::Size area(7, 7);
    cv::blur(smoothA, smoothA, area);
    cv::blur(smoothB, smoothB, area);
    cv::Mat difference;
    cv::absdiff(smoothA, smoothB, difference);
    return cv::mean(difference)[0];
}

double weaveMismatch(const cv::Mat& firstField, const cv::Mat& secondField)
{
    if (!isGrey(firstField) || !isGrey(secondField) || firstField.size() != secondField.size() || firstField.rows < 2)
        return -1.0;
    const int rows = firstField.rows - 1;
    double total = 0.0;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* above = firstField.ptr<uint8_t>(r);
        const uint8_t* below = firstField.ptr<uint8_t>(r + 1);
        const uint8_t* between = secondField.ptr<uint8_t>(r);
        for (int x = 0; x < firstField.cols; ++x)
            total += std::abs(2.0 * between[x] - above[x] - below[x]) * 0.5;
    }
    return total / (static_cast<double>(rows) * firstField.cols);
}

void FieldOrderVotes::add(const cv::Mat& grey)
{
    cv::Mat first;
    cv::Mat second;
    FrameFields::split(grey, first, second);
    if (!isGrey(first) || first.rows < 2) {
        previousFirst.release();
        previousSecond.release();
        return;
    }
    if (previousFirst.size() == first.size()) {
        // Upper first: this picture's upper field follows the last one's
        // lower field. Lower first: this picture's lower field follows the
        // last one's upper field.
        const double upperOrder = weaveMismatch(first, previousSecond);
        const double lowerOrder = weaveMismatch(previousFirst, second);
        // A clear difference only, measured against how well the picture's
        // own two fields weave (its vertical detail, half a field apart in
        // either order): a still picture, or one whose movement hides in its
        // own detail, says nothing.
        const double own = weaveMismatch(first, second);
        const double clearGap = std::max(0.5, 0.25 * own);
        if (lowerOrder - upperOrder > clearGap)
            ++upperFirst;
        else if (upperOrder - lowerOrder > clearGap)
            ++lowerFirst;
    }
    previousFirst = first;
    previousSecond = second;
}

QA_FieldType FieldOrderVotes::order() const
{
    const int votes = upperFirst + lowerFirst;
    if (votes == 0)
        return QA_FIELD_UNKNOWN;
    const double upperShare = static_cast<double>(upperFirst) / votes;
    if (upperShare > 0.8)
        return QA_FIELD_UPPER_FIRST;
    if (upperShare < 0.2)
        return QA_FIELD_LOWER_FIRST;
    return QA_FIELD_UNKNOWN;
}

void PullDownGroups::add(double firstFieldChange, double secondFieldChange)
{
    if (firstFieldChange < 0.0 || secondFieldChange < 0.0) {
        restart();
        return;
    }
    firstChanges[filled] = firstFieldChange;
    secondChanges[filled] = secondFieldChange;
    if (++filled == Size) {
        judge();
        filled = 0;
    }
}

void PullDownGroups::judge()
{
    constexpr double Floor = 0.5;
    constexpr double Moving = 1.0;
    std::vector<double> changes(firstChanges, firstChanges + Size);
    changes.insert(changes.end(), secondChanges, secondChanges + Size);
    std::nth_element(changes.begin(), changes.begin() + Size, changes.end());
    const double median = changes[Size];
    const double tolerance = std::max(Floor, median / 2.0);
    int firstRepeats = 0;
    int secondRepeats = 0;
    int firstAt = -1;
    int secondAt = -1;
    for (int k = 0; k < Size; ++k) {
        if (firstChanges[k] < tolerance) {
            ++firstRepeats;
            firstAt = k;
        }
        if (secondChanges[k] < tolerance) {
            ++secondRepeats;
            secondAt = k;
        }
    }
    ++judged;
    if (firstRepeats == 1 && secondRepeats == 1 && firstAt != secondAt)
        ++cadence23;
    else if (firstRepeats == 0 && secondRepeats == 0 && median > Moving)
        ++plain;
}
