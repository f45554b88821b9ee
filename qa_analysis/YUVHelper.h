#pragma once

#include "KFFrames.h"

#include <cstdint>

// One pixel's samples on the 8-bit scale.
struct YUVPixel {
    int32_t y = 0;
    int32_t u = 0; // Cb
    int32_t v = 0; // Cr
    bool valid = false;
};

// A converted pixel, unclamped: out-of-gamut colours give values below 0 or
// above 255, which is what the gamut tests look for.
struct RGBTriple {
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
    bool valid = false;
};

// The uploader's build hands frames to the pixel readers by pointer, the
// library build by reference.
#ifdef QA_UPLOADER_BUILD
using YUVFrameArg = const KFVideoFrameYUV*;
inline YUVFrameArg asYUVFrameArg(const KFVideoFrameYUV& frame)
{
    return &frame;
}
inline const KFVideoFrameYUV& yuvFrameOf(YUVFrameArg frame)
{
    return *frame;
}
#else
using YUVFrameArg = const KFVideoFrameYUV&;
inline YUVFrameArg asYUVFrameArg(const KFVideoFrameYUV& frame)
{
    return frame;
}
inline const KFVideoFrameYUV& yuvFrameOf(YUVFrameArg frame)
{
    return frame;
}
#endif

// Reads single pixels of decoded pictures and converts them to RGB with the
// studio-range BT.601 and BT.709 equations.
class YUVHelper {
public:
    // Picks the reader for the picture's layout. Another layout prints a
    // message on standard output and gives an invalid pixel. x is the column,
    // y the row; neither is checked against the picture's size.
    static YUVPixel getYUVPixelFromFrame(YUVFrameArg frame, int x, int y);
    static YUVPixel getYUV420PixelFromFrame(YUVFrameArg frame, int x, int y);
    static YUVPixel getYUV422PixelFromFrame(YUVFrameArg frame, int x, int y);
    static YUVPixel getYUV444PixelFromFrame(YUVFrameArg frame, int x, int y);
#ifdef QA_UPLOADER_BUILD
    // 10-bit samples brought to the 8-bit scale (the two low bits dropped).
    static YUVPixel getYUV422P10LEPixelFromFrame(YUVFrameArg frame, int x, int y);
#endif

    // Converts with the luma coefficients Kb and Kr; truncates, never clamps.
    static RGBTriple YUVtoRGB(YUVPixel pixel, float kb, float kr);
    static RGBTriple YUVtoRGB601(YUVPixel pixel);
    static RGBTriple YUVtoRGB709(YUVPixel pixel);

    // The picture's pixel format (AVPixelFormat) as the readers see it.
    static int pixelFormatOf(const KFVideoFrameYUV& frame);
};

// The conversion's arithmetic with its constants worked out once, for scans
// of whole pictures. Every product and sum is the one YUVtoRGB computes, in
// the same order, so the results are the same to the bit.
struct YUVConversion {
    YUVConversion(float kb, float kr);

    RGBTriple operator()(int y, int u, int v) const
    {
        const float luma = static_cast<float>(y - 16) * 1.1643835f;
        const float cb = static_cast<float>(u - 128);
        const float cr = static_cast<float>(v - 128);
        RGBTriple rgb;
        rgb.r = static_cast<int32_t>(luma + redCr * cr);
        rgb.g = static_cast<int32_t>(luma - greenCb * cb - greenCr * cr);
        rgb.b = static_cast<int32_t>(luma + blueCb * cb);
        rgb.valid = true;
        return rgb;
    }

    float redCr;
    float greenCb;
    float greenCr;
    float blueCb;
};

extern const YUVConversion BT601;
extern const YUVConversion BT709;
