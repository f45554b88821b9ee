#include "PictureDifferences.h"
#include "Visual.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

bool isGrey(const cv::Mat& image)
{
    return !image.empty() && image.type() == CV_8UC1;
}

// Both barrings sum twenty weighted copies of the pixel itself (weights
// adding up to 120), so their verdict depends on the pixel's value alone.
// The sum is evaluated in single precision term by term, from the first
// offset to the last. Float division and addition never
// decrease when a term grows, so the verdict is a step: this is the lowest
// value whose sum exceeds 20 (17 for both weightings: 1.2 x 16 = 19.2 and
// 1.2 x 17 = 20.4), or 256 when none does.
template <typename Weight> int firstBarValue(Weight weight)
{
    for (int value = 0; value < 256; ++value) {
        float sum = 0.0f;
        for (int offset = -10; offset <= 9; ++offset) {
            sum += static_cast<float>(value * weight(offset)) / 100.0f;
        }
        if (sum > 20.0f) {
            return value;
        }
    }
    return 256;
}

int horizontalBarValue()
{
    static const int value = firstBarValue([](int offset) { return std::abs(offset) + 1; });
    return value;
}

int verticalBarValue()
{
    static const int value = firstBarValue([](int offset) { return 11 - std::abs(offset); });
    return value;
}

// Sets to 255 the pixels of `to` whose partner in `from` is `firstValue` or
// more, and to 0 the others.
void markFrom(const cv::Mat& from, cv::Mat& to, int firstValue)
{
    cv::threshold(from, to, firstValue - 1, 255, cv::THRESH_BINARY);
}

constexpr int barMargin = 10;

} // namespace

cv::Mat colourImageOf(const KFVideoFrameRGB& frame)
{
    if (!frame.valid || frame.data == nullptr || frame.width <= 0 || frame.height <= 0) {
        return {};
    }
    // A copy, never a view: the frame's buffer is freed once the frame has
    // been handed over.
    return cv::Mat(frame.height, frame.width, CV_8UC3, frame.data).clone();
}

cv::Mat greyImageOf(const cv::Mat& colour)
{
    if (colour.empty() || colour.depth() != CV_8U) {
        return {};
    }
    if (colour.channels() == 1) {
        return colour.clone();
    }
    if (colour.channels() != 3) {
        return {};
    }
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_RGB2GRAY);
    return grey;
}

cv::Mat verticalDifferencing(const cv::Mat& grey)
{
    if (!isGrey(grey)) {
        return {};
    }
    cv::Mat gradient(grey.size(), CV_8UC1);
    const int rows = grey.rows;
    if (rows > 1) {
        cv::Mat target = gradient.rowRange(0, rows - 1);
        cv::absdiff(grey.rowRange(0, rows - 1), grey.rowRange(1, rows), target);
    }
    // The last row has no row below it.
    gradient.row(rows - 1).setTo(0);
    return gradient;
}

cv::Mat horizontalBarring(const cv::Mat& grey)
{
    if (!isGrey(grey)) {
        return {};
    }
    cv::Mat bars = cv::Mat::zeros(grey.size(), CV_8UC1);
    if (grey.cols > 2 * barMargin) {
        const cv::Range columns(barMargin, grey.cols - barMargin);
        cv::Mat marked = bars.colRange(columns);
        markFrom(grey.colRange(columns), marked, horizontalBarValue());
    }
    return bars;
}

cv::Mat verticalBarring(const cv::Mat& grey)
{
    if (!isGrey(grey)) {
        return {};
    }
    // The result has three channels but is written one byte per column, so
    // only the first third of each row can be set.
    cv::Mat bars = cv::Mat::zeros(grey.size(), CV_8UC3);
    if (grey.rows > 2 * barMargin) {
        const cv::Range rows(barMargin, grey.rows - barMargin);
        cv::Mat marked = bars.reshape(1).rowRange(rows).colRange(0, grey.cols);
        markFrom(grey.rowRange(rows), marked, verticalBarValue());
    }
    return bars;
}

