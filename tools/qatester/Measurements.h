#pragma once

#include "LoudnessMeter.h"
#include "LoudnessProfiles.h"
#include "QAMeasurementSink.h"

#include <memory>
#include <optional>

// What the command line gathers from the engine's tests beside their
// verdicts: the engine hands it the samples and pictures its tests read, so
// that nothing is decoded twice.
class Measurements final : public QAMeasurementSink {
public:
    // `profile` is the delivery profile the loudness is judged against, or
    // null for none.
    explicit Measurements(const LoudnessProfile* profile = nullptr)
        : loudnessProfile(profile)
    {
    }

    const LoudnessProfile* profile() const { return loudnessProfile; }

    // Forgets the last reading; the loudness test starts with it.
    void beginLoudness();
    // The loudness of the main pair the loudness test read, or null when it
    // read none (no pair, or a rate libebur128 cannot measure).
    const LoudnessReading* loudness() const { return reading ? &*reading : nullptr; }

    void loudnessPairStarted(int sampleRate) override;
    void loudnessPairSamples(const float* frames, size_t count) override;
    void loudnessPairEnded() override;

private:
    const LoudnessProfile* loudnessProfile;
    std::unique_ptr<LoudnessMeter> meter;
    std::optional<LoudnessReading> reading;
};
