// The loudness test: ungated ITU-R BS.1770 loudness of the programme.

#include "AudioValues.h"
#include "KFWrap.h"
#include "KWeighting.h"
#include "LoudnessChannels.h"
#include "QAMeasurementSink.h"
#include "QATestRun.h"
#include "QATester.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <vector>

namespace {

// BS.1770's channel order: left, right, centre, low-frequency effects, left
// surround, right surround.
constexpr int ChannelSlots = 6;
// The channels' weights; the low-frequency effects channel does not count
// towards loudness.
constexpr std::array<double, ChannelSlots> Weights = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
// BS.1770's offset from the mean square to LKFS.
constexpr double LoudnessOffset = 0.691;

// One channel slot's K-weighted energy and the samples it came from. Blocks
// are added in the order read, so the sum is the one a list of block
// energies would give.
struct SlotEnergy {
    long double energy = 0.0L;
    int64_t samples = 0;

    void add(double blockEnergy, int count)
    {
        energy += blockEnergy;
        samples += count;
    }
};

// The streams the programme is measured from, and whether each is a stream
// to split into its channels or one channel of the main pair.
struct MeasurementPlan {
    std::vector<KFAudioStream*> streams;
    bool splitsPairs = false;
    // The BS.1770 slot of each channel of a split stream, as its layout
    // names them.
    std::vector<int> slots;
};

// Hands the programme to the measurement sink: every channel of a stream
// measured whole, or the pair of two mono streams, whose blocks may differ
// in size: the values of one wait until the other has caught up.
class ProgrammeTap {
public:
    ProgrammeTap(QAMeasurementSink* sink, const MeasurementPlan& plan, int sampleRate)
        : sink(sink)
        , splitsPairs(plan.splitsPairs)
        , slots(plan.splitsPairs ? plan.slots : std::vector<int>{LeftSlot, RightSlot})
    {
        if (sink)
            sink->loudnessProgrammeStarted(sampleRate, slots.data(), slots.size());
    }
    ~ProgrammeTap()
    {
        if (sink)
            sink->loudnessProgrammeEnded();
    }
    ProgrammeTap(const ProgrammeTap&) = delete;
    ProgrammeTap& operator=(const ProgrammeTap&) = delete;

    bool active() const { return sink != nullptr; }

    // A block read from the plan's stream `slot`.
    void add(size_t slot, const KFAudioSample& block)
    {
        if (!sink || block.count <= 0)
            return;
        const size_t width = slots.size();
        if (splitsPairs) {
            // A stream that changes its layout midway keeps the channels it
            // started with; those it no longer has are silent.
            const int channels = std::max(1, static_cast<int>(block.channels));
            const int count = block.count / channels;
            frames.assign(static_cast<size_t>(count) * width, 0.0f);
            for (int c = 0; c < std::min(channels, static_cast<int>(width)); ++c)
                getFullScaleValues(block, c, channels, count, frames.data() + c, static_cast<int>(width));
            sink->loudnessProgrammeSamples(frames.data(), static_cast<size_t>(count));
            return;
        }
        std::deque<float>& queue = slot == 0 ? left : right;
        values.resize(static_cast<size_t>(block.count));
        getFullScaleValues(block, 0, 1, block.count, values.data(), 1);
        queue.insert(queue.end(), values.begin(), values.end());
        const size_t count = std::min(left.size(), right.size());
        if (count == 0)
            return;
        frames.resize(count * 2);
        for (size_t k = 0; k < count; ++k) {
            frames[2 * k] = left[k];
            frames[2 * k + 1] = right[k];
        }
        left.erase(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(count));
        right.erase(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(count));
        sink->loudnessProgrammeSamples(frames.data(), count);
    }

private:
    QAMeasurementSink* sink;
    bool splitsPairs;
    std::vector<int> slots;
    std::deque<float> left, right;
    std::vector<float> frames;
    std::vector<float> values;
};

// Releases a block however the measurement leaves.
class HeldBlock {
public:
    explicit HeldBlock(KFAudioSample block)
        : block(block)
    {
    }
    ~HeldBlock() { KFWrap::freeSample(block); }
    HeldBlock(const HeldBlock&) = delete;
    HeldBlock& operator=(const HeldBlock&) = delete;

