#include "TesterRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

using PairTest = bool (QATester::*)();

struct TestKind {
    const char* prefix;
    PairTest run;
    const char* pairsKey;
};

const TestKind Phase{"QAPhase", &QATester::checkAudioPhase, "PhaseFrameChecks"};
const TestKind Mono{"QAMono", &QATester::checkMono, "MonoFrameChecks"};

// One of the two tests on a generated file with its own settings lines.
class PairRun : public TesterRun {
public:
    PairRun(const TestKind& kind, const std::string& file, const std::string& settings)
        : TesterRun(file, settings)
        , kind(kind)
    {
        result = (*this)([&kind](QATester& tester) { return (tester.*kind.run)(); });
        tester.reset();
    }

    // The test's own log lines, without their time stamps.
    std::vector<std::string> lines() const { return logLines(kind.prefix); }

    TestKind kind;
    bool result = false;
};

const std::string NoSlate = "QATesterSlateSeconds=0\n";

// The percentages reported while `reached` of `pairs` pairs are gone through.
std::vector<float> progressOf(int pairs, int reached)
{
    std::vector<float> percentages;
    for (int i = 0; i < reached; ++i) {
        const float percent = static_cast<float>(i * 100 / pairs);
        if (percent != (percentages.empty() ? 0.0f : percentages.back()))
            percentages.push_back(percent);
    }
    return percentages;
}

struct VerdictCase {
    const char* file;
    std::string settings;
    bool verdict;
};

void expectVerdicts(const TestKind& kind, const std::vector<VerdictCase>& cases)
{
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(testing::Message() << kind.prefix << " on " << c.file << " with " << c.settings);
        const PairRun run(kind, c.file, c.settings);
        EXPECT_EQ(run.result, c.verdict);
        EXPECT_THAT(run.listener.calls, IsEmpty());
    }
}

} // namespace

TEST(PhaseTest, PassesWhenTheMeanBestOffsetStaysStrictlyBelowTheThreshold)
{
    expectVerdicts(Phase,
                   {
                       // Offsets of 1: neighbouring samples match, or (constant
                       // channels) every offset is as good as the first.
                       {"sine50_both.wav", NoSlate, true},
                       {"streams1.mov", NoSlate, true},
                       {"stereo_s24.mov", NoSlate, true},
                       // The right channel 300 samples late in blocks of 1,024.
                       {"noise_delayed.wav", NoSlate, false},
                       {"noise_delayed.wav", NoSlate + "PhaseSampleOffsetThreshold=300\n", false},
                       {"noise_delayed.wav", NoSlate + "PhaseSampleOffsetThreshold=301\n", true},
                       // The same 1 kHz sine in streams 0 and 1 repeats every 48 samples.
                       {"streams4.mov", NoSlate, true},
                       {"streams4.mov", NoSlate + "PhaseSampleOffsetThreshold=48\n", false},
                       {"streams4.mov", NoSlate + "PhaseSampleOffsetThreshold=49\n", true},
                       {"streams8.mov", NoSlate + "PhaseSampleOffsetThreshold=49\n", true},
                       // The default 5-second slate leaves nothing of a 3-second file.
                       {"sine50_both.wav", "", false},
#ifdef QA_UPLOADER_BUILD
                       {"streams2.mov", NoSlate + "PhaseSampleOffsetThreshold=49\n", true},
                       {"streams2.mov", NoSlate + "PhaseSampleOffsetThreshold=48\n", false},
#endif
                   });
}

TEST(MonoTest, FailsWhenTooManyBlocksHaveChannelsThatMatch)
{
    const std::string fine = NoSlate + "MonoSingleSampleThreshold=0.0001\n";
    expectVerdicts(Mono,
                   {
                       {"noise_identical.wav", NoSlate, false},
                       {"silence.wav", NoSlate, false},
                       {"streams4.mov", NoSlate, false},
                       {"streams1.mov", NoSlate, true},
                       // Within 1 % of full scale, 4 % of two independent
                       // noises' samples match; within 0.01 % almost none.
                       {"noise_independent.wav", NoSlate, false},
                       {"noise_independent.wav", fine, true},
                       // Taken as 0.0001, which identical channels still match.
                       {"noise_identical.wav", NoSlate + "MonoSingleSampleThreshold=0\n", false},
                       {"noise_identical.wav", NoSlate + "MonoSingleSampleThreshold=-1\n", false},
                       // Taken as 0.01; at 0 every block would count as similar.
                       {"noise_independent.wav", fine + "MonoSimilarSampleCountThreshold=0\n", true},
                       // A file shorter than the slate is checked from its start.
                       {"noise_independent.wav", "MonoSingleSampleThreshold=0.0001\n", true},
#ifdef QA_UPLOADER_BUILD
                       {"streams2.mov", NoSlate, false},
#endif
                   });
}