int percentWhite(const cv::Mat& grey)
{
    if (!isGrey(grey)) {
        return 0;
    }
    cv::Mat white;
    cv::compare(grey, 10, white, cv::CMP_GT);
    // Single precision, truncated: 59 of 100 pixels give 58.
    const float pixels = static_cast<float>(grey.cols) * static_cast<float>(grey.rows);
    return static_cast<int>(static_cast<float>(cv::countNonZero(white)) / pixels * 100.0f);
}

void markOnOriginal(cv::Mat& colour, const cv::Mat& mask)
{
    if (colour.empty() || colour.type() != CV_8UC3 || !isGrey(mask)) {
        return;
    }
    // Only where both images have pixels, should their sizes ever differ.
    const int rows = std::min(colour.rows, mask.rows);
    const int cols = std::min(colour.cols, mask.cols);
    for (int y = 0; y < rows; ++y) {
        const uint8_t* m = mask.ptr<uint8_t>(y);
        cv::Vec3b* pixel = colour.ptr<cv::Vec3b>(y);
        for (int x = 0; x < cols; ++x) {
            if (m[x] > 10) {
                pixel[x] = cv::Vec3b(0, 0, 255);
            }
        }
    }
}

void showOnOriginal(cv::Mat& colour, const cv::Mat& mask)
{
    markOnOriginal(colour, mask);
    Visual::show("Overlay Tearing", colour);
}

float getFrameRelationship(const cv::Mat& middle, const cv::Mat& before, const cv::Mat& after)
{
    if (!isGrey(middle) || !isGrey(before) || !isGrey(after) || before.size() != middle.size()
        || after.size() != middle.size()) {
        return -1.0f;
    }
    // The total of middle / (before + after) is gathered per neighbour sum:
    // the middle values of the pixels sharing a sum add up exactly as
    // integers, leaving 510 divisions instead of one per pixel and far less
    // rounding than a running total over a million pixels. Four interleaved
    // tables keep a flat picture from queueing on a single entry. Pixels with
    // black neighbours (sum 0) add nothing; a ratio of 8-bit values is never
    // -1 or below, so no other pixel is left out.
    constexpr int sums = 511;
    using Totals = std::array<std::array<uint64_t, sums>, 4>;
    // Bands of rows are counted at once, each into tables of its own: whole
    // numbers add up to the same totals in any order.
    constexpr int Bands = 8;
    std::array<Totals, Bands> bandTotals{};
    cv::parallel_for_(cv::Range(0, Bands), [&](const cv::Range& range) {
        for (int band = range.start; band < range.end; ++band) {
            Totals& middleTotals = bandTotals[static_cast<size_t>(band)];
            const int y0 = middle.rows * band / Bands;
            const int y1 = middle.rows * (band + 1) / Bands;
            for (int y = y0; y < y1; ++y) {
                const uint8_t* m = middle.ptr<uint8_t>(y);
                const uint8_t* b = before.ptr<uint8_t>(y);
                const uint8_t* a = after.ptr<uint8_t>(y);
                int x = 0;
                for (; x + 4 <= middle.cols; x += 4) {
                    middleTotals[0][b[x] + a[x]] += m[x];
                    middleTotals[1][b[x + 1] + a[x + 1]] += m[x + 1];
                    middleTotals[2][b[x + 2] + a[x + 2]] += m[x + 2];
                    middleTotals[3][b[x + 3] + a[x + 3]] += m[x + 3];
                }
                for (; x < middle.cols; ++x) {
                    middleTotals[0][b[x] + a[x]] += m[x];
                }
            }
        }
    });
    Totals middleTotals{};
    for (const Totals& band : bandTotals) {
        for (size_t t = 0; t < band.size(); ++t) {
            for (int sum = 0; sum < sums; ++sum)
                middleTotals[t][static_cast<size_t>(sum)] += band[t][static_cast<size_t>(sum)];
        }
    }
    double total = 0.0;
    for (int sum = 1; sum < sums; ++sum) {
        const uint64_t middles
            = middleTotals[0][sum] + middleTotals[1][sum] + middleTotals[2][sum] + middleTotals[3][sum];
        total += static_cast<double>(middles) / sum;
    }
    return static_cast<float>(total / (static_cast<double>(middle.cols) * middle.rows));
}
