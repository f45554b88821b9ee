#pragma once

#include <ebur128.h>

#include <cstddef>
#include <memory>
#include <vector>

// The true peak of one channel, measured by libebur128.
//
// libebur128 oversamples every sample to find it, which costs more than the
// engine's whole reading of the programme. Most of a programme cannot raise
// the peak found so far, though, and a copy of libebur128's interpolator in
// single precision, four samples at a time, tells which stretches might at a
// fraction of the cost: only those are handed to libebur128, each after the
// samples before it that its interpolator still holds (in a call whose peak
// is not counted), so that libebur128 makes of the stretch exactly what it
// makes of the unbroken programme. The copy's results bound libebur128's
// with a margin for both roundings; the copy is checked against libebur128
// itself when the track is made, and when they differ every stretch goes to
// libebur128. The figure is thus the one a state fed everything gives, to
// the bit.
class TruePeakTrack {
public:
    explicit TruePeakTrack(int sampleRate);
    ~TruePeakTrack();
    TruePeakTrack(const TruePeakTrack&) = delete;
    TruePeakTrack& operator=(const TruePeakTrack&) = delete;

    // `count` samples of the channel, as fractions of full scale.
    void add(const float* samples, size_t count);

    // The true peak of everything added, linear, as a fraction of full
    // scale; nothing may be added after.
    double finish();

    // Whether the copy of the interpolator matched libebur128's and screens
    // the stretches.
    bool screening() const { return !phases.empty(); }

private:
    struct Phase {
        std::vector<size_t> lags;
        std::vector<double> coefficients;
        std::vector<float> singles; // the coefficients in single precision
    };
    struct StateDeleter {
        void operator()(ebur128_state* state) const;
    };

    void buildCopy(int sampleRate);
    bool copyMatches(int sampleRate) const;
    float screenedPeak() const;
    void measureStretch();

    std::unique_ptr<ebur128_state, StateDeleter> state;
    std::vector<Phase> phases;
    // The samples the interpolator holds besides the newest one.
    size_t held = 0;
    // The largest sum of a phase's coefficients' magnitudes.
    double gain = 0.0;
    // The last `held` samples of the stretch before, then the stretch.
    std::vector<float> window;
    // Whether libebur128 has had every sample up to the stretch.
    bool unbroken = true;
    double peak = 0.0;
};
