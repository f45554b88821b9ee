#include "qatester/TruePeak.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Samples a stretch holds: short enough that few stretches need libebur128
// once the peak so far is high, long enough that screening one costs little
// more than its arithmetic.
constexpr size_t StretchSamples = 1024;

ebur128_state* peakState(int sampleRate)
{
    ebur128_state* state
        = sampleRate > 0 ? ebur128_init(1, static_cast<unsigned long>(sampleRate), EBUR128_MODE_TRUE_PEAK) : nullptr;
    if (!state)
        throw std::runtime_error("libebur128 cannot measure at " + std::to_string(sampleRate) + " Hz");
    // Only the peak is wanted: an unused channel is not K-weighted.
    ebur128_set_channel(state, 0, EBUR128_UNUSED);
    return state;
}

} // namespace

void TruePeakTrack::StateDeleter::operator()(ebur128_state* state) const
{
    ebur128_destroy(&state);
}

TruePeakTrack::TruePeakTrack(int sampleRate)
    : state(peakState(sampleRate))
{
    buildCopy(sampleRate);
    if (!copyMatches(sampleRate)) {
        phases.clear();
        held = 0;
    }
    window.assign(held, 0.0f);
}

TruePeakTrack::~TruePeakTrack() = default;

// libebur128's interpolator: a Hann-windowed sinc of 49 taps, split into
// one phase per output of an input sample, oversampling four times below
// 96 kHz and twice below 192 kHz; none above, where the true peak is the
// sample peak. Coefficients of no more than 1e-6 are left out, as
// libebur128 leaves them out.
void TruePeakTrack::buildCopy(int sampleRate)
{
    constexpr unsigned Taps = 49;
    const unsigned factor = sampleRate < 96000 ? 4 : sampleRate < 192000 ? 2 : 1;
    phases.assign(factor, Phase());
    if (factor == 1) {
        phases[0] = {{0}, {1.0}, {}};
        held = 0;
    } else {
        held = (Taps + factor - 1) / factor - 1;
        for (unsigned j = 0; j < Taps; ++j) {
            const double m = static_cast<double>(j) - static_cast<double>(Taps - 1) / 2.0;
            double c = 1.0;
            if (std::fabs(m) > 0.000001)
                c = std::sin(m * M_PI / factor) / (m * M_PI / factor);
            c *= 0.5 * (1 - std::cos(2 * M_PI * j / (Taps - 1)));
            if (std::fabs(c) > 0.000001) {
                phases[j % factor].lags.push_back(j / factor);
                phases[j % factor].coefficients.push_back(c);
            }
        }
    }
    gain = 0.0;
    for (Phase& phase : phases) {
        double sum = 0.0;
        for (const double c : phase.coefficients) {
            sum += std::fabs(c);
            phase.singles.push_back(static_cast<float>(c));
        }
        gain = std::max(gain, sum);
    }
}

// Feeds a fresh state noise one sample a call and holds each call's peak
// against the copy's, worked out in the order libebur128 sums.
bool TruePeakTrack::copyMatches(int sampleRate) const
{
    const std::unique_ptr<ebur128_state, StateDeleter> probe(peakState(sampleRate));
    constexpr size_t Count = 4096;
    std::vector<float> noise(Count);
    uint32_t seed = 12345;
    for (float& value : noise) {
        seed = seed * 1664525u + 1013904223u;
        value = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    for (size_t k = 0; k < Count; ++k) {
        double measured = 0.0;
        if (ebur128_add_frames_float(probe.get(), &noise[k], 1) != EBUR128_SUCCESS
            || ebur128_prev_true_peak(probe.get(), 0, &measured) != EBUR128_SUCCESS)
            return false;
        double copied = std::fabs(static_cast<double>(noise[k]));
        for (const Phase& phase : phases) {
            double sum = 0.0;
            for (size_t t = 0; t < phase.lags.size(); ++t)
                sum += (phase.lags[t] <= k ? static_cast<double>(noise[k - phase.lags[t]]) : 0.0)
                    * phase.coefficients[t];
            copied = std::max(copied, std::fabs(static_cast<double>(static_cast<float>(sum))));
        }
        if (std::fabs(measured - copied) > 1e-6 * std::max(1.0, measured))
            return false;
    }
    return true;
}

void TruePeakTrack::add(const float* samples, size_t count)
{
    while (count > 0) {
        const size_t piece = std::min(count, held + StretchSamples - window.size());
        window.insert(window.end(), samples, samples + piece);
        samples += piece;
        count -= piece;
        if (window.size() == held + StretchSamples)
            measureStretch();
    }
}

double TruePeakTrack::finish()
{
    if (window.size() > held)
        measureStretch();
    return peak;
}

// Eight single-precision lanes: one instruction each where the processor has
// AVX2, two of four lanes elsewhere.
__attribute__((target_clones("avx2", "default"))) float TruePeakTrack::screenedPeak() const
{
    using Lanes = float __attribute__((vector_size(32)));
    const float* x = window.data();
    const size_t end = window.size();
    Lanes largest = {};
    size_t k = held;
    for (; k + 8 <= end; k += 8) {
        for (const Phase& phase : phases) {
            Lanes sum = {};
            for (size_t t = 0; t < phase.lags.size(); ++t) {
                Lanes values;
                std::memcpy(&values, x + k - phase.lags[t], sizeof values);
                sum += values * phase.singles[t];
            }
            const Lanes magnitude = sum < 0.0f ? -sum : sum;
            largest = magnitude > largest ? magnitude : largest;
        }
    }
    float result = 0.0f;
    for (int lane = 0; lane < 8; ++lane)
        result = std::max(result, largest[lane]);
    for (; k < end; ++k) {
        for (const Phase& phase : phases) {
            float sum = 0.0f;
            for (size_t t = 0; t < phase.lags.size(); ++t)
                sum += x[k - phase.lags[t]] * phase.singles[t];
            result = std::max(result, std::fabs(sum));
        }
    }
    return result;
}

void TruePeakTrack::measureStretch()
{
    const size_t count = window.size() - held;
    bool passed = false;
    if (screening()) {
        float largestSample = 0.0f;
        for (const float value : window)
            largestSample = std::max(largestSample, std::fabs(value));
        // The copy's sums in single precision are within a few units in the
        // last place of the gain times the largest sample of libebur128's;
        // 1e-5 of it is ten times more than both roundings together. Where
        // the gain alone keeps the stretch under the peak, the sums are
        // not needed.
        const double margin = 1e-5 * gain * largestSample;
        passed = largestSample <= peak && (gain * largestSample + margin <= peak || screenedPeak() + margin <= peak);
    }
    if (!passed) {
        if (!unbroken && held > 0)
            ebur128_add_frames_float(state.get(), window.data(), held);
        ebur128_add_frames_float(state.get(), window.data() + held, count);
        double measured = 0.0;
        if (ebur128_prev_true_peak(state.get(), 0, &measured) == EBUR128_SUCCESS)
            peak = std::max(peak, measured);
    }
    unbroken = !passed;
    window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(held));
}
