#include "qatester/LoudnessMeter.h"
#include "qatester/TruePeak.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double MinusInfinity = -std::numeric_limits<double>::infinity();

// Left/right pairs of a programme with something for every figure and
// gate: noise on the left in steps of 3.5 s, one of them silent and one 40 dB
// under the loudest (whose short-term blocks the loudness range's relative
// gate drops), and for 2.5 s a tone on the right at a quarter of the rate
// whose samples stay 3 dB under its peaks. All of it `gain` times as loud.
std::vector<float> programme(int rate, double seconds, double gain = 1.0)
{
    const size_t count = static_cast<size_t>(rate * seconds);
    std::vector<float> frames(2 * count);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double levels[] = {0.3, 0.005, 0.0, 0.5};
    for (size_t k = 0; k < count; ++k) {
        const double t = static_cast<double>(k) / rate;
        const double level = gain * levels[static_cast<size_t>(t / 3.5) % 4];
        frames[2 * k] = static_cast<float>(level * noise(random));
        frames[2 * k + 1]
            = t >= 2.0 && t < 4.5 ? static_cast<float>(gain * 0.7 * std::sin(M_PI / 2 * k + M_PI / 4)) : 0.0f;
    }
    return frames;
}

struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// What one libebur128 state in every mode makes of the programme, fed and
// asked in 100 ms steps, its own short-term figure included.
LoudnessReading plainReading(int rate, const std::vector<float>& frames)
{
    std::unique_ptr<ebur128_state, StateDeleter> state(
        ebur128_init(2, static_cast<unsigned long>(rate),
                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_M | EBUR128_MODE_S));
    LoudnessReading reading;
    LoudnessFigures& figures = reading.figures;
    figures.momentaryMax = figures.shortTermMax = MinusInfinity;
    const size_t count = frames.size() / 2;
    const size_t step = static_cast<size_t>(rate) / 10;
    size_t done = 0;
    for (; done + step <= count; done += step) {
        ebur128_add_frames_float(state.get(), frames.data() + 2 * done, step);
        LoudnessPoint point;
        point.seconds = static_cast<double>(done + step) / rate;
        ebur128_loudness_momentary(state.get(), &point.momentary);
        ebur128_loudness_shortterm(state.get(), &point.shortTerm);
        reading.points.push_back(point);
        figures.momentaryMax = std::max(figures.momentaryMax, point.momentary);
        figures.shortTermMax = std::max(figures.shortTermMax, point.shortTerm);
    }
    ebur128_add_frames_float(state.get(), frames.data() + 2 * done, count - done);
    ebur128_loudness_global(state.get(), &figures.integrated);
    ebur128_loudness_range(state.get(), &figures.range);
    double left = 0.0, right = 0.0;
    ebur128_true_peak(state.get(), 0, &left);
    ebur128_true_peak(state.get(), 1, &right);
    const double peak = std::max(left, right);
    figures.truePeak = peak > 0.0 ? 20.0 * std::log10(peak) : MinusInfinity;
    return reading;
}

// Equal within `tolerance`, or both minus infinity: the loudness figures
// are summed in another order than libebur128 sums them. Far below anything audible (the fade into digital silence) the
// energies are subnormal doubles that keep only a few digits, so there the
// sums agree to a thousandth of a dB.
void expectLoudness(double actual, double expected, double tolerance)
{
    constexpr double SubnormalLoudness = -3000.0;
    if (std::isinf(expected))
        EXPECT_EQ(actual, expected);
    else
        EXPECT_NEAR(actual, expected, expected < SubnormalLoudness ? 1e-3 : tolerance);
}

} // namespace

// However the frames come in, the meter gives what one libebur128 state
// asked every 100 ms gives: the same true peak to the bit, the loudness
// figures to rounding.
TEST(LoudnessMeter, GivesWhatOnePlainLibebur128StateGives)
{
    const struct {
        int rate;
        double seconds;
        std::vector<size_t> cuts;
        double gain = 1.0;
    } cases[] = {
        {48000, 15.0, {4800}},
        {48000, 15.0, {1, 7, 1000, 4799, 4801, 12345, 96000}},
        {44100, 7.0, {333, 20000}},
        {32000, 0.3, {50}},
        {48000, 0.0, {4800}},
        // Under the absolute gate throughout: no integrated loudness, no range.
        {48000, 8.0, {4800}, 1e-4},
    };
    for (const auto& [rate, seconds, cuts, gain] : cases) {
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << seconds << " s, gain " << gain << ", first cut "
                                        << cuts.front());
        const std::vector<float> frames = programme(rate, seconds, gain);
        const LoudnessReading expected = plainReading(rate, frames);

        LoudnessMeter meter(rate);
        const size_t count = frames.size() / 2;
        for (size_t done = 0, k = 0; done < count; ++k) {
            const size_t piece = std::min(cuts[k % cuts.size()], count - done);
            meter.add(frames.data() + 2 * done, piece);
            done += piece;
        }
        const LoudnessReading reading = meter.finish();

        expectLoudness(reading.figures.integrated, expected.figures.integrated, 1e-9);
        expectLoudness(reading.figures.range, expected.figures.range, 1e-9);
        EXPECT_EQ(reading.figures.truePeak, expected.figures.truePeak);
        expectLoudness(reading.figures.momentaryMax, expected.figures.momentaryMax, 1e-9);
        expectLoudness(reading.figures.shortTermMax, expected.figures.shortTermMax, 1e-9);
        EXPECT_DOUBLE_EQ(reading.seconds, static_cast<double>(count) / rate);
        ASSERT_EQ(reading.points.size(), expected.points.size());
        for (size_t k = 0; k < reading.points.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "step " << k);
            EXPECT_DOUBLE_EQ(reading.points[k].seconds, expected.points[k].seconds);
            expectLoudness(reading.points[k].momentary, expected.points[k].momentary, 1e-9);
            expectLoudness(reading.points[k].shortTerm, expected.points[k].shortTerm, 1e-9);
        }
    }
}