TEST(ChannelPairTests, LogTheSharedStepsAndReportProgressPerPair)
{
    for (const TestKind& kind : {Phase, Mono}) {
        const std::string checks = std::string(kind.pairsKey) + "=10\n";
        const PairRun run(kind, "streams1.mov", NoSlate + checks);
        const std::string p = kind.prefix;
        EXPECT_THAT(run.lines(),
                    ElementsAre(p + ": Beginning Test.", p + ": Audio Setup is 1 Stream with 2 Channels",
                                p + ": Buffering...", p + ": Dumping slate...", p + ": Starting Checks.",
                                p + ": Stopping Test...", p + ": Test Complete."));
        EXPECT_THAT(run.listener.progress, ElementsAreArray(progressOf(10, 10)));
    }
}

TEST(ChannelPairTests, SkipTheSlateInSecondsOfEveryChannel)
{
    // A one-second slate of the two-second layouts: 47 blocks of 1,024
    // samples of each channel, whether the channels come interleaved in one
    // stream or in two. The mono test also stops after (total - slate) / the
    // last slate block's samples per channel pairs, the phase test when the
    // audio ends.
    struct Case {
        const TestKind& kind;
        const char* file;
        int pairs;
        int reached;
    };
    const Case cases[] = {
        {Phase, "streams1.mov", 100, 94 - 47},
        {Mono, "streams1.mov", 48000 / 1024, 48000 / 1024},
        {Phase, "streams4.mov", 100, 94 - 47},
        {Mono, "streams4.mov", 48000 / 1024, 48000 / 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind.prefix << " on " << c.file);
        const PairRun run(c.kind, c.file, "QATesterSlateSeconds=1\n");
        EXPECT_THAT(run.listener.progress, ElementsAreArray(progressOf(c.pairs, c.reached)));
    }
}

TEST(ChannelPairTests, CompareNoBlocksOfUnequalLengthButCountThemForProgress)
{
    for (const TestKind& kind : {Phase, Mono}) {
        SCOPED_TRACE(kind.prefix);
        const std::string checks = std::string(kind.pairsKey) + "=10\n";
        // Settings under which both tests pass these sines when their blocks
        // line up (below); with no pair compared both are false.
        const PairRun run(kind, "streams4_uneven.mov",
                          NoSlate + checks + "MonoSimilarSampleCountThreshold=1\nPhaseSampleOffsetThreshold=1000\n");
        EXPECT_FALSE(run.result);
        EXPECT_THAT(run.listener.progress, ElementsAreArray(progressOf(10, 10)));
    }
    // The same settings pass both tests when the blocks line up.
    EXPECT_TRUE(PairRun(Phase, "streams4.mov", NoSlate + "PhaseSampleOffsetThreshold=1000\n").result);
    EXPECT_TRUE(PairRun(Mono, "streams4.mov", NoSlate + "MonoSimilarSampleCountThreshold=1\n").result);
}

TEST(ChannelPairTests, ReturnFalseForFilesTheyCannotRead)
{
    struct Case {
        const char* file;
        const char* line;
        const char* listenerText;
    };
    const Case cases[] = {
        {"not_media.mov", ": Failed to load file...", nullptr},
        {"/nonexistent/file.wav", ": Failed to load file...", nullptr},
        {"video_only.mov", ": Unsupported stream layout, bailing out.", ": Unsupported stream setup"},
#ifndef QA_UPLOADER_BUILD
        {"streams2.mov", ": Unsupported stream layout, bailing out.", ": Unsupported stream setup"},
#endif
    };
    for (const TestKind& kind : {Phase, Mono}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.prefix << " on " << c.file);
            const PairRun run(kind, c.file, NoSlate);
            const std::string p = kind.prefix;
            EXPECT_FALSE(run.result);
            EXPECT_THAT(run.lines(), ElementsAre(p + ": Beginning Test.", p + c.line));
            if (c.listenerText)
                EXPECT_THAT(run.listener.calls, ElementsAre("StreamSetupException: " + p + c.listenerText));
            else
                EXPECT_THAT(run.listener.calls, IsEmpty());
            EXPECT_THAT(run.listener.progress, IsEmpty());
        }
    }
}
