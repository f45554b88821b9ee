#pragma once

#include "QAMeasurementSink.h"
#include "qatester/LoudnessMeter.h"
#include "qatester/LoudnessProfiles.h"
#include "qatester/PictureFigures.h"

#include <memory>
#include <optional>
#include <vector>

// What the command line gathers from the engine's tests beside their
// verdicts: the engine hands it the samples and pictures its tests read, so
// that nothing is decoded twice.
class Measurements final : public QAMeasurementSink {
public:
    // `profile` is the delivery profile the loudness is judged against, or
    // null for none. The pictures' figures are worked out only `forPlots`.
    explicit Measurements(const LoudnessProfile* profile = nullptr, bool forPlots = false)
        : loudnessProfile(profile)
        , forPlots(forPlots)
    {
    }

    const LoudnessProfile* profile() const { return loudnessProfile; }

    // Forgets the last reading; the loudness test starts with it.
    void beginLoudness();
    bool loudnessTested() const { return loudnessRan; }
    // The loudness of the main pair the loudness test read, or null when it
    // read none (no pair, or a rate libebur128 cannot measure).
    const LoudnessReading* loudness() const { return reading ? &*reading : nullptr; }

    // Forgets the pictures; the chroma test starts with it.
    void beginPictures();
    bool picturesTested() const { return picturesRan; }
    // The figures of every picture the chroma test checked, in order, when
    // made for plots.
    const std::vector<PictureFigures>& pictures() const { return pictureFigures; }
    // Whether the file holds pictures for the picture tests to measure:
    // without, they give no verdict.
    void setPicturesPresent(bool present) { picturesPresent = present; }
    bool hasPictures() const { return picturesPresent; }

    void loudnessProgrammeStarted(int sampleRate, const int* slots, size_t channels) override;
    void loudnessProgrammeSamples(const float* frames, size_t count) override;
    void loudnessProgrammeEnded() override;
    void chromaPictureChecked(const QAPicture& picture) override;

private:
    const LoudnessProfile* loudnessProfile;
    bool forPlots;
    bool loudnessRan = false;
    bool picturesRan = false;
    bool picturesPresent = true;
    std::unique_ptr<LoudnessMeter> meter;
    std::optional<LoudnessReading> reading;
    std::vector<PictureFigures> pictureFigures;
};
