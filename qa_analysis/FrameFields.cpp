#include "FrameFields.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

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
