// The phase and mono tests: both compare the two channels of the programme
// pair, block by block.

#include "ChannelComparison.h"
#include "KFWrap.h"
#include "QATestRun.h"
#include "QATester.h"
#include "Visual.h"

#include <opencv2/highgui.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>

namespace {

// The common run of the two tests: the programme pair is channels 0 and 1 of
// stream 0 for the stereo layouts, streams 0 and 1 for the mono ones.
class ChannelPairRun : public AudioTestRun {
public:
    using Compare = std::function<void(const KFAudioSample& a, const KFAudioSample& b)>;

    ChannelPairRun(const QATester& tester, const char* prefix, ProgressCallback progress, const char* window)
        : AudioTestRun(tester, prefix, progress)
        , window(window)
    {
    }

    // Opens the file and skips the slate. False when the test must return
    // its initial result.
    bool start()
    {
        if (!open())
            return false;
        KFAudioStream* first = reader()->getAudioStream(0);
        total = first->getDurationSamples();
        slate = static_cast<int64_t>(tester().getSlateSeconds()) * first->getSampleRate();
        log(": Dumping slate...");
        if (slate < total)
            skipSlate();
        return true;
    }

    // Compares up to `pairs` block pairs, until the audio ends. Pairs of
    // unequal length (or format) are passed over but count for progress.
    void comparePairs(int64_t pairs, const Compare& compare)
    {
        startChecks();
        for (int64_t i = 0; i < pairs; ++i) {
            KFAudioSample taken[3];
            KFAudioSample a;
            KFAudioSample b;
            const bool more = nextPair(taken, a, b);
            if (more && areComparable(a, b)) {
                if (tester().isVisual()) {
                    Visual::plotSamples(a, b, window);
                    cv::waitKey(1);
                }
                compare(a, b);
            }
            for (const KFAudioSample& block : taken)
                KFWrap::freeSample(block);
            if (!more)
                break;
            reportProgress(static_cast<int>(i), static_cast<int>(pairs));
        }
    }

    void finish()
    {
        stop();
        // Only the visualisations open windows.
        if (tester().isVisual())
            cv::destroyAllWindows();
        complete();
    }

    // Samples per channel of the whole stream, and of the slate.
    int64_t totalSamples() const { return total; }
    int64_t slateSamples() const { return slate; }
    // The samples per channel of the last block the slate skip read; 0 when
    // it read none.
    int32_t lastSlateBlockCount() const { return lastSlateCount; }

private:
    KFAudioStream* second() const { return reader()->getAudioStream(1); }

    void skipSlate()
    {
        KFAudioStream* first = reader()->getAudioStream(0);
        int64_t remaining = slate;
        while (remaining > 0) {
            KFAudioSample block;
            if (isStereoStreamSetup(streamSetup())) {
                block = nextAudioBlock(first);
            } else {
                KFWrap::freeSample(nextAudioBlock(first));
                if (second())
                    block = nextAudioBlock(second());
            }
            KFWrap::freeSample(block);
            // The slate is seconds of every channel: an interleaved block
            // holds that many samples of each.
            lastSlateCount = block.count / std::max(1, static_cast<int>(block.channels));
            // The duration is the container's word: a stream that runs dry
            // sooner would otherwise keep the skip waiting for ever.
            if (block.count == 0)
                break;
            remaining -= lastSlateCount;
        }
    }

    // Takes the next A and B; every block in `taken` is to be freed. False
    // when the audio has ended.
    bool nextPair(KFAudioSample (&taken)[3], KFAudioSample& a, KFAudioSample& b)
    {
        KFAudioStream* first = reader()->getAudioStream(0);
        if (isStereoStreamSetup(streamSetup())) {
            taken[0] = nextAudioBlock(first);
            if (taken[0].count == 0)
                return false;
            a = taken[1] = first->getSampleChannel(taken[0], 0);
            b = taken[2] = first->getSampleChannel(taken[0], 1);
            // A block of one channel (the stream turned mono midway) has no
            // pair to compare; it is passed over like a pair of unequal
            // blocks, and the audio goes on.
            return true;
        } else {
            a = taken[0] = nextAudioBlock(first);
            if (second())
                b = taken[1] = nextAudioBlock(second());
        }
        return a.count != 0 && b.count != 0;
    }

    const char* window;
    int64_t total = 0;
    int64_t slate = 0;
    int32_t lastSlateCount = 0;
};

} // namespace

namespace {

// Counts over the compared blocks, made into the result at the end.
struct PairTally {
    int64_t compared = 0;
    int64_t deciding = 0;
    int64_t inverted = 0;
    double correlationSum = 0.0;
    double offsetSum = 0.0;

