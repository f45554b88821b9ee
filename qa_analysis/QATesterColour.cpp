// The gamut and chroma tests.

#include "ColourLimits.h"
#include "Logger.h"
#include "QAMeasurementSink.h"
#include "QATestRun.h"
#include "QATester.h"
#include "Visual.h"

#include <cstdio>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// The picture as a sink sees it; the layout is the one the pixel readers
// take the picture for.
QAPicture pictureOf(const KFVideoFrameYUV& frame)
{
    QAPicture picture;
    for (int plane = 0; plane < 3; ++plane) {
        picture.planes[plane] = frame.frame->data[plane];
        picture.strides[plane] = frame.frame->linesize[plane];
    }
    picture.width = frame.width;
    picture.height = frame.height;
    picture.pts = frame.pts;
    picture.bt709 = convertsByBT709(frame.frame);
    switch (YUVHelper::pixelFormatOf(frame)) {
    case AV_PIX_FMT_YUV420P:
        picture.layout = QA_PICTURE_YUV420;
        break;
    case AV_PIX_FMT_YUV422P:
        picture.layout = QA_PICTURE_YUV422;
        break;
    case AV_PIX_FMT_YUV444P:
        picture.layout = QA_PICTURE_YUV444;
        break;
    case AV_PIX_FMT_YUV422P10LE:
        picture.layout = QA_PICTURE_YUV422_10;
        break;
    default:
        break;
    }
    return picture;
}

// Both comparisons are strict: with bounds 0 and 255, extremes of 1 and 254 pass, while a single 0
// or 255 in one channel fails.
template <typename Record> bool withinRGBBounds(const Record& level, int lower, int upper)
{
    return upper > level.maxR && lower < level.minR && upper > level.maxG && lower < level.minG && upper > level.maxB
        && lower < level.minB;
}

} // namespace

#ifndef QA_UPLOADER_BUILD
QA_GamutLevel QATester::checkGamut()
{
    QA_GamutLevel result;
    VideoTestRun run(*this, {"QAGamut", "GamutFrameChecks", &QAListener::GamutCallback});
    if (!run.start())
        return result;

    bool unsupported = false;
    int checked = 0;
    ColourLimitsPool<QA_GamutLevel> pool;
    run.checkFrames([&](KFVideoFrameYUV& frame) {
        const int format = YUVHelper::pixelFormatOf(frame);
        if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUV422P && format != AV_PIX_FMT_YUV444P) {
            if (logger)
                log("QAGamut: Specified pixel format not supported.");
            else
                std::printf("QATester::Gamut - specified pixel format not supported.\n");
            unsupported = true;
            return false;
        }
        if (visual) {
            Visual::plotCIE1931Display(asYUVFrameArg(frame), "CIE1931 Display");
            Visual::plotLinearGamutDisplay(asYUVFrameArg(frame), "YCbCr Display");
        }
        if (frame.frame) {
            result = MaxChannels(run.gamutLimits(frame, pool), result);
            ++checked;
        }
        return true;
    });
    run.stop();

    const int lower = run.readInteger("GamutMin", "0");
    const int upper = run.readInteger("GamutMax", "255");
    // No picture checked is no pass, whatever the untouched extremes say.
    if (checked == 0)
        log("QAGamut: No frames to check.");
    result.withinLimits = checked > 0 && !unsupported && withinRGBBounds(result, lower, upper);
    run.complete();
    return result;
}
#endif

QA_ChromaLevel QATester::checkChroma()
{
    QA_ChromaLevel result;
    VideoTestShape shape{"QAChroma", "ChromaFrameChecks", &QAListener::ChromaCallback};
    shape.noVideoText = "QAChroma: No video stream";
    VideoTestRun run(*this, shape);
    if (!run.start())
        return result;

    int checked = 0;
    ColourLimitsPool<QA_ChromaLevel> pool;
    run.checkFrames([&](KFVideoFrameYUV& frame) {
        if (visual)
            Visual::plotDiamondDisplay(asYUVFrameArg(frame), "Diamond Display");
        if (frame.frame) {
            result = MaxChannels(run.chromaLimits(frame, pool), result);
            ++checked;
            if (measurementSink)
                measurementSink->chromaPictureChecked(pictureOf(frame));
        }
        return true;
    });
    run.stop();
    if (checked == 0)
        log("QAChroma: No frames to check.");

    const int lower = run.readInteger("ChromaRGBMin", "0");
    const int upper = run.readInteger("ChromaRGBMax", "255");
    const int lumaLower = run.readInteger("ChromaYMin", "0");
    const int lumaUpper = run.readInteger("ChromaYMax", "255");
    result.withinLimits
        = checked > 0 && withinRGBBounds(result, lower, upper) && lumaUpper > result.maxY && lumaLower < result.minY;
    run.complete();
    return result;
}
