#include "qatester/LoudnessMeter.h"

#include "qatester/TruePeak.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr double MinusInfinity = -std::numeric_limits<double>::infinity();
// BS.1770's offset from the mean square to LUFS, as libebur128 applies it.
constexpr double LoudnessOffset = 0.691;
// The momentary and short-term windows in 100 ms steps, and the hop
// between the short-term blocks of the loudness range.
constexpr size_t MomentarySteps = 4;
constexpr size_t ShortTermSteps = 30;
constexpr size_t RangeHopSteps = 10;
// The gates of BS.1770 and Tech 3342, as libebur128 applies them: blocks
// quieter than -70 LUFS never count; of the rest, the integrated loudness
// drops those more than 10 LU and the range those more than 20 LU below
// their mean.
constexpr double AbsoluteGate = -70.0;
constexpr double IntegratedRelativeGate = -10.0;
constexpr double RangeRelativeGate = -20.0;

struct StateDeleter {
    void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using State = std::unique_ptr<ebur128_state, StateDeleter>;

std::runtime_error unmeasurableRate(int sampleRate)
{
    return std::runtime_error("libebur128 cannot measure at " + std::to_string(sampleRate) + " Hz");
}

State makeState(unsigned channels, int sampleRate, int mode)
{
    State state(sampleRate > 0 ? ebur128_init(channels, static_cast<unsigned long>(sampleRate), mode) : nullptr);
    if (!state)
        throw unmeasurableRate(sampleRate);
    return state;
}

// libebur128's channel for a BS.1770 slot (0 left, 1 right, 2 centre, 3
// low-frequency effects, 4 left surround, 5 right surround): the LFE and a
// channel of no slot do not count towards loudness.
int channelOf(int slot)
{
    switch (slot) {
    case 0:
        return EBUR128_LEFT;
    case 1:
        return EBUR128_RIGHT;
    case 2:
        return EBUR128_CENTER;
    case 4:
        return EBUR128_LEFT_SURROUND;
    case 5:
        return EBUR128_RIGHT_SURROUND;
    default:
        return EBUR128_UNUSED;
    }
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

const double AbsoluteGateEnergy = energyOf(AbsoluteGate);

// The mean of the energies at or above `relativeGate` dB under the mean of
// them all, in order; zero when there are none.
double gatedMean(const std::vector<double>& energies, double relativeGate)
{
    if (energies.empty())
        return 0.0;
    double sum = 0.0;
    for (const double energy : energies)
        sum += energy;
    const double threshold = sum / static_cast<double>(energies.size()) * std::pow(10.0, relativeGate / 10.0);
    sum = 0.0;
    size_t counted = 0;
    for (const double energy : energies) {
        if (energy >= threshold) {
            sum += energy;
            ++counted;
        }
    }
    return counted > 0 ? sum / static_cast<double>(counted) : 0.0;
}

// Tech 3342's loudness range: from the 10th to the 95th percentile of the
// short-term blocks that pass the relative gate, nearest rank, as
// libebur128 takes them. Zero with no blocks.
double loudnessRange(std::vector<double> energies)
{
    if (energies.empty())
        return 0.0;
    std::sort(energies.begin(), energies.end());
    double sum = 0.0;
    for (const double energy : energies)
        sum += energy;
    const double threshold = sum / static_cast<double>(energies.size()) * std::pow(10.0, RangeRelativeGate / 10.0);
    const auto gated = std::lower_bound(energies.begin(), energies.end(), threshold);
    const size_t count = static_cast<size_t>(energies.end() - gated);
    if (count == 0)
        return 0.0;
    const double high = gated[static_cast<size_t>(static_cast<double>(count - 1) * 0.95 + 0.5)];
    const double low = gated[static_cast<size_t>(static_cast<double>(count - 1) * 0.1 + 0.5)];
    return loudnessOf(high) - loudnessOf(low);
}

double dbtp(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : MinusInfinity;
}

// Integrated loudness, loudness range, and the momentary and short-term
// loudness every 100 ms. libebur128 K-weights the samples and gives the
// energy of each 100 ms window; every other figure is built from those
// windows, as libebur128 builds its own from the same samples: a gating
// block every 100 ms from the last four windows, a short-term block every
// second from the last thirty once the first three seconds are in. Asking
// libebur128 for them instead would have it sum each 400 ms block and each
// 3 s block over the samples again, seven times the work of the windows
// and more than the filtering itself.
class LoudnessTrack {
public:
    LoudnessTrack(int sampleRate, const std::vector<int>& slots)
        : rate(sampleRate)
        , channels(slots.size())
        , state(makeState(static_cast<unsigned>(slots.size()), sampleRate, EBUR128_MODE_M))
        // libebur128's length of a 100 ms window at this rate, so that the
        // windows tile the programme without gap. At the usual rates, all
        // multiples of ten, it is also the hop of libebur128's blocks.
        , stepFrames(static_cast<size_t>(sampleRate) * 100 / 1000)
    {
        if (stepFrames == 0)
            throw unmeasurableRate(sampleRate);
        for (size_t c = 0; c < slots.size(); ++c)
            ebur128_set_channel(state.get(), static_cast<unsigned>(c), channelOf(slots[c]));
        windows.fill(0.0);
    }

    void add(const float* frames, size_t count)
    {
        while (count > 0) {
            const size_t piece = std::min(count, stepFrames - intoStep);
            ebur128_add_frames_float(state.get(), frames, piece);
            frames += channels * piece;
            count -= piece;
            intoStep += piece;
            if (intoStep == stepFrames) {
                intoStep = 0;
                sample();
            }
        }
    }

    // Everything but the true peak.
    void finish(LoudnessReading& reading)
    {
        reading.points = std::move(points);
        LoudnessFigures& figures = reading.figures;
        figures.momentaryMax = momentaryMax;
        figures.shortTermMax = shortTermMax;
        figures.integrated = loudnessOf(gatedMean(gatingBlocks, IntegratedRelativeGate));
        figures.range = loudnessRange(std::move(shortTermBlocks));
    }

private:
    // The loudness at the end of a step, from the energy of the 100 ms
    // window just ended and of those before it: the momentary figure is the
    // mean of the last four, the short-term one of the last thirty. Before
    // the programme's first windows the missing ones count as silence, as
    // libebur128 counts them.
    void sample()
    {
        double window = MinusInfinity;
        if (ebur128_loudness_window(state.get(), 100, &window) != EBUR128_SUCCESS)
            window = MinusInfinity;
        windows[steps % ShortTermSteps] = energyOf(window);
        ++steps;
        const double momentaryEnergy = meanOfLast(MomentarySteps);
        const double shortTermEnergy = meanOfLast(ShortTermSteps);
        if (steps >= MomentarySteps && momentaryEnergy >= AbsoluteGateEnergy)
            gatingBlocks.push_back(momentaryEnergy);
        if (steps >= ShortTermSteps && steps % RangeHopSteps == 0 && shortTermEnergy >= AbsoluteGateEnergy)
            shortTermBlocks.push_back(shortTermEnergy);
        const double momentary = loudnessOf(momentaryEnergy);
        const double shortTerm = loudnessOf(shortTermEnergy);
        points.push_back({static_cast<double>(steps * stepFrames) / rate, momentary, shortTerm});
        momentaryMax = std::max(momentaryMax, momentary);
        shortTermMax = std::max(shortTermMax, shortTerm);
    }

    // The mean energy of the last `count` windows, the newest included,
    // those before the first counting as silence.
    double meanOfLast(size_t count) const
    {
        double sum = 0.0;
        for (uint64_t back = 1; back <= count && back <= steps; ++back)
            sum += windows[(steps - back) % ShortTermSteps];
        return sum / static_cast<double>(count);
    }

    int rate;
    size_t channels;
    State state;
    size_t stepFrames;
    size_t intoStep = 0;
    uint64_t steps = 0;
    std::array<double, ShortTermSteps> windows;
    // The blocks that pass the absolute gate, in order.
    std::vector<double> gatingBlocks;
    std::vector<double> shortTermBlocks;
    std::vector<LoudnessPoint> points;
    double momentaryMax = MinusInfinity;
    double shortTermMax = MinusInfinity;
};

// One channel's true peak, on a thread of its own (see TruePeakTrack).
class ChannelPeak {
public:
    ChannelPeak(int sampleRate, size_t channel, size_t channels)
        : channel(channel)
        , channels(channels)
        , track(sampleRate)
    {
    }

    void add(const float* frames, size_t count)
    {
        samples.resize(count);
        for (size_t k = 0; k < count; ++k)
            samples[k] = frames[channels * k + channel];
        track.add(samples.data(), count);
    }

    double finish() { return track.finish(); }

private:
    size_t channel;
    size_t channels;
    TruePeakTrack track;
    std::vector<float> samples;
};

// Batches of left/right pairs handed from the engine's thread to one
// worker, at most `Capacity` waiting: the engine reads faster than
// libebur128 measures, and the queue must not grow to the programme.
class BatchQueue {
public:
    using Batch = std::shared_ptr<const std::vector<float>>;

    void push(Batch batch)
    {
        std::unique_lock lock(mutex);
        space.wait(lock, [this] { return batches.size() < Capacity; });
        batches.push_back(std::move(batch));
        ready.notify_one();
    }

    void close()
    {
        std::lock_guard lock(mutex);
        closed = true;
        ready.notify_one();
    }

    // The next batch, or null once the queue is closed and empty.
    Batch pop()
    {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return closed || !batches.empty(); });
        if (batches.empty())
            return nullptr;
        Batch batch = std::move(batches.front());
        batches.pop_front();
        space.notify_one();
        return batch;
    }

private:
    static constexpr size_t Capacity = 64;

    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable space;
    std::deque<Batch> batches;
    bool closed = false;
};

