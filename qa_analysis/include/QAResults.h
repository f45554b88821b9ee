#pragma once

#include "QATypes.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

// What the QA tests return (see QATester.h). Each record starts at its
// initial value, which a test that cannot run returns as it is: verdict
// false, figures 0, and extremes that any measured value replaces. The
// records are plain values the caller keeps, except the level test's, which
// the caller deletes.

// Gamut test: the verdict and the extremes of the converted R, G and B.
struct QA_GamutLevel {
    bool withinLimits = false;
    int32_t maxR = std::numeric_limits<int32_t>::min();
    int32_t minR = std::numeric_limits<int32_t>::max();
    int32_t maxG = std::numeric_limits<int32_t>::min();
    int32_t minG = std::numeric_limits<int32_t>::max();
    int32_t maxB = std::numeric_limits<int32_t>::min();
    int32_t minB = std::numeric_limits<int32_t>::max();
};

// Chroma test: as the gamut record, and the extremes of the luma samples.
struct QA_ChromaLevel {
    bool withinLimits = false;
    int32_t maxR = std::numeric_limits<int32_t>::min();
    int32_t minR = std::numeric_limits<int32_t>::max();
    int32_t maxG = std::numeric_limits<int32_t>::min();
    int32_t minG = std::numeric_limits<int32_t>::max();
    int32_t maxB = std::numeric_limits<int32_t>::min();
    int32_t minB = std::numeric_limits<int32_t>::max();
    int32_t maxY = std::numeric_limits<int32_t>::min();
    int32_t minY = std::numeric_limits<int32_t>::max();
};

// Field dominance test: (frame type, field type), initially both unknown.
using QA_FieldDominance = std::pair<QA_FrameType, QA_FieldType>;

// Frame-rate test: declared and measured rates, both rounded to 2 decimals.
struct QA_FrameRateResult {
    bool matches = false;
    float declaredFps = 0.0f;
    float measuredFps = 0.0f;
};

// Pulldown test: the winning cadence (2:3 or 2:2), the share of groups of
// five frames that showed it, and whether that share is above 0.6.
struct QA_PullDownResult {
    int32_t cadenceFirst = 0;
    int32_t cadenceSecond = 0;
    float ratio = 0.0f;
    bool confirmed = false;
};

// Level test: one channel of one stream.
struct QA_ChannelLevel {
    float dynamicRange = 0.0f; // of the sample format, dB
    float maxLevel = 0.0f; // dB below the dynamic range
    float minLevel = 0.0f;
    int32_t stream = 0;
    int32_t channel = 0;
    bool withinLimits = false;
};

// Level test: one entry per (stream, channel), stream-major. Made with new
// by the test; the caller deletes it, which deletes the entries.
struct QA_AudioLevels {
    QA_AudioLevels(int streams, int channels, QA_StreamSetup setup)
        : entries(new QA_ChannelLevel[static_cast<size_t>(streams > 0 && channels > 0 ? streams * channels : 0)])
        , count(static_cast<uint32_t>(streams > 0 && channels > 0 ? streams * channels : 0))
        , setup(setup)
    {
        for (uint32_t i = 0; i < count; ++i) {
            entries[i].stream = static_cast<int32_t>(i) / channels;
            entries[i].channel = static_cast<int32_t>(i) % channels;
        }
    }
    ~QA_AudioLevels() { delete[] entries; }
    QA_AudioLevels(const QA_AudioLevels&) = delete;
    QA_AudioLevels& operator=(const QA_AudioLevels&) = delete;

    QA_ChannelLevel* entries;
    uint32_t count;
    QA_StreamSetup setup;
};

// Loudness test: ungated BS.1770 loudness in LKFS (minus infinity for
// silence) and the verdict.
struct QA_LoudnessResult {
    double loudness = 0.0;
    bool withinLimits = false;
    // The programme's sound was read; false for the initial result, which
    // holds no measurement.
    bool measured = false;
};

// Mono and phase tests: the verdict the test returns as a boolean, and what
// decided it. Blocks in which both channels are silent are not compared.
struct QA_ChannelPairResult {
    bool passed = false;
    // At least one pair of blocks with sound was compared; without one there
    // is no verdict to give.
    bool measured = false;
    // Most compared blocks hold one channel as the other turned upside down
    // (R = -L): a fault of its own, and never a pass.
    bool polarityInverted = false;
    int32_t comparedBlocks = 0;
    // Mono: the blocks whose channels are the same signal. Phase: the blocks
    // whose channels are shifted by a significant correlation peak.
    int32_t decidingBlocks = 0;
    // The mean correlation of the channels at no offset, -1 ... 1.
    double meanCorrelation = 0.0;
    // Phase: the mean shift in samples (0 for a block without a significant
    // peak). Mono: 0.
    double meanOffset = 0.0;
};
