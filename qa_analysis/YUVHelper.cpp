#include "YUVHelper.h"

#include "QAMeasurementSink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// The studio-range scales, 255 / 219 for luma and 2 * 255 / 224 for chroma,
// as these exact single-precision values.
constexpr float ChromaScale = 2.2767856f;

// Rounds down, so 5 gives 2, and -1 gives -1 where integer division would give 0.
int half(int coordinate)
{
    return static_cast<int>(floorf(static_cast<float>(coordinate) * 0.5f));
}

uint8_t sample(const AVFrame* picture, int plane, int row, int column)
{
    // linesize is the distance between rows in bytes and can exceed the picture's width. The row
    // is widened first so that the product is not worked out in int.
    return picture->data[plane][static_cast<ptrdiff_t>(row) * picture->linesize[plane] + column];
}

YUVPixel read8Bit(YUVFrameArg arg, int x, int y, int chromaRow, int chromaColumn)
{
    const KFVideoFrameYUV& frame = yuvFrameOf(arg);
    YUVPixel pixel;
    if (!frame.valid || !frame.frame)
        return pixel;
    pixel.y = sample(frame.frame, 0, y, x);
    pixel.u = sample(frame.frame, 1, chromaRow, chromaColumn);
    pixel.v = sample(frame.frame, 2, chromaRow, chromaColumn);
    pixel.valid = true;
    return pixel;
}

} // namespace

YUVConversion::YUVConversion(float kb, float kr)
{
    // The three coefficients sum to 1, and kg divides below, so kb and kr must not add up to 1.
    // For BT.601 kg is 0.587, redCr about 1.596 and blueCb about 2.017.
    const float kg = (1.0f - kb) - kr;
    redCr = ChromaScale * (1.0f - kr);
    greenCb = ChromaScale * kb * (1.0f - kb) / kg;
    greenCr = ChromaScale * kr * (1.0f - kr) / kg;
    blueCb = ChromaScale * (1.0f - kb);
}

// These are filled in by a constructor that is not constexpr, so static initialisers in other
// source files cannot count on them.
const YUVConversion BT601(0.114f, 0.299f);
const YUVConversion BT709(0.0722f, 0.2126f);

QA_RGB bt601ToRGB(int32_t y, int32_t cb, int32_t cr)
{
    const RGBTriple rgb = BT601(y, cb, cr);
    return QA_RGB{rgb.r, rgb.g, rgb.b};
}

QA_RowFigures bt601RowFigures(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t width, bool halfWidth)
{
    return rowFigures(luma, cb, cr, width, halfWidth, false);
}

QA_RowFigures rowFigures(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t width, bool halfWidth,
                         bool bt709)
{
    // A copy of the constants: the samples are bytes, which may alias them,
    // so the compiler would read the shared ones again for every pixel.
    const YUVConversion conversion = bt709 ? BT709 : BT601;
    const auto outside = [](int32_t value) { return value < 0 || value > 255; };
    QA_RowFigures figures;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t chroma = halfWidth ? x / 2 : x;
        const RGBTriple rgb = conversion(luma[x], cb[chroma], cr[chroma]);
        figures.outOfGamut += outside(rgb.r) || outside(rgb.g) || outside(rgb.b) ? 1 : 0;
        figures.minY = std::min<int32_t>(figures.minY, luma[x]);
        figures.maxY = std::max<int32_t>(figures.maxY, luma[x]);
    }
    return figures;
}

int YUVHelper::pixelFormatOf(const KFVideoFrameYUV& frame)
{
#ifdef QA_UPLOADER_BUILD
    return frame.pixelFormat;
#else
    // A null picture becomes AV_PIX_FMT_NONE, which ends in the default branch of
    // getYUVPixelFromFrame.
    return frame.frame ? frame.frame->format : AV_PIX_FMT_NONE;
#endif
}

