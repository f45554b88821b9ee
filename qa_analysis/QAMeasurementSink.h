#pragma once

#include "KFFrames.h"

#include <cstddef>

// Sees what the tests measure, for figures and plots beyond their verdicts.
// Every call comes on the thread that runs the test. Each operation does
// nothing unless overridden.
class QAMeasurementSink {
public:
    virtual ~QAMeasurementSink() = default;

    // The loudness test's main pair, from the programme's first sample to its
    // last: the slate and the leading silence the test itself passes over
    // are included, and with a sink the test reads on to the end of the
    // programme after its own block count. `frames` holds `count` left/right
    // pairs as fractions of full scale. Started once before any samples;
    // ended once after the last, also when the programme has none.
    virtual void loudnessPairStarted(int /*sampleRate*/) {}
    virtual void loudnessPairSamples(const float* /*frames*/, size_t /*count*/) {}
    virtual void loudnessPairEnded() {}

    // One picture the chroma test checked, before it is released.
    virtual void chromaPictureChecked(const KFVideoFrameYUV& /*frame*/) {}
};
