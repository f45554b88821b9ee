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

TEST(PhaseTest, PassesWhenTheMeanShiftStaysStrictlyBelowTheThreshold)
{
    expectVerdicts(Phase,
                   {
                       {"sine50_both.wav", NoSlate, true},
                       // Constant channels do not correlate at any shift.
                       {"streams1.mov", NoSlate, true},
                       {"stereo_s24.mov", NoSlate, true},
                       // The right channel 300 samples late in blocks of 1,024.
                       {"noise_delayed.wav", NoSlate, false},
                       {"noise_delayed.wav", NoSlate + "PhaseSampleOffsetThreshold=300\n", false},
                       {"noise_delayed.wav", NoSlate + "PhaseSampleOffsetThreshold=301\n", true},
                       // The same 1 kHz sine in streams 0 and 1: a period away
                       // correlates as well as no shift, which wins the tie.
                       {"streams4.mov", NoSlate + "PhaseSampleOffsetThreshold=1\n", true},
                       {"streams8.mov", NoSlate + "PhaseSampleOffsetThreshold=1\n", true},
                       // The default 5-second slate leaves nothing of a 3-second file.
                       {"sine50_both.wav", "", false},
                       // Two mono tracks are the pair.
                       {"streams2.mov", NoSlate + "PhaseSampleOffsetThreshold=1\n", true},
                   });
}

TEST(MonoTest, FailsWhenTooManyBlocksHoldTheSameSignalInBothChannels)
{
    expectVerdicts(Mono,
                   {
                       {"noise_identical.wav", NoSlate, false},
                       {"silence.wav", NoSlate, false},
                       {"streams4.mov", NoSlate, false},
                       {"streams1.mov", NoSlate, true},
                       // A file shorter than the slate is checked from its start.
                       {"noise_identical.wav", "", false},
                       // Taken as 0.01; at 0 no block could be too many.
                       {"noise_identical.wav", NoSlate + "MonoSimilarSampleCountThreshold=0\n", false},
                       // Half a dB apart is still the same signal; a correlation
                       // bound above 1 is taken as 1, which rounding may miss.
                       {"noise_identical.wav", NoSlate + "MonoResidualThreshold=0\n", false},
                       {"streams2.mov", NoSlate, false},
                   });
}

// The cases the two tests are for, with the shipped settings: what each says
// of a programme, and which of them name a polarity inversion.
TEST(ChannelPairTests, TellStereoFromMonoShiftedAndInvertedChannels)
{
    struct Case {
        const char* file;
        bool stereo;
        bool inPhase;
        bool inverted;
    };
    const Case cases[] = {
        {"noise_identical.wav", false, true, false}, {"noise_independent.wav", true, true, false},
        {"pink_independent.wav", true, true, false}, {"white_full_independent.wav", true, true, false},
        {"wide_stereo.wav", true, true, false},      {"noise_delayed.wav", true, false, false},
        {"noise_inverted.wav", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TesterRun run(c.file, NoSlate);
        const QA_ChannelPairResult mono = run([](QATester& tester) { return tester.checkMonoResult(); });
        const QA_ChannelPairResult phase = run([](QATester& tester) { return tester.checkAudioPhaseResult(); });
        EXPECT_TRUE(mono.measured);
        EXPECT_TRUE(phase.measured);
        EXPECT_EQ(mono.passed, c.stereo);
        EXPECT_EQ(phase.passed, c.inPhase);
        EXPECT_EQ(mono.polarityInverted, c.inverted);
        EXPECT_EQ(phase.polarityInverted, c.inverted);
        EXPECT_GT(mono.comparedBlocks, 0);
        EXPECT_EQ(mono.comparedBlocks, phase.comparedBlocks);
    }
    // Independent channels show no shift at all: a chance peak of two low
    // noises is not a significant one.
    for (const char* file :
         {"noise_independent.wav", "pink_independent.wav", "white_full_independent.wav", "wide_stereo.wav"}) {
        TesterRun run(file, NoSlate);
        const QA_ChannelPairResult phase = run([](QATester& tester) { return tester.checkAudioPhaseResult(); });
        EXPECT_EQ(phase.decidingBlocks, 0) << file;
    }
    // The delayed noise's every block peaks 300 samples late.
    TesterRun delayed("noise_delayed.wav", NoSlate);
    const QA_ChannelPairResult phase = delayed([](QATester& tester) { return tester.checkAudioPhaseResult(); });
    EXPECT_DOUBLE_EQ(phase.meanOffset, 300.0);
    EXPECT_EQ(phase.decidingBlocks, phase.comparedBlocks);
}

TEST(ChannelPairTests, GiveNoVerdictWithoutSoundToCompare)
{
    for (const char* file : {"silence.wav", "video_only.mov", "not_media.mov"}) {
        SCOPED_TRACE(file);
        TesterRun run(file, NoSlate);
        const QA_ChannelPairResult mono = run([](QATester& tester) { return tester.checkMonoResult(); });
        const QA_ChannelPairResult phase = run([](QATester& tester) { return tester.checkAudioPhaseResult(); });
        EXPECT_FALSE(mono.measured);
        EXPECT_FALSE(mono.passed);
        EXPECT_FALSE(phase.measured);
        EXPECT_FALSE(phase.passed);
    }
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
        const PairRun run(kind, "streams4_uneven.mov", NoSlate + checks);
        EXPECT_FALSE(run.result);
        EXPECT_THAT(run.listener.progress, ElementsAreArray(progressOf(10, 10)));
    }
    // No pair compared, where the same sines are compared when their blocks
    // line up.
    const auto compared = [](const char* file, auto test) {
        TesterRun run(file, NoSlate);
        return run(test).comparedBlocks;
    };
    const auto mono = [](QATester& tester) { return tester.checkMonoResult(); };
    const auto phase = [](QATester& tester) { return tester.checkAudioPhaseResult(); };
    EXPECT_EQ(compared("streams4_uneven.mov", mono), 0);
    EXPECT_EQ(compared("streams4_uneven.mov", phase), 0);
    EXPECT_GT(compared("streams4.mov", mono), 0);
    EXPECT_GT(compared("streams4.mov", phase), 0);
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
        {"streams5.mov", ": Unsupported stream layout, bailing out.", ": Unsupported stream setup"},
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