YUVPixel YUVHelper::getYUVPixelFromFrame(YUVFrameArg frame, int x, int y)
{
    switch (pixelFormatOf(yuvFrameOf(frame))) {
    case AV_PIX_FMT_YUV420P:
        return getYUV420PixelFromFrame(frame, x, y);
    case AV_PIX_FMT_YUV422P:
        return getYUV422PixelFromFrame(frame, x, y);
    case AV_PIX_FMT_YUV444P:
        return getYUV444PixelFromFrame(frame, x, y);
#ifdef QA_UPLOADER_BUILD
    case AV_PIX_FMT_YUV422P10LE:
        return getYUV422P10LEPixelFromFrame(frame, x, y);
#endif
    default:
        std::printf(
            "YUVHelper::getYUVPixelFromFrame - specified pixel format not supported, expected (444, 422, 420).\n");
        return YUVPixel();
    }
}

YUVPixel YUVHelper::getYUV420PixelFromFrame(YUVFrameArg frame, int x, int y)
{
    // Chroma is halved both ways: x 5, y 3 takes luma from row 3, column 5 and chroma from row 1,
    // column 2.
    return read8Bit(frame, x, y, half(y), half(x));
}

YUVPixel YUVHelper::getYUV422PixelFromFrame(YUVFrameArg frame, int x, int y)
{
    return read8Bit(frame, x, y, y, half(x));
}

YUVPixel YUVHelper::getYUV444PixelFromFrame(YUVFrameArg frame, int x, int y)
{
    return read8Bit(frame, x, y, y, x);
}

#ifdef QA_UPLOADER_BUILD
YUVPixel YUVHelper::getYUV422P10LEPixelFromFrame(YUVFrameArg arg, int x, int y)
{
    const KFVideoFrameYUV& frame = yuvFrameOf(arg);
    YUVPixel pixel;
    if (!frame.valid || !frame.frame)
        return pixel;
    const AVFrame* picture = frame.frame;
    auto at = [picture](int plane, int row, int column) {
        // The row offset is in bytes and must be added before the cast; after it, column counts
        // 16-bit samples. A sample of 943 becomes 235.
        const auto* line = reinterpret_cast<const uint16_t*>(picture->data[plane]
                                                             + static_cast<ptrdiff_t>(row) * picture->linesize[plane]);
        return static_cast<int32_t>(line[column] >> 2);
    };
    pixel.y = at(0, y, x);
    pixel.u = at(1, y, x / 2);
    pixel.v = at(2, y, x / 2);
    pixel.valid = true;
    return pixel;
}
#endif

RGBTriple YUVHelper::YUVtoRGB(YUVPixel pixel, float kb, float kr)
{
    if (!pixel.valid)
        return RGBTriple();
    const float luma = static_cast<float>(pixel.y - 16) * 1.1643835f;
    const float cb = static_cast<float>(pixel.u - 128);
    const float cr = static_cast<float>(pixel.v - 128);
    const float kg = (1.0f - kb) - kr;
    const float r = luma + ChromaScale * (1.0f - kr) * cr;
    const float g = luma - ChromaScale * kb * (1.0f - kb) / kg * cb - ChromaScale * kr * (1.0f - kr) / kg * cr;
    const float b = luma + ChromaScale * (1.0f - kb) * cb;
    RGBTriple rgb;
    // The casts cut towards zero: with the BT.601 coefficients, Y 81, U 90, V 240 comes to about
    // 254.4, -0.48 and -0.97, stored as 254, 0 and 0.
    rgb.r = static_cast<int32_t>(r);
    rgb.g = static_cast<int32_t>(g);
    rgb.b = static_cast<int32_t>(b);
    rgb.valid = true;
    return rgb;
}

RGBTriple YUVHelper::YUVtoRGB601(YUVPixel pixel)
{
    return YUVtoRGB(pixel, 0.114f, 0.299f);
}

RGBTriple YUVHelper::YUVtoRGB709(YUVPixel pixel)
{
    return YUVtoRGB(pixel, 0.0722f, 0.2126f);
}