namespace {

// One channel's samples of a kind that tries the screening: noise whose
// level jumps up late, a tone whose inter-sample peaks differ by a hair from
// stretch to stretch, a tone whose peaks all tie, lone clicks in silence,
// and a peak at the start of a stretch that depends on the samples before.
std::vector<float> oneChannel(const std::string& kind, int rate)
{
    const size_t count = static_cast<size_t>(rate) * 3;
    std::vector<float> samples(count, 0.0f);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (size_t k = 0; k < count; ++k) {
        if (kind == "noise")
            samples[k] = (k < count * 2 / 3 ? 0.2f : 0.25f) * noise(random);
        else if (kind == "near ties")
            samples[k] = static_cast<float>(0.6 * std::sin(2 * M_PI * 0.2437 * k + 0.3));
        else if (kind == "ties")
            samples[k] = static_cast<float>(0.6 * std::sin(M_PI / 2 * k + M_PI / 4));
        else if (kind == "clicks")
            samples[k] = k % 20000 == 1234 ? 0.5f + 0.1f * static_cast<float>(k / 20000 % 3) : 0.0f;
        else if (kind == "pair across stretches")
            samples[k] = 0.1f * noise(random);
    }
    // Two equal samples, whose peak lies between them, on either side of
    // the start of a stretch (of 1024 samples) after an early click as high
    // as either: the stretch before is passed over, and the peak comes out
    // right only when libebur128 gets the samples before the stretch first.
    if (kind == "pair across stretches") {
        samples[500] = 0.9f;
        samples[51199] = samples[51200] = 0.9f;
    }
    return samples;
}

} // namespace

// The screened true peak is the one a plain libebur128 state fed every
// sample gives, to the bit, at the rates libebur128 oversamples four and two
// times and at one it does not; and the screening is on at each, for the
// copy of libebur128's interpolator matches it.
TEST(TruePeakTrack, GivesWhatOnePlainLibebur128StateGives)
{
    for (const int rate : {48000, 44100, 96000, 192000}) {
        for (const std::string kind : {"noise", "near ties", "ties", "clicks", "pair across stretches"}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << kind);
            const std::vector<float> samples = oneChannel(kind, rate);
            std::unique_ptr<ebur128_state, StateDeleter> plain(
                ebur128_init(1, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK));
            ebur128_add_frames_float(plain.get(), samples.data(), samples.size());
            double expected = 0.0;
            ebur128_true_peak(plain.get(), 0, &expected);

            TruePeakTrack track(rate);
            EXPECT_TRUE(track.screening());
            const size_t cuts[] = {1, 999, 4096, 77};
            for (size_t done = 0, k = 0; done < samples.size(); ++k) {
                const size_t piece = std::min(cuts[k % 4], samples.size() - done);
                track.add(samples.data() + done, piece);
                done += piece;
            }
            EXPECT_EQ(track.finish(), expected);
        }
    }
}

// A 5.1 programme: every channel in its slot and with libebur128's weights
// (surrounds +1.5 dB, the LFE left out), the true peak over all six, the
// LFE's included.
TEST(LoudnessMeter, MeasuresA51ProgrammeAsLibebur128Does)
{
    const int rate = 48000;
    const size_t count = static_cast<size_t>(rate) * 5;
    const std::vector<int> slots = {0, 1, 2, 3, 4, 5};
    std::vector<float> frames(6 * count);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const float gains[] = {0.04f, 0.04f, 0.06f, 0.0f, 0.03f, 0.03f};
    for (size_t k = 0; k < count; ++k) {
        for (size_t c = 0; c < 6; ++c)
            frames[6 * k + c] = gains[c] * noise(random);
        // A loud low tone in the LFE alone.
        frames[6 * k + 3] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 60.0 * static_cast<double>(k) / rate));
    }
    std::unique_ptr<ebur128_state, StateDeleter> state(
        ebur128_init(6, static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK));
    const int channels[]
        = {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    for (unsigned c = 0; c < 6; ++c)
        ebur128_set_channel(state.get(), c, channels[c]);
    ebur128_add_frames_float(state.get(), frames.data(), count);
    double integrated = 0.0;
    ebur128_loudness_global(state.get(), &integrated);
    double peak = 0.0;
    for (unsigned c = 0; c < 6; ++c) {
        double channelPeak = 0.0;
        ebur128_true_peak(state.get(), c, &channelPeak);
        peak = std::max(peak, channelPeak);
    }

    LoudnessMeter meter(rate, slots);
    meter.add(frames.data(), count);
    const LoudnessReading reading = meter.finish();
    EXPECT_NEAR(reading.figures.integrated, integrated, 1e-9);
    EXPECT_EQ(reading.figures.truePeak, 20.0 * std::log10(peak));
    // The LFE's tone, not the noise of the others, sets the peak.
    EXPECT_NEAR(reading.figures.truePeak, -6.02, 0.05);

    // The same channels as a stereo pair would miss the centre and the
    // surrounds.
    LoudnessMeter pairOnly(rate);
    std::vector<float> pair(2 * count);
    for (size_t k = 0; k < count; ++k) {
        pair[2 * k] = frames[6 * k];
        pair[2 * k + 1] = frames[6 * k + 1];
    }
    pairOnly.add(pair.data(), count);
    EXPECT_LT(pairOnly.finish().figures.integrated, integrated - 3.0);
}
