#pragma once

#include "KFFrames.h"

#include <opencv2/core.hpp>

// Grey-level image arithmetic of the tearing and transition tests. Images
// are 8-bit; an empty cv::Mat stands for a missing image. The functions that
// take grey images treat an image of another type as missing.

// A new 3-channel image holding a converted frame's BGR bytes; empty when the
// frame is not valid.
cv::Mat colourImageOf(const KFVideoFrameRGB& frame);

// The grey image of a colour image: the RGB-to-grey weights applied to the
// BGR bytes as they are (OpenCV conversion code 7, COLOR_RGB2GRAY).
cv::Mat greyImageOf(const cv::Mat& colour);

// |g(x, y) - g(x, y + 1)| for every row but the last, which is 0.
cv::Mat verticalDifferencing(const cv::Mat& grey);

// 255 where 1.2 x g(x, y), summed as twenty weighted terms in single
// precision, exceeds 20, for columns 10 ... width - 11; 0 elsewhere.
cv::Mat horizontalBarring(const cv::Mat& grey);

// The same down the columns, for rows 10 ... height - 11, written into a
// 3-channel image at byte offset x of row y. No test uses it.
cv::Mat verticalBarring(const cv::Mat& grey);

// The integer percentage of pixels of value 11 or more; 0 for no image.
int percentWhite(const cv::Mat& grey);

// Paints red (B 0, G 0, R 255) every pixel of `colour` whose mask value is
// above 10. Does nothing when either image is missing.
void markOnOriginal(cv::Mat& colour, const cv::Mat& mask);

// markOnOriginal, then shows `colour` in the window "Overlay Tearing".
void showOnOriginal(cv::Mat& colour, const cv::Mat& mask);

// The mean over the middle image's pixels of middle / (before + after),
// where before + after is not 0 (other pixels add nothing but count); -1
// when any image is missing or the three sizes differ. A still picture gives
// 0.5.
float getFrameRelationship(const cv::Mat& middle, const cv::Mat& before, const cv::Mat& after);
