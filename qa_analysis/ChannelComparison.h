#pragma once

#include "KFFrames.h"

#include <cstdint>

// Comparisons of the two channels of a programme pair, one block of each at
// a time, for the phase and mono tests.

// Whether two sample values match within `tolerance` of the format's full
// span R (256, 65,536 and 4,294,967,296): true when both are 0, otherwise
// when b - R x tolerance < a < b + R x tolerance, worked out in single
// precision. The 8-bit values are the raw unsigned bytes.
bool checkSingleSample(uint8_t a, uint8_t b, float tolerance);
bool checkSingleSample(int16_t a, int16_t b, float tolerance);
bool checkSingleSample(int32_t a, int32_t b, float tolerance);

// Whether two blocks can be compared: the same number of values (more than
// none) and the same sample format.
bool areComparable(const KFAudioSample& a, const KFAudioSample& b);

// The offset p, 1 <= p < n / 2 for blocks of n samples, at which the two
// channels match best: the one with the lowest mean difference over the
// overlapping window, b shifted p samples later against a or a shifted p
// samples later against b, whichever is lower; the first such p on a tie.
// A difference counts |a - b| in units of 2^-8 of full scale, whole units
// only (8-bit samples count |a - b| of their signed values). 0 when no
// offset is searched (fewer than 4 samples) or the blocks are not
// comparable. Quadratic in n.
int findBestPhaseOffset(const KFAudioSample& a, const KFAudioSample& b);

// How many samples of b match the neighbouring sample of a within
// `tolerance` (see checkSingleSample), at the best of the offsets -1, 0 and
// +1, over the samples 1 ... n - 2 of blocks of n samples. 0 for blocks of
// fewer than 3 samples, of a format other than the three integer ones, or
// that are not comparable.
int64_t countSimilarSamples(const KFAudioSample& a, const KFAudioSample& b, float tolerance);

// How alike two blocks of the same length are, from their values as
// fractions of full scale (getAudioValue).
struct ChannelLikeness {
    // Both channels hold nothing but zeros: there is nothing to compare.
    bool silent = false;
    // The correlation of the two channels around their means, -1 ... 1; 0
    // when either channel does not vary.
    double correlation = 0.0;
    // The difference a - b, and the sum a + b, as the root of its energy
    // over the louder channel's: 0 for the same signal (or its inversion),
    // about 1.41 for two independent signals of equal power.
    double difference = 0.0;
    double sum = 0.0;
};

// The two channels compared with b taken `offset` samples later than a
// (negative: earlier), over the samples 1 ... n - 2 of blocks of n samples so
// that offsets of -1, 0 and +1 cover the same length. Silent (nothing to
// compare) for blocks that are not comparable or of fewer than 3 samples.
ChannelLikeness compareChannels(const KFAudioSample& a, const KFAudioSample& b, int offset);

// The offset p, -n / 2 < p < n / 2 for blocks of n samples, at which the
// correlation of a's changes from sample to sample against b's taken p
// samples later is strongest in magnitude, with that correlation (over the
// overlapping window); the
// smallest |p| on a tie. (0, 0) when the blocks are not comparable, hold
// fewer than 4 samples or a channel does not vary.
struct PhasePeak {
    int offset = 0;
    double correlation = 0.0;
};
PhasePeak findCorrelationPeak(const KFAudioSample& a, const KFAudioSample& b);
