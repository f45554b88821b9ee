#pragma once

#include "KFFrames.h"

// The K-weighting of ITU-R BS.1770 (a high-frequency shelf followed by a
// low-cut), run over one channel's block with the 48 kHz coefficients
// whatever the stream's rate. The filter starts from rest at every block, so
// each block is weighted on its own. Returns the sum of the squares of the
// weighted samples, each sample read as getAudioValue() reads it; 0 for an
// empty block or a format the engine does not read.
double runFilter(const KFAudioSample& channel);
