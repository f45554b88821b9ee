#include "qatester/PictureFigures.h"

#include <algorithm>
#include <cstddef>

namespace {

bool outside(int32_t value)
{
    return value < 0 || value > 255;
}

// The chroma planes are halved across when `halfWidth`, down when
// `halfHeight`, with the chroma sample of a pixel where the engine's pixel
// readers take it.
PictureFigures scan(const QAPicture& picture, bool halfWidth, bool halfHeight)
{
    PictureFigures figures;
    figures.seconds = picture.pts;
    figures.minY = 255;
    figures.maxY = 0;
    size_t outOfGamut = 0;
    for (int y = 0; y < picture.height; ++y) {
        const int chromaRow = halfHeight ? y / 2 : y;
        const uint8_t* luma = picture.planes[0] + static_cast<ptrdiff_t>(y) * picture.strides[0];
        const uint8_t* u = picture.planes[1] + static_cast<ptrdiff_t>(chromaRow) * picture.strides[1];
        const uint8_t* v = picture.planes[2] + static_cast<ptrdiff_t>(chromaRow) * picture.strides[2];
        for (int x = 0; x < picture.width; ++x) {
            const int chromaColumn = halfWidth ? x / 2 : x;
            const QA_RGB rgb = bt601ToRGB(luma[x], u[chromaColumn], v[chromaColumn]);
            outOfGamut += outside(rgb.r) || outside(rgb.g) || outside(rgb.b) ? 1 : 0;
            figures.minY = std::min<int32_t>(figures.minY, luma[x]);
            figures.maxY = std::max<int32_t>(figures.maxY, luma[x]);
        }
    }
    figures.outOfGamut = static_cast<double>(outOfGamut) / (static_cast<double>(picture.width) * picture.height);
    return figures;
}

} // namespace

std::optional<PictureFigures> measurePicture(const QAPicture& picture)
{
    if (!picture.planes[0] || !picture.planes[1] || !picture.planes[2] || picture.width <= 0 || picture.height <= 0)
        return std::nullopt;
    switch (picture.layout) {
    case QA_PICTURE_YUV420:
        return scan(picture, true, true);
    case QA_PICTURE_YUV422:
        return scan(picture, true, false);
    case QA_PICTURE_YUV444:
        return scan(picture, false, false);
    default:
        return std::nullopt;
    }
}