    const KFAudioSample& get() const { return block; }

private:
    KFAudioSample block;
};

class LoudnessRun : public AudioTestRun {
public:
    explicit LoudnessRun(const QATester& tester)
        : AudioTestRun(tester, "QALoudness", &QAListener::LoudnessCallback)
    {
    }

    // The loudness test opens in an order of its own: it starts buffering
    // without a word and looks for audio before it looks at the layout.
    // False when the test must return its initial result.
    bool openForLoudness()
    {
        if (!openReader())
            return false;
        reader()->discardVideo(true);
        setup = QATester::getAudioStreamSetup(reader());
        if (setup != QA_UNSUPPORTED)
            readFirstStreams(mainPairStreams(setup));
        startBuffering();
        if (!requireAudio(": No Audio Stream."))
            return false;
        if (setup == QA_UNSUPPORTED) {
            log(": Unsupported stream layout, bailing out.");
            streamSetupException(prefix() + ": Unsupported stream setup");
            return false;
        }
        logStreamSetup();
        return true;
    }

    // The main pair: stream 0 split in two for stereo streams, streams 0 and
    // 1 for mono ones.
    MeasurementPlan plan(QA_StreamSetup setup) const
    {
        MeasurementPlan plan;
        if (isStereoStreamSetup(setup)) {
            if (setup == QA_3_STEREO_STREAMS)
                log(": WARNING 3x2 stream setup detected, only checking stream 1.");
            KFAudioStream* stream = reader()->getAudioStream(0);
            plan.streams = {stream};
            plan.splitsPairs = true;
            const AVCodecContext* context = stream->getCodecContext();
            if (context)
                plan.slots = loudnessSlots(context->ch_layout, context->ch_layout.nb_channels);
            if (plan.slots.size() < 2)
                plan.slots = {LeftSlot, RightSlot};
        } else {
            plan.streams = {reader()->getAudioStream(0), reader()->getAudioStream(1)};
        }
        return plan;
    }

    void finish()
    {
        log(": Test Complete");
        closeReader();
    }
};

// Skips `samples` samples of every channel, a block from each planned stream
// in turn. False when the audio ran out first.
bool skipSlate(const MeasurementPlan& plan, int64_t samples, ProgrammeTap& tap)
{
    for (int64_t remaining = samples; remaining > 0;) {
        int64_t lastCount = 0;
        for (size_t k = 0; k < plan.streams.size(); ++k) {
            const HeldBlock block(nextAudioBlock(plan.streams[k]));
            tap.add(k, block.get());
            lastCount = block.get().count / std::max(1, static_cast<int>(block.get().channels));
        }
        // A stream that runs dry would never bring the count down.
        if (lastCount == 0)
            return false;
        remaining -= lastCount;
    }
    return true;
}

// Drops blocks, cycling through the planned streams, up to and including the
// first one that does not start with a zero. False when the audio ran out
// first: there is nothing left to measure.
bool skipSilence(const MeasurementPlan& plan, ProgrammeTap& tap)
{
    for (size_t k = 0;; k = (k + 1) % plan.streams.size()) {
        const HeldBlock block(nextAudioBlock(plan.streams[k]));
        tap.add(k, block.get());
        if (block.get().count == 0)
            return false;
        if (getAudioValue(block.get(), 0) != 0.0f)
            return true;
    }
}

// Reads the planned streams to their end for the tap alone.
void drainToTap(const MeasurementPlan& plan, ProgrammeTap& tap)
{
    std::vector<bool> ended(plan.streams.size(), false);
    for (size_t left = plan.streams.size(); left > 0;) {
        for (size_t k = 0; k < plan.streams.size(); ++k) {
            if (ended[k])
                continue;
            const HeldBlock block(nextAudioBlock(plan.streams[k]));
            if (block.get().count == 0) {
                ended[k] = true;
                --left;
            }
            tap.add(k, block.get());
        }
    }
}

// Ungated: the weighted sum of the slots' mean squares, in LKFS; minus
// infinity when no slot holds any energy.
double loudnessOf(const std::array<SlotEnergy, ChannelSlots>& slots)
{
    long double sum = 0.0L;
    for (size_t i = 0; i < slots.size(); ++i) {
        const SlotEnergy& slot = slots[i];
        if (Weights[i] > 0.0 && slot.energy > 0.0L && slot.samples > 0)
            sum += slot.energy / static_cast<long double>(slot.samples) * Weights[i];
    }
    if (!(sum > 0.0L))
        return -std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(static_cast<double>(sum)) - LoudnessOffset;
}

} // namespace

