#include "LoudnessMeter.h"

#include "TruePeak.h"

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
// The momentary and short-term windows in 100 ms steps.
constexpr size_t MomentarySteps = 4;
constexpr size_t ShortTermSteps = 30;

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

// Integrated loudness, loudness range, and the momentary and short-term
// loudness every 100 ms, of one libebur128 state.
class LoudnessTrack {
public:
    explicit LoudnessTrack(int sampleRate)
        : rate(sampleRate)
        , state(makeState(2, sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_M | EBUR128_MODE_S))
        // libebur128's own length of a 100 ms window at this rate, so that
        // thirty of them make up the short-term window without gap.
        , stepFrames(static_cast<size_t>(sampleRate) * 100 / 1000)
    {
        if (stepFrames == 0)
            throw unmeasurableRate(sampleRate);
        windows.fill(0.0);
    }

    void add(const float* frames, size_t count)
    {
        while (count > 0) {
            const size_t piece = std::min(count, stepFrames - intoStep);
            ebur128_add_frames_float(state.get(), frames, piece);
            frames += 2 * piece;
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
        if (ebur128_loudness_global(state.get(), &figures.integrated) != EBUR128_SUCCESS)
            figures.integrated = MinusInfinity;
        if (ebur128_loudness_range(state.get(), &figures.range) != EBUR128_SUCCESS)
            figures.range = MinusInfinity;
    }

private:
    // The loudness at the end of a step, from the energy of the 100 ms
    // window just ended and of those before it: the momentary figure is the
    // mean of the last four, the short-term one of the last thirty.
    // libebur128 would sum the whole 400 ms or 3 s window at every query,
    // four and thirty times the work, which every 100 ms costs more than the
    // filtering itself. Before the programme's first windows the missing
    // ones count as silence, as libebur128 counts them.
    void sample()
    {
        double window = MinusInfinity;
        if (ebur128_loudness_window(state.get(), 100, &window) != EBUR128_SUCCESS)
            window = MinusInfinity;
        windows[steps % ShortTermSteps] = energyOf(window);
        ++steps;
        const double momentary = loudnessOf(meanOfLast(MomentarySteps));
        const double shortTerm = loudnessOf(meanOfLast(ShortTermSteps));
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
    State state;
    size_t stepFrames;
    size_t intoStep = 0;
    uint64_t steps = 0;
    std::array<double, ShortTermSteps> windows;
    std::vector<LoudnessPoint> points;
    double momentaryMax = MinusInfinity;
    double shortTermMax = MinusInfinity;
};

// One channel's true peak, on a thread of its own (see TruePeakTrack).
class ChannelPeak {
public:
    ChannelPeak(int sampleRate, unsigned channel)
        : channel(channel)
        , track(sampleRate)
    {
    }

    void add(const float* frames, size_t count)
    {
        samples.resize(count);
        for (size_t k = 0; k < count; ++k)
            samples[k] = frames[2 * k + channel];
        track.add(samples.data(), count);
    }

    double finish() { return track.finish(); }

private:
    unsigned channel;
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
    explicit Worker(Consume consume)
        : thread([this, consume] {
            while (const BatchQueue::Batch batch = queue.pop()) {
                if (failure)
                    continue;
                try {
                    consume(batch->data(), batch->size() / 2);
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
    explicit Impl(int sampleRate)
        : rate(sampleRate)
        , loudness(sampleRate)
        , leftPeak(sampleRate, 0)
        , rightPeak(sampleRate, 1)
        , loudnessWorker([this](const float* frames, size_t count) { loudness.add(frames, count); })
        , leftPeakWorker([this](const float* frames, size_t count) { leftPeak.add(frames, count); })
        , rightPeakWorker([this](const float* frames, size_t count) { rightPeak.add(frames, count); })
    {
        pending.reserve(2 * BatchFrames);
    }

    void add(const float* frames, size_t count)
    {
        totalFrames += count;
        while (count > 0) {
            const size_t piece = std::min(count, BatchFrames - pending.size() / 2);
            pending.insert(pending.end(), frames, frames + 2 * piece);
            frames += 2 * piece;
            count -= piece;
            if (pending.size() == 2 * BatchFrames)
                publish();
        }
    }

    LoudnessReading finish()
    {
        if (!pending.empty())
            publish();
        loudnessWorker.join();
        leftPeakWorker.join();
        rightPeakWorker.join();
        LoudnessReading reading;
        reading.seconds = static_cast<double>(totalFrames) / rate;
        loudness.finish(reading);
        reading.figures.truePeak = dbtp(std::max(leftPeak.finish(), rightPeak.finish()));
        return reading;
    }

private:
    static constexpr size_t BatchFrames = 32768;

    void publish()
    {
        auto batch = std::make_shared<const std::vector<float>>(std::move(pending));
        pending = {};
        pending.reserve(2 * BatchFrames);
        loudnessWorker.push(batch);
        leftPeakWorker.push(batch);
        rightPeakWorker.push(batch);
    }

    int rate;
    uint64_t totalFrames = 0;
    std::vector<float> pending;
    LoudnessTrack loudness;
    ChannelPeak leftPeak;
    ChannelPeak rightPeak;
    // Last, so that the workers stop before what they feed goes.
    Worker loudnessWorker;
    Worker leftPeakWorker;
    Worker rightPeakWorker;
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
