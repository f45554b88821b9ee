#include "qatester/Measurements.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

void Measurements::beginLoudness()
{
    loudnessRan = true;
    meter.reset();
    reading.reset();
}

void Measurements::beginPictures()
{
    picturesRan = true;
    pictureFigures.clear();
}

void Measurements::chromaPictureChecked(const QAPicture& picture)
{
    if (!forPlots)
        return;
    if (const std::optional<PictureFigures> figures = measurePicture(picture))
        pictureFigures.push_back(*figures);
}

void Measurements::loudnessProgrammeStarted(int sampleRate, const int* slots, size_t channels)
{
    reading.reset();
    try {
        meter = std::make_unique<LoudnessMeter>(sampleRate, std::vector<int>(slots, slots + channels));
    } catch (const std::runtime_error& error) {
        // The engine's own test goes on; only these figures are missing.
        std::fprintf(stderr, "qatester: %s\n", error.what());
        meter.reset();
    }
}

void Measurements::loudnessProgrammeSamples(const float* frames, size_t count)
{
    // A failure here leaves the figures missing, not the engine's test.
    try {
        if (meter)
            meter->add(frames, count);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qatester: the loudness could not be measured: %s\n", error.what());
        meter.reset();
    }
}

void Measurements::loudnessProgrammeEnded()
{
    // The engine calls this from a destructor: nothing may leave it.
    try {
        if (meter)
            reading = meter->finish();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qatester: the loudness could not be measured: %s\n", error.what());
    }
    meter.reset();
}
