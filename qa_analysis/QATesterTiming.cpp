// The field dominance, frame-rate and pulldown tests.

#include "FrameFields.h"
#include "PictureDifferences.h"
#include "QATestRun.h"
#include "QATester.h"

#include <array>
#include <cmath>
#include <memory>

QA_FieldDominance QATester::checkFieldDominance()
{
    QA_FieldDominance result{QA_FRAME_UNKNOWN, QA_FIELD_UNKNOWN};
    VideoTestShape shape{"QAFieldDominance", "FieldFrameChecks", &QAListener::FieldDominanceCallback};
    shape.beginning = ": Starting Test...";
    VideoTestRun run(*this, shape);
    if (!run.start())
        return result;

    int interlacedSum = 0;
    int topFirstSum = 0;
    int counted = 0;
    run.checkFrames([&](KFVideoFrameYUV& frame) {
        if (frame.frame) {
            interlacedSum += frame.frame->interlaced_frame;
            topFirstSum += frame.frame->top_field_first;
            ++counted;
        }
        return true;
    });
    run.stop();

    if (counted > 0) {
        const double interlaced = static_cast<float>(interlacedSum) / static_cast<float>(counted);
        const double topFirst = static_cast<float>(topFirstSum) / static_cast<float>(counted);
        if (interlaced > 0.8) {
            result.first = QA_FRAME_INTERLACED;
            if (topFirst > 0.8)
                result.second = QA_FIELD_UPPER_FIRST;
            else if (topFirst < 0.2)
                result.second = QA_FIELD_LOWER_FIRST;
        } else if (interlaced < 0.2) {
            result.first = QA_FRAME_PROGRESSIVE;
        }
    }
    run.complete();
    return result;
}

#ifndef QA_UPLOADER_BUILD
QA_FrameRateResult QATester::checkFrameRate()
{
    QA_FrameRateResult result;
    VideoTestShape shape{"QAFramerate", "FrameRateFrameChecks", &QAListener::FrameRateCallback};
    shape.skipsSlate = false;
    VideoTestRun run(*this, shape);
    if (!run.start())
        return result;

    result.declaredFps = floorf(run.video()->getFPS() * 100.0f + 0.5f) / 100.0f;
    // The mean of the running estimates "frames since the first / time since
    // the first", so that the stream's start time does not enter the rate:
    // counted from time 0, frame i of a clean 25 fps file stamped i / 25 made
    // (i + 1) frames in i / 25 seconds, more than 25 a second.
    double sum = 0.0;
    int estimates = 0;
    int index = 0;
    double firstSeconds = 0.0;
    run.checkFrames([&](KFVideoFrameYUV& frame) {
        const double seconds = static_cast<double>(frame.frame->pts) / 1000000.0;
        if (index == 0)
            firstSeconds = seconds;
        else if (seconds > firstSeconds) {
            sum += static_cast<double>(index) / (seconds - firstSeconds);
            ++estimates;
        }
        ++index;
        return true;
    });
    run.stop();

    if (estimates > 0) {
        result.measuredFps = floorf(100.0f * static_cast<float>(sum / estimates) + 0.5f) / 100.0f;
        result.matches = result.measuredFps == result.declaredFps;
    }
    run.complete();
    return result;
}

QA_PullDownResult QATester::checkFramePullDown()
{
    QA_PullDownResult result;
    VideoTestShape shape{"QAPulldown", "PullDownFrameChecks", &QAListener::PullDownCallback};
    shape.frameLimit = VideoTestShape::FrameLimit::WholeSeconds;
    shape.logsCompletion = false;
    VideoTestRun run(*this, shape);
    if (!run.start())
        return result;

    // Frames are judged in separate groups of five: W0 is the newest.
    constexpr double Alike = 0.99;
    // The fields are compared in grey: the fields of the grey picture are
    // the grey of the picture's fields, pixel by pixel.
    struct Fields {
        cv::Mat firstField;
        cv::Mat secondField;
    };
    std::array<std::unique_ptr<Fields>, 5> window;
    int cadence23 = 0;
    int plain = 0;
    run.checkRGBFrames([&](KFVideoFrameRGB& frame) {
        for (int slot = 4; slot > 0; --slot)
            window[slot] = std::move(window[slot - 1]);
        window[0] = std::make_unique<Fields>();
        FrameFields::split(run.greyOf(frame), window[0]->firstField, window[0]->secondField);
        // A group that a change of picture size splits cannot be compared:
        // the group starts again from this picture.
        if (window[1] && window[1]->firstField.size() != window[0]->firstField.size()) {
            for (int slot = 1; slot < 5; ++slot)
                window[slot].reset();
        }
        if (window[1] && window[2] && window[3] && window[4]) {
            auto firsts = [&](int older, int newer) {
                return compareFields(window[older]->firstField, window[newer]->firstField, Alike);
            };
            auto seconds = [&](int older, int newer) {
                return compareFields(window[older]->secondField, window[newer]->secondField, Alike);
            };
            const bool c0 = firsts(4, 3), c1 = seconds(4, 3);
            const bool c2 = firsts(3, 2), c3 = seconds(3, 2);
            const bool c4 = firsts(2, 1), c5 = seconds(2, 1);
            const bool c6 = firsts(1, 0), c7 = seconds(1, 0);
            // A still or frozen picture repeats every field: that is no
            // cadence at all, and counts for neither pattern.
            const bool still = c0 && c1 && c2 && c3 && c4 && c5 && c6 && c7;
            if (c2) {
                if (c7 && !still)
                    ++cadence23;
            } else if (!c0 && !c1 && !c3 && !c4 && !c5 && !c6 && !c7) {
                ++plain;
            }
            for (auto& slot : window)
                slot.reset();
        }
        return true;
    });
    run.stop();

    const float groups = static_cast<float>(run.frameChecks()) / 5.0f;
    const bool cadenceWins = cadence23 >= plain;
    const int count = cadenceWins ? cadence23 : plain;
    result.cadenceFirst = 2;
    result.cadenceSecond = cadenceWins ? 3 : 2;
    // Without a single group to judge there is no share to speak of (0/0).
    result.ratio = groups > 0.0f ? static_cast<float>(count) / groups : 0.0f;
    result.confirmed = result.ratio > 0.6f;
    run.complete();
    return result;
}
#endif
