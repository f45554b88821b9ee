// The tearing and transition tests (library build only).

#include "PictureDifferences.h"
#include "QATestRun.h"
#include "QATester.h"
#include "Visual.h"

#include <algorithm>
#include <cstdlib>

#ifndef QA_UPLOADER_BUILD

namespace {

void setByte(cv::Mat& plot, int row, int column, int channel)
{
    if (!plot.empty() && row >= 0 && row < plot.rows && column >= 0 && column < plot.cols)
        plot.at<cv::Vec3b>(row, column)[channel] = 255;
}

constexpr int Green = 1;
constexpr int Red = 2;

} // namespace

bool QATester::checkTearing()
{
    VideoTestShape shape{"QATearing", "TearingFrameChecks", &QAListener::TearingCallback};
    shape.frameLimit = VideoTestShape::FrameLimit::WholeSeconds;
    VideoTestRun run(*this, shape);
    if (!run.start())
        return false;

    cv::Mat plot = Visual::createCleanImage(std::max(run.frameChecks(), 0), 100);
    cv::Mat previousGradient;
    int previousPercentage = 0;
    int sum = 0;
    int column = 0;
    run.checkRGBFrames([&](KFVideoFrameRGB& frame) {
        // The picture itself is wanted only to draw on.
        cv::Mat colour = visual ? colourImageOf(frame) : cv::Mat();
        cv::Mat gradient = verticalDifferencing(run.greyOf(frame, visual ? &colour : nullptr));
        // Across a change of picture size there is nothing to compare: the
        // comparison starts again from this picture.
        if (!previousGradient.empty() && previousGradient.size() == gradient.size()) {
            cv::Mat difference;
            cv::absdiff(gradient, previousGradient, difference);
            const cv::Mat bars = horizontalBarring(horizontalBarring(difference));
            const int percentage = percentWhite(bars);
            setByte(plot, 99 - std::abs(percentage - previousPercentage), column, Red);
            setByte(plot, percentage, column, Green);
            sum += percentage;
            if (visual) {
                showOnOriginal(colour, bars);
                Visual::show("Percent of Tearing and Differencing", plot);
            }
            previousPercentage = percentage;
        }
        previousGradient = gradient;
        ++column;
        return true;
    });
    run.stop();

    const double threshold = std::max(0.0, run.readReal("TearingThreshold", "0.1"));
    // A clip no longer than its slate leaves no frame to check (or a negative
    // count): that is no pass, whatever 0 / 0 or 0 / -n would say.
    if (run.frameChecks() <= 0) {
        log("QATearing: No frames to check.");
        run.complete();
        return false;
    }
    // The first frame has no percentage but counts in the divisor.
    const bool passes
        = static_cast<float>(threshold) > static_cast<float>(sum) / 100.0f / static_cast<float>(run.frameChecks());
    run.complete();
    return passes;
}

int32_t QATester::checkVideoTransitions()
{
    VideoTestShape shape{"QATransition", "TransitionFrameChecks", &QAListener::TransitionCallback};
    shape.logsCompletion = false;
    VideoTestRun run(*this, shape);
    const float change = static_cast<float>(std::max(0.0, run.readReal("TransitionPercentChange", "0.1")));
    const float half = change * 0.5f;
    if (!run.start())
        return 0;

    // A change must exceed the threshold to start a transition and fall below
    // half of it to end one, so a gradual change counts once.
    cv::Mat plot = visual ? Visual::createCleanImage(std::max(run.frameChecks(), 0), 255) : cv::Mat();
    cv::Mat oldest, middle, newest;
    bool inTransition = false;
    bool haveLevel = false;
    int lastLevel = 0;
    int32_t count = 0;
    int column = 0;
    run.checkRGBFrames([&](KFVideoFrameRGB& frame) {
        oldest = middle;
        middle = newest;
        newest = run.greyOf(frame);
        // Across a change of picture size the three pictures cannot be
        // compared: the comparison starts again from this picture.
        if (!middle.empty() && middle.size() != newest.size()) {
            oldest.release();
            middle.release();
        }
        if (!oldest.empty() && !middle.empty() && !newest.empty()) {
            const float relationship = getFrameRelationship(middle, oldest, newest);
            const int level = std::clamp(truncateToInt(relationship * 255.0f), 0, 254);
            if (!haveLevel)
                lastLevel = level;
            const int step = std::abs(level - lastLevel);
            if (visual) {
                setByte(plot, 254 - level, column, Green);
                for (int row = 0; row < step; ++row)
                    setByte(plot, 254 - row, column, Red);
            }
            const float difference = static_cast<float>(step) / 255.0f;
            if (inTransition) {
                if (difference < half)
                    inTransition = false;
            } else if (difference > change) {
                ++count;
                inTransition = true;
            }
            lastLevel = level;
            haveLevel = true;
        }
        if (visual)
            Visual::show("Video Change", plot);
        ++column;
        return true;
    });
    run.stop();
    run.complete();
    return count;
}

#endif