// A thread that hands every batch of its queue to `consume`. A failure stops
// the consuming, not the draining, so that the engine never waits on it; it
// is raised again by join().
class Worker {
public:
    template <typename Consume>
    Worker(size_t channels, Consume consume)
        : thread([this, channels, consume] {
            while (const BatchQueue::Batch batch = queue.pop()) {
                if (failure)
                    continue;
                try {
                    consume(batch->data(), batch->size() / channels);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
        })
    {
    }
    ~Worker()
    {
        if (thread.joinable()) {
            queue.close();
            thread.join();
        }
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void push(const BatchQueue::Batch& batch) { queue.push(batch); }

    void join()
    {
        queue.close();
        thread.join();
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    BatchQueue queue;
    std::exception_ptr failure;
    std::thread thread;
};

} // namespace

// The loudness, the costliest measurement (libebur128's K-weighting and
// its sums over every window), has a thread of its own beside the engine's,
// and so has each channel's true peak.
class LoudnessMeter::Impl {
public:
    Impl(int sampleRate, const std::vector<int>& slots)
        : rate(sampleRate)
        , channels(slots.size())
        , loudness(sampleRate, slots)
        , loudnessWorker(slots.size(), [this](const float* frames, size_t count) { loudness.add(frames, count); })
    {
        if (channels == 0)
            throw std::runtime_error("a programme without channels has no loudness");
        // Every channel's true peak counts, the LFE's too: it clips as any.
        for (size_t c = 0; c < channels; ++c)
            peaks.push_back(std::make_unique<ChannelPeak>(sampleRate, c, channels));
        for (size_t c = 0; c < channels; ++c) {
            ChannelPeak* peak = peaks[c].get();
            peakWorkers.push_back(std::make_unique<Worker>(
                channels, [peak](const float* frames, size_t count) { peak->add(frames, count); }));
        }
        pending.reserve(channels * BatchFrames);
    }
    ~Impl()
    {
        // The workers stop before what they feed goes.
        peakWorkers.clear();
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void add(const float* frames, size_t count)
    {
        totalFrames += count;
        while (count > 0) {
            const size_t piece = std::min(count, BatchFrames - pending.size() / channels);
            pending.insert(pending.end(), frames, frames + channels * piece);
            frames += channels * piece;
            count -= piece;
            if (pending.size() == channels * BatchFrames)
                publish();
        }
    }

    LoudnessReading finish()
    {
        if (!pending.empty())
            publish();
        loudnessWorker.join();
        for (const auto& worker : peakWorkers)
            worker->join();
        LoudnessReading reading;
        reading.seconds = static_cast<double>(totalFrames) / rate;
        loudness.finish(reading);
        double peak = 0.0;
        for (const auto& channel : peaks)
            peak = std::max(peak, channel->finish());
        reading.figures.truePeak = dbtp(peak);
        return reading;
    }

private:
    static constexpr size_t BatchFrames = 32768;

    void publish()
    {
        auto batch = std::make_shared<const std::vector<float>>(std::move(pending));
        pending = {};
        pending.reserve(channels * BatchFrames);
        loudnessWorker.push(batch);
        for (const auto& worker : peakWorkers)
            worker->push(batch);
    }

    int rate;
    size_t channels;
    uint64_t totalFrames = 0;
    std::vector<float> pending;
    LoudnessTrack loudness;
    std::vector<std::unique_ptr<ChannelPeak>> peaks;
    Worker loudnessWorker;
    std::vector<std::unique_ptr<Worker>> peakWorkers;
};

LoudnessMeter::LoudnessMeter(int sampleRate)
    : LoudnessMeter(sampleRate, {0, 1})
{
}

LoudnessMeter::LoudnessMeter(int sampleRate, const std::vector<int>& slots)
    : impl(std::make_unique<Impl>(sampleRate, slots))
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
