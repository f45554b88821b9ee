// The audio level test.

#include "AudioValues.h"
#include "KFWrap.h"
#include "QATestRun.h"
#include "QATester.h"

#include <opencv2/highgui.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The level test measures whatever layout it finds, so it opens the reader
// without the layout check of the other sound tests.
class LevelsRun : public AudioTestRun {
public:
    explicit LevelsRun(const QATester& tester)
        : AudioTestRun(tester, "QALevels", &QAListener::LevelsCallback)
    {
    }

    // False when the test must return null: no file, or no audio.
    bool openAnyLayout()
    {
        if (!openReader())
            return false;
        reader()->discardVideo(true);
        log(": Buffering...");
        startBuffering();
        return requireAudio(": No Audio Stream.");
    }
};

// Levels are dB below the format's dynamic range. The extremes run over
// every block measured: a burst early in the programme is its peak however
// quiet the blocks after it. The first non-zero value of the channel starts
// them.
void measure(const KFAudioSample& block, QA_ChannelLevel& entry, bool& started)
{
    entry.dynamicRange = getDynamicRange(block.sampleFormat);
    for (int k = 0; k < block.count; ++k) {
        const float magnitude = getRealAudioValue(block, k);
        if (magnitude == 0.0f)
            continue;
        const float level = 20.0f * std::log10(magnitude) - entry.dynamicRange;
        if (!started) {
            entry.maxLevel = level;
            entry.minLevel = level;
            started = true;
        } else {
            entry.maxLevel = std::max(entry.maxLevel, level);
            entry.minLevel = std::min(entry.minLevel, level);
        }
    }
}

// Values of one channel in a block of interleaved values.
int64_t valuesPerChannel(const KFAudioSample& block)
{
    return block.count / std::max(1, static_cast<int>(block.channels));
}

} // namespace

QA_AudioLevels* QATester::checkAudioLevels()
{
    LevelsRun run(*this);
    run.begin();
    int blockCount = run.readFrameChecks("LevelFrameChecks", "100");
    const int peak = std::min(run.readInteger("LevelPeakThreshold", "0"), 0);
    const int low = std::min(run.readInteger("LevelLowThreshold", "-100"), 0);
    if (!run.openAnyLayout())
        return nullptr;

    KFWrap* reader = run.reader();
    const int streams = reader->getNumberOfAudioStreams();
    const KFAudioStream* first = reader->getAudioStream(0);
    const int channels = first->getNumberOfChannels();
    const int64_t rate = first->getSampleRate();
    const int64_t total = first->getDurationSamples();
    const int64_t slate = static_cast<int64_t>(slateSeconds) * rate;

    run.log(": Dumping slate...");
    // The slate is counted in samples of one channel, taken from every
    // stream in step.
    if (slate < total) {
        for (int64_t remaining = slate; remaining > 0;) {
            int64_t lastCount = 0;
            for (int s = 0; s < streams; ++s) {
                const KFAudioSample block = nextAudioBlock(reader->getAudioStream(static_cast<uint16_t>(s)));
                lastCount = valuesPerChannel(block);
                KFWrap::freeSample(block);
            }
            // A stream that runs dry would never bring the count down.
            if (lastCount == 0)
                break;
            remaining -= lastCount;
        }
    }
    // Compares a number of blocks with a number of values: audio shorter than
    // the slate leaves no block to measure.
    blockCount = static_cast<int>(std::clamp<int64_t>(total - slate, 0, blockCount));

    run.log(": Initializing levels data...");
    auto* levels = new QA_AudioLevels(streams, channels, getAudioStreamSetup(reader));
    run.startChecks();

    // Entries are stream-major with stream 0's channel count as the stride; a
    // stream laid out otherwise must not write past the record.
    std::vector<bool> started(levels->count, false);
    const auto measureInto = [levels, &started](const KFAudioSample& block, int64_t index) {
        if (index >= 0 && index < static_cast<int64_t>(levels->count)) {
            bool entryStarted = started[static_cast<size_t>(index)];
            measure(block, levels->entries[index], entryStarted);
            started[static_cast<size_t>(index)] = entryStarted;
        }
    };
    bool ended = false;
    for (int i = 0; i < blockCount && !ended; ++i) {
        for (int s = 0; s < streams && !ended; ++s) {
            KFAudioStream* stream = reader->getAudioStream(static_cast<uint16_t>(s));
            const KFAudioSample block = nextAudioBlock(stream);
            // A block carries its own channel count: a stream may change its
            // layout midway.
            if (block.count == 0) {
                ended = true;
            } else if (block.channels < 2) {
                measureInto(block, static_cast<int64_t>(s) * channels);
            } else {
                for (int c = 0; c < std::min(channels, static_cast<int>(block.channels)); ++c) {
                    const KFAudioSample channel = stream->getSampleChannel(block, static_cast<uint16_t>(c));
                    measureInto(channel, static_cast<int64_t>(s) * channels + c);
                    KFWrap::freeSample(channel);
                }
            }
            KFWrap::freeSample(block);
        }
        run.reportProgress(i, blockCount);
    }

    run.stop();
    // Only the visualisations open windows.
    if (visual)
        cv::destroyAllWindows();

    // Only the loudest level is judged, strictly inside the window.
    for (uint32_t e = 0; e < levels->count; ++e) {
        QA_ChannelLevel& entry = levels->entries[e];
        entry.withinLimits = static_cast<float>(peak) > entry.maxLevel && entry.maxLevel > static_cast<float>(low);
    }
    run.complete();
    return levels;
}
