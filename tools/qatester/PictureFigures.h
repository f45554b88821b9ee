#pragma once

#include "QAMeasurementSink.h"

#include <cstdint>
#include <optional>

// One checked picture's figures for the picture plot.
struct PictureFigures {
    double seconds = 0.0; // the picture's presentation time
    int32_t minY = 0;
    int32_t maxY = 0;
    // The share of pixels, 0 ... 1, whose R, G or B falls outside 0 ... 255,
    // with the chroma test's own conversion and matrix.
    double outOfGamut = 0.0;
};

// Nothing for a picture in a layout other than 8-bit planar 4:2:0, 4:2:2 or
// 4:4:4, which the chroma test does not read either.
std::optional<PictureFigures> measurePicture(const QAPicture& picture);
