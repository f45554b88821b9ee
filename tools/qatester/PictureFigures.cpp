#include "qatester/PictureFigures.h"

#include "YUVHelper.h"

#include <algorithm>
#include <cstddef>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

bool outside(int32_t value)
{
    return value < 0 || value > 255;
}

// The chroma planes are halved across when `halfWidth`, down when
// `halfHeight`, with the chroma sample of a pixel where the engine's pixel
// readers take it.
PictureFigures scan(const KFVideoFrameYUV& frame, bool halfWidth, bool halfHeight)
{
    const AVFrame* picture = frame.frame;
    PictureFigures figures;
    figures.seconds = frame.pts;
    figures.minY = 255;
    figures.maxY = 0;
    size_t outOfGamut = 0;
    for (int y = 0; y < frame.height; ++y) {
        const int chromaRow = halfHeight ? y / 2 : y;
        const uint8_t* luma = picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0];
        const uint8_t* u = picture->data[1] + static_cast<ptrdiff_t>(chromaRow) * picture->linesize[1];
        const uint8_t* v = picture->data[2] + static_cast<ptrdiff_t>(chromaRow) * picture->linesize[2];
        for (int x = 0; x < frame.width; ++x) {
            const int chromaColumn = halfWidth ? x / 2 : x;
            const RGBTriple rgb = BT601(luma[x], u[chromaColumn], v[chromaColumn]);
            outOfGamut += outside(rgb.r) || outside(rgb.g) || outside(rgb.b) ? 1 : 0;
            figures.minY = std::min<int32_t>(figures.minY, luma[x]);
            figures.maxY = std::max<int32_t>(figures.maxY, luma[x]);
        }
    }
    figures.outOfGamut = static_cast<double>(outOfGamut) / (static_cast<double>(frame.width) * frame.height);
    return figures;
}

} // namespace

std::optional<PictureFigures> measurePicture(const KFVideoFrameYUV& frame)
{
    if (!frame.valid || !frame.frame || frame.width <= 0 || frame.height <= 0)
        return std::nullopt;
    switch (YUVHelper::pixelFormatOf(frame)) {
    case AV_PIX_FMT_YUV420P:
        return scan(frame, true, true);
    case AV_PIX_FMT_YUV422P:
        return scan(frame, true, false);
    case AV_PIX_FMT_YUV444P:
        return scan(frame, false, false);
    default:
        return std::nullopt;
    }
}
