#include "Measurements.h"

#include <cstdio>
#include <stdexcept>

void Measurements::beginLoudness()
{
    meter.reset();
    reading.reset();
}

void Measurements::loudnessPairStarted(int sampleRate)
{
    reading.reset();
    try {
        meter = std::make_unique<LoudnessMeter>(sampleRate);
    } catch (const std::runtime_error& error) {
        // The engine's own test goes on; only these figures are missing.
        std::fprintf(stderr, "qatester: %s\n", error.what());
        meter.reset();
    }
}

void Measurements::loudnessPairSamples(const float* frames, size_t count)
{
    if (meter)
        meter->add(frames, count);
}

void Measurements::loudnessPairEnded()
{
    if (meter)
        reading = meter->finish();
    meter.reset();
}