QA_LoudnessResult QATester::checkITUR1770Loudness()
{
    QA_LoudnessResult result;
    LoudnessRun run(*this);
    run.begin();
    const int blockCount = run.readFrameChecks("LoudnessFrameChecks", "");
    if (!run.openForLoudness())
        return result;
    const MeasurementPlan plan = run.plan(run.streamSetup());

    run.log(": Dumping slate...");
    const KFAudioStream* first = run.reader()->getAudioStream(0);
    const int64_t rate = first->getSampleRate();
    const int64_t total = first->getDurationSamples();
    const int64_t slate = static_cast<int64_t>(slateSeconds) * rate;
    ProgrammeTap tap(measurementSink, plan, static_cast<int>(rate));
    // Audio shorter than the slate is measured from its first block.
    bool audioLeft = true;
    if (total > slate)
        audioLeft = skipSlate(plan, slate, tap) && skipSilence(plan, tap);
    run.startChecks();

    std::array<SlotEnergy, ChannelSlots> slots;
    try {
        bool ended = !audioLeft;
        for (int j = 0; j < blockCount && !ended; ++j) {
            for (size_t k = 0; k < plan.streams.size() && !ended; ++k) {
                KFAudioStream* stream = plan.streams[k];
                const HeldBlock block(nextAudioBlock(stream));
                tap.add(k, block.get());
                if (block.get().count == 0) {
                    ended = true;
                } else if (plan.splitsPairs) {
                    // Every channel of the programme's layout in its slot; a
                    // block laid out otherwise (the stream changed midway)
                    // by its own count.
                    const int channels = std::max(1, static_cast<int>(block.get().channels));
                    const std::vector<int> blockSlots = channels == static_cast<int>(plan.slots.size())
                        ? plan.slots
                        : loudnessSlots(AVChannelLayout{}, channels);
                    for (int c = 0; c < channels; ++c) {
                        const int slot = blockSlots[static_cast<size_t>(c)];
                        if (slot < 0 || !(Weights[static_cast<size_t>(slot)] > 0.0))
                            continue;
                        const HeldBlock channel(stream->getSampleChannel(block.get(), static_cast<uint16_t>(c)));
                        slots[static_cast<size_t>(slot)].add(runFilter(channel.get()), channel.get().count);
                    }
                } else {
                    slots[k].add(runFilter(block.get()), block.get().count);
                }
            }
            if (!ended)
                run.reportProgress(j, blockCount);
        }
    } catch (const std::exception& error) {
        // Whatever was measured before still counts.
        run.log(std::string(": Exception ...") + error.what());
    }
    if (tap.active() && audioLeft)
        drainToTap(plan, tap);
    run.stopBuffering();

    result.measured = true;
    result.loudness = loudnessOf(slots);
    const int upper = std::min(run.readInteger("LoudnessMaxThreshold", ""), 0);
    const int lower = std::min(run.readInteger("LoudnessMinThreshold", ""), 0);
    result.withinLimits = upper > result.loudness && result.loudness > lower;
    run.finish();
    return result;
}
