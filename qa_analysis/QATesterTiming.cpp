// The field dominance, frame-rate and pulldown tests.

#include "FrameFields.h"
#include "KFVideoStream.h"
#include "PictureDifferences.h"
#include "QATestRun.h"
#include "QATester.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// The luma plane of a decoded picture as an 8-bit grey image (samples of
// more than 8 bits scaled down); empty for a layout without a planar luma.
cv::Mat lumaOf(const AVFrame* frame)
{
    if (!frame || !frame->data[0] || frame->width <= 0 || frame->height <= 0)
        return {};
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (!layout || (layout->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM))
        || layout->comp[0].plane != 0 || layout->comp[0].offset != 0)
        return {};
    const int depth = layout->comp[0].depth;
    const int step = layout->comp[0].step;
    if (depth <= 8 && step == 1)
        return cv::Mat(frame->height, frame->width, CV_8UC1, frame->data[0], static_cast<size_t>(frame->linesize[0]))
            .clone();
    if (depth > 16 || step != 2 || (layout->flags & AV_PIX_FMT_FLAG_BE))
        return {};
    cv::Mat grey(frame->height, frame->width, CV_8UC1);
    for (int y = 0; y < frame->height; ++y) {
        const auto* row
            = reinterpret_cast<const uint16_t*>(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0]);
        uint8_t* out = grey.ptr<uint8_t>(y);
        for (int x = 0; x < frame->width; ++x)
            out[x] = static_cast<uint8_t>((row[x] >> layout->comp[0].shift) >> (depth - 8));
    }
    return grey;
}

// The field shown first by the stream's declared field order.
QA_FieldType declaredFieldOrder(const KFVideoStream* video)
{
    const AVStream* stream = video ? video->getStream() : nullptr;
    if (!stream || !stream->codecpar)
        return QA_FIELD_UNKNOWN;
    switch (stream->codecpar->field_order) {
    case AV_FIELD_TT: // coded and shown upper first
    case AV_FIELD_BT: // coded lower first, shown upper first
        return QA_FIELD_UPPER_FIRST;
    case AV_FIELD_BB:
    case AV_FIELD_TB:
        return QA_FIELD_LOWER_FIRST;
    default:
        return QA_FIELD_UNKNOWN;
    }
}

} // namespace

QA_FieldDominance QATester::checkFieldDominance(QA_FieldOrderSource* source)
{
    QA_FieldDominance result{QA_FRAME_UNKNOWN, QA_FIELD_UNKNOWN};
    if (source)
        *source = QA_FIELD_ORDER_UNDECIDED;
    VideoTestShape shape{"QAFieldDominance", "FieldFrameChecks", &QAListener::FieldDominanceCallback};
    shape.beginning = ": Starting Test...";
    VideoTestRun run(*this, shape);
    if (!run.start())
        return result;

    int interlacedSum = 0;
    int topFirstSum = 0;
    int counted = 0;
    FieldOrderVotes votes;
    run.checkFrames([&](KFVideoFrameYUV& frame) {
        if (frame.frame) {
            interlacedSum += frame.frame->interlaced_frame;
            topFirstSum += frame.frame->top_field_first;
            ++counted;
            if (frame.frame->interlaced_frame)
                votes.add(lumaOf(frame.frame));
        }
        return true;
    });
    run.stop();

    if (counted > 0) {
        const double interlaced = static_cast<float>(interlacedSum) / static_cast<float>(counted);
        const double topFirst = static_cast<float>(topFirstSum) / static_cast<float>(counted);
        if (interlaced > 0.8) {
            result.first = QA_FRAME_INTERLACED;
            // A decoder sets the flag for an upper field first, but leaves it
            // clear both for a lower field first and when the coded stream
            // does not say (H.264 without picture timing): a clear flag is no
            // evidence when the stream or the pictures say otherwise.
            QA_FieldOrderSource decidedBy = QA_FIELD_ORDER_UNDECIDED;
            if (topFirst > 0.8) {
                result.second = QA_FIELD_UPPER_FIRST;
                decidedBy = QA_FIELD_ORDER_FROM_FRAME_FLAGS;
            } else if (const QA_FieldType declared = declaredFieldOrder(run.video()); declared != QA_FIELD_UNKNOWN) {
                result.second = declared;
                decidedBy = QA_FIELD_ORDER_FROM_STREAM;
            } else if (const QA_FieldType seen = votes.order(); seen != QA_FIELD_UNKNOWN) {
                result.second = seen;
                decidedBy = QA_FIELD_ORDER_FROM_PICTURE;
            } else if (topFirst < 0.2) {
                result.second = QA_FIELD_LOWER_FIRST;
                decidedBy = QA_FIELD_ORDER_FROM_FRAME_FLAGS;
            }
            if (source)
                *source = decidedBy;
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

    // The fields of each picture are compared with those of the one before,
    // in grey (the fields of the grey picture are the grey of the picture's
    // fields, pixel by pixel), and the changes are judged in separate groups
    // of five: a 2:3 cadence repeats one first field and one second field in
    // every five pictures, whatever its phase.
    PullDownGroups groups;
    cv::Mat previousFirst;
    cv::Mat previousSecond;
    run.checkRGBFrames([&](KFVideoFrameRGB& frame) {
        cv::Mat first;
        cv::Mat second;
        FrameFields::split(run.greyOf(frame), first, second);
        // A change of picture size cannot be compared: the group starts
        // again from this picture.
        if (previousFirst.empty() || previousFirst.size() != first.size())
            groups.restart();
        else
            groups.add(meanFieldDifference(previousFirst, first), meanFieldDifference(previousSecond, second));
        previousFirst = first;
        previousSecond = second;
        return true;
    });
    run.stop();

    const bool cadenceWins = groups.cadence23 >= groups.plain;
    const int count = cadenceWins ? groups.cadence23 : groups.plain;
    result.cadenceFirst = 2;
    result.cadenceSecond = cadenceWins ? 3 : 2;
    // The share of the groups judged; without one there is none (0/0).
    result.ratio = groups.judged > 0 ? static_cast<float>(count) / static_cast<float>(groups.judged) : 0.0f;
    result.confirmed = result.ratio > 0.6f;
    run.complete();
    return result;
}
#endif
