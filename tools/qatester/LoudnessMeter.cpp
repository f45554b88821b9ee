#include "LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

constexpr double MinusInfinity = -std::numeric_limits<double>::infinity();
// BS.1770's offset from the mean square to LUFS, as libebur128 applies it.
constexpr double LoudnessOffset = 0.691;
// The short-term window in 100 ms steps.
constexpr size_t ShortTermSteps = 30;

struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

State makeState(unsigned channels, int sampleRate, int mode)
{
    State state(sampleRate > 0 ? ebur128_init(channels, static_cast<unsigned long>(sampleRate), mode) : nullptr);
    if (!state)
        throw std::runtime_error("libebur128 cannot measure at " + std::to_string(sampleRate) + " Hz");
    return state;
}

// The mean square behind a loudness, and back.
double energyOf(double loudness)
{
    return std::isfinite(loudness) ? std::pow(10.0, (loudness + LoudnessOffset) / 10.0) : 0.0;
}

double loudnessOf(double energy)
{
    return energy > 0.0 ? 10.0 * std::log10(energy) - LoudnessOffset : MinusInfinity;
}

double dbtp(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : MinusInfinity;
}

} // namespace

class LoudnessMeter::Impl {
public:
    explicit Impl(int sampleRate)
        : rate(sampleRate)
        , state(makeState(2, sampleRate,
                          EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_M | EBUR128_MODE_S))
        // libebur128's own length of a 100 ms window at this rate, so that
        // thirty of them make up the short-term window without gap.
        , stepFrames(static_cast<size_t>(sampleRate) * 100 / 1000)
    {
        if (stepFrames == 0)
            throw std::runtime_error("libebur128 cannot measure at " + std::to_string(sampleRate) + " Hz");
        windows.fill(0.0);
    }

    void add(const float* frames, size_t count)
    {
        totalFrames += count;
        while (count > 0) {
            const size_t part = std::min(count, stepFrames - intoStep);
            ebur128_add_frames_float(state.get(), frames, part);
            frames += 2 * part;
            count -= part;
            intoStep += part;
            if (intoStep == stepFrames) {
                intoStep = 0;
                sample();
            }
        }
    }

    LoudnessReading finish()
    {
        LoudnessReading reading;
        reading.seconds = static_cast<double>(totalFrames) / rate;
        reading.points = std::move(points);
        LoudnessFigures& figures = reading.figures;
        figures.momentaryMax = momentaryMax;
        figures.shortTermMax = shortTermMax;
        if (ebur128_loudness_global(state.get(), &figures.integrated) != EBUR128_SUCCESS)
            figures.integrated = MinusInfinity;
        if (ebur128_loudness_range(state.get(), &figures.range) != EBUR128_SUCCESS)
            figures.range = MinusInfinity;
        double peak = 0.0;
        for (unsigned channel = 0; channel < 2; ++channel) {
            double channelPeak = 0.0;
            if (ebur128_true_peak(state.get(), channel, &channelPeak) == EBUR128_SUCCESS)
                peak = std::max(peak, channelPeak);
        }
        figures.truePeak = dbtp(peak);
        return reading;
    }

private:
    // The loudness at the end of a step. The momentary figure is
    // libebur128's own; the short-term one is the mean of the last thirty
    // 100 ms windows, for libebur128 sums the whole 3 s window at every
    // query, thirty times the work, which every 100 ms would cost more than
    // all the rest of the measurement. Before the programme's first 3 s the
    // missing windows count as silence, as libebur128 counts them.
    void sample()
    {
        double momentary = MinusInfinity;
        double window = MinusInfinity;
        if (ebur128_loudness_momentary(state.get(), &momentary) != EBUR128_SUCCESS)
            momentary = MinusInfinity;
        if (ebur128_loudness_window(state.get(), 100, &window) != EBUR128_SUCCESS)
            window = MinusInfinity;
        windows[steps % ShortTermSteps] = energyOf(window);
        ++steps;
        double sum = 0.0;
        for (const double energy : windows)
            sum += energy;
        const double shortTerm = loudnessOf(sum / ShortTermSteps);
        points.push_back({static_cast<double>(steps * stepFrames) / rate, momentary, shortTerm});
        momentaryMax = std::max(momentaryMax, momentary);
        shortTermMax = std::max(shortTermMax, shortTerm);
    }

    int rate;
    State state;
    size_t stepFrames;
    size_t intoStep = 0;
    uint64_t steps = 0;
    uint64_t totalFrames = 0;
    std::array<double, ShortTermSteps> windows;
    std::vector<LoudnessPoint> points;
    double momentaryMax = MinusInfinity;
    double shortTermMax = MinusInfinity;
};

LoudnessMeter::LoudnessMeter(int sampleRate)
    : impl(std::make_unique<Impl>(sampleRate))
{
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* frames, size_t count)
{
    impl->add(frames, count);
}

LoudnessReading LoudnessMeter::finish()
{
    return impl->finish();
}