    QA_ChannelPairResult result() const
    {
        QA_ChannelPairResult result;
        result.measured = compared > 0;
        result.comparedBlocks = static_cast<int32_t>(std::min<int64_t>(compared, INT32_MAX));
        result.decidingBlocks = static_cast<int32_t>(std::min<int64_t>(deciding, INT32_MAX));
        if (compared > 0) {
            result.meanCorrelation = correlationSum / static_cast<double>(compared);
            result.meanOffset = offsetSum / static_cast<double>(compared);
            result.polarityInverted = 2 * inverted > compared;
        }
        return result;
    }
};

} // namespace

bool QATester::checkAudioPhase()
{
    return checkAudioPhaseResult().passed;
}

QA_ChannelPairResult QATester::checkAudioPhaseResult()
{
    ChannelPairRun run(*this, "QAPhase", &QAListener::PhaseCallback, "Phase Check");
    run.begin();
    const int frameChecks = run.readFrameChecks("PhaseFrameChecks", "100");
    const int threshold = std::max(1, run.readInteger("PhaseSampleOffsetThreshold", "200"));
    // A correlation peak weaker than this is what two unrelated channels
    // show somewhere by chance: no shift is read from it.
    const double significant = std::clamp(run.readReal("PhaseCorrelationThreshold", "0.5"), 0.01, 1.0);
    if (!run.start())
        return {};

    // The second bound counts samples, not blocks, so the frame count rules
    // in practice; a file shorter than its slate leaves nothing to compare.
    const int64_t pairs = std::min<int64_t>(frameChecks, run.totalSamples() - run.slateSamples());
    PairTally tally;
    run.comparePairs(pairs, [&](const KFAudioSample& a, const KFAudioSample& b) {
        const ChannelLikeness level = compareChannels(a, b, 0);
        if (level.silent)
            return;
        const PhasePeak peak = findCorrelationPeak(a, b);
        ++tally.compared;
        tally.correlationSum += level.correlation;
        if (std::abs(peak.correlation) < significant)
            return;
        if (peak.correlation < 0.0)
            ++tally.inverted;
        if (peak.offset != 0) {
            ++tally.deciding;
            tally.offsetSum += std::abs(peak.offset);
        }
    });
    run.finish();

    QA_ChannelPairResult result = tally.result();
    result.passed = result.measured && !result.polarityInverted
        && static_cast<float>(threshold) > static_cast<float>(result.meanOffset);
    return result;
}

bool QATester::checkMono()
{
    return checkMonoResult().passed;
}

QA_ChannelPairResult QATester::checkMonoResult()
{
    ChannelPairRun run(*this, "QAMono", &QAListener::MonoCallback, "Mono Check");
    run.begin();
    const int frameChecks = run.readFrameChecks("MonoFrameChecks", "100");
    const float fraction
        = static_cast<float>(std::clamp(run.readReal("MonoSimilarSampleCountThreshold", "0.01"), 0.01, 1.0));
    const double correlated = std::clamp(run.readReal("MonoCorrelationThreshold", "0.98"), 0.0, 1.0);
    const double residual = std::clamp(run.readReal("MonoResidualThreshold", "0.1"), 0.0, 1.0);
    if (!run.start())
        return {};

    int64_t pairs = frameChecks;
    if (const int32_t blockCount = run.lastSlateBlockCount(); blockCount > 0)
        pairs = std::min(pairs, (run.totalSamples() - run.slateSamples()) / blockCount);
    PairTally tally;
    run.comparePairs(pairs, [&](const KFAudioSample& a, const KFAudioSample& b) {
        const ChannelLikeness level = compareChannels(a, b, 0);
        if (level.silent)
            return;
        ++tally.compared;
        tally.correlationSum += level.correlation;
        // The same signal, allowing a sample of skew either way; channels
        // that hold a constant have no correlation, only their difference.
        bool same = false;
        for (const int offset : {-1, 0, 1}) {
            const ChannelLikeness at = offset == 0 ? level : compareChannels(a, b, offset);
            same = same || (at.difference <= residual && (at.correlation >= correlated || at.correlation == 0.0));
        }
        if (same)
            ++tally.deciding;
        else if (level.correlation <= -correlated && level.sum <= residual)
            ++tally.inverted;
    });
    run.finish();

    QA_ChannelPairResult result = tally.result();
    result.passed = result.measured && !result.polarityInverted
        && fraction > static_cast<float>(tally.deciding) / static_cast<float>(tally.compared);
    return result;
}
