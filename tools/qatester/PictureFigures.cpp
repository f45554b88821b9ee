#include "qatester/PictureFigures.h"

#include <algorithm>
#include <cstddef>

namespace {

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
        const QA_RowFigures row = rowFigures(luma, u, v, picture.width, halfWidth, picture.bt709);
        outOfGamut += row.outOfGamut;
        figures.minY = std::min(figures.minY, row.minY);
        figures.maxY = std::max(figures.maxY, row.maxY);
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
