#pragma once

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
