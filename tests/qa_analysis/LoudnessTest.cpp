#include "QAMeasurementSink.h"
#include "TesterRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The loudness test on one generated file with its own settings lines.
class LoudnessRun : public TesterRun {
public:
    LoudnessRun(const std::string& file, const std::string& settings)
        : TesterRun(file, settings)
    {
        result = (*this)([](QATester& tester) { return tester.checkITUR1770Loudness(); });
        tester.reset();
    }

    // The test's own lines, without their time stamps.
    std::vector<std::string> logLines() const { return TesterRun::logLines("QALoudness:"); }

    QA_LoudnessResult result;
};

const double Silence = -std::numeric_limits<double>::infinity();
// A hundred blocks of 1024 frames: about two seconds of 48 kHz sound.
const std::string Measured = "QATesterSlateSeconds=0\nLoudnessFrameChecks=100\n";
// The filter restarts at every block, which moves short blocks' readings by
// a few hundredths of a dB.
constexpr double Tolerance = 0.1;

} // namespace

TEST(LoudnessTest, ReadsTonesAtTheirBS1770Loudness)
{
    // Both channels of a full-scale 997 Hz sine read 0 LKFS, one of them
    // -3 LKFS; the quiet sine is 23 dB down, the 1 kHz sines of the mono
    // layouts 1/8 of full scale (-18.06 dB).
    const std::pair<const char*, double> cases[] = {
        {"sine997_left.wav", -3.01},
        {"sine997_both.wav", 0.0},
        // The second of silence before the tone is skipped.
        {"tone_after_silence.wav", -23.0},
        // Only the first of three pairs counts; the others are far louder.
        {"three_pairs.mkv", -23.0},
        // Every channel of a surround stream with its weight, the LFE left out.
        {"surround51.wav", -23.02},
        {"surround50.wav", -23.02},
        // Streams 0 and 1 are the pair.
        {"streams4.mov", -18.06},
        {"streams8.mov", -18.06},
        // Two mono tracks are the pair; of two stereo programmes the first
        // counts.
        {"streams2.mov", -18.06},
        {"two_programmes.ts", -23.0},
    };
    for (const auto& [file, loudness] : cases) {
        LoudnessRun run(file, Measured);
        EXPECT_TRUE(run.result.measured) << file;
        EXPECT_NEAR(run.result.loudness, loudness, Tolerance) << file;
        EXPECT_THAT(run.listener.calls, IsEmpty()) << file;
    }
}

TEST(LoudnessTest, PassesALoudnessStrictlyInsideTheWindow)
{
    struct Case {
        const char* file;
        const char* thresholds;
        bool within;
    };
    const Case cases[] = {
        // Without thresholds both bounds are 0 and nothing passes.
        {"tone_after_silence.wav", "", false},
        {"tone_after_silence.wav", "LoudnessMinThreshold=-40\nLoudnessMaxThreshold=-10\n", true},
        {"tone_after_silence.wav", "LoudnessMinThreshold=-20\nLoudnessMaxThreshold=-10\n", false},
        {"tone_after_silence.wav", "LoudnessMinThreshold=-40\nLoudnessMaxThreshold=-25\n", false},
        // A full-scale square wave reads above 0 LKFS, and a bound of 5 is 0.
        {"square.wav", "LoudnessMinThreshold=-40\nLoudnessMaxThreshold=5\n", false},
        {"silence.wav", "LoudnessMinThreshold=-1000\n", false},
    };
    for (const Case& c : cases) {
        LoudnessRun run(c.file, Measured + c.thresholds);
        EXPECT_EQ(run.result.withinLimits, c.within) << c.file << " with " << c.thresholds;
    }
    LoudnessRun square("square.wav", Measured);
    EXPECT_GT(square.result.loudness, 0.0);
    EXPECT_LT(square.result.loudness, 5.0);
}

TEST(LoudnessTest, DigitalSilenceHasNoLoudness)
{
    LoudnessRun silence("silence.wav", Measured);
    EXPECT_EQ(silence.result.loudness, Silence);
    EXPECT_FALSE(silence.result.withinLimits);
}

TEST(LoudnessTest, MeasuresAudioShorterThanTheSlateFromItsFirstBlock)
{
    // The default slate of five seconds is longer than the file, so the
    // second of silence is measured too: by default a single silent block,
    // and of a hundred blocks 47 would be silent.
    LoudnessRun oneBlock("tone_after_silence.wav", "");
    EXPECT_EQ(oneBlock.result.loudness, Silence);

    LoudnessRun hundredBlocks("tone_after_silence.wav", "LoudnessFrameChecks=100\n");
    const double toneShare = (100.0 * 1024 - 48000) / (100.0 * 1024);
    EXPECT_NEAR(hundredBlocks.result.loudness, -23.0 + 10.0 * std::log10(toneShare), Tolerance);
}

TEST(LoudnessTest, SkipsTheSlateInSecondsOfEveryChannel)
{
    // A second of a sine at half of full scale (-6.02 LKFS in both channels),
    // then the quiet sine: a one-second slate leaves only the quiet one, in
    // stereo as in a pair of mono streams.
    const std::pair<const char*, double> cases[] = {
        {"loud_then_quiet.wav", -23.0},
        {"loud_then_quiet_mono_pair.mov", -23.0},
    };
    for (const auto& [file, loudness] : cases) {
        LoudnessRun run(file, "QATesterSlateSeconds=1\nLoudnessFrameChecks=20\n");
        EXPECT_NEAR(run.result.loudness, loudness, Tolerance) << file;
    }
}

TEST(LoudnessTest, LogsItsStepsAndWarnsThatOnlyTheFirstPairCounts)
{
#ifdef QA_UPLOADER_BUILD
    const std::string threePairs = "QALoudness: Audio Setup is 3 Streams with 2 Channels";
#else
    const std::string threePairs = "QALoudness: Audio Setup is 3 Streams with 2 Channels each";
#endif
    LoudnessRun pairs("three_pairs.mkv", Measured);
    EXPECT_THAT(pairs.logLines(),
                ElementsAre("QALoudness: Beginning Test.", threePairs,
                            "QALoudness: WARNING 3x2 stream setup detected, only checking stream 1.",
                            "QALoudness: Dumping slate...", "QALoudness: Starting Checks.",
                            "QALoudness: Test Complete"));

    LoudnessRun pair("sine997_both.wav", Measured);
    EXPECT_THAT(pair.logLines(),
                ElementsAre("QALoudness: Beginning Test.", "QALoudness: Audio Setup is 1 Stream with 2 Channels",
                            "QALoudness: Dumping slate...", "QALoudness: Starting Checks.",
                            "QALoudness: Test Complete"));
}

TEST(LoudnessTest, ReportsProgressAfterEachRoundOfBlocks)
{
    LoudnessRun run("sine997_both.wav", "QATesterSlateSeconds=0\nLoudnessFrameChecks=10\n");
    EXPECT_THAT(run.listener.progress, ElementsAre(10, 20, 30, 40, 50, 60, 70, 80, 90));
}

TEST(LoudnessTest, KeepsItsInitialResultForFilesItCannotMeasure)
{
    struct Case {
        const char* file;
        std::vector<std::string> log;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"not_media.mov", {"QALoudness: Beginning Test.", "QALoudness: Failed to load file..."}, {}},
        {"video_only.mov",
         {"QALoudness: Beginning Test.", "QALoudness: No Audio Stream."},
         {"StreamSetupException: QALoudness: No Audio Stream."}},
        {"streams5.mov",
         {"QALoudness: Beginning Test.", "QALoudness: Unsupported stream layout, bailing out."},
         {"StreamSetupException: QALoudness: Unsupported stream setup"}},
    };
    for (const Case& c : cases) {
        LoudnessRun run(c.file, Measured);
        EXPECT_EQ(run.result.loudness, 0.0) << c.file;
        EXPECT_FALSE(run.result.withinLimits) << c.file;
        EXPECT_FALSE(run.result.measured) << c.file;
        EXPECT_EQ(run.logLines(), c.log) << c.file;
        EXPECT_EQ(run.listener.calls, c.calls) << c.file;
    }
}

namespace {

// Keeps what the loudness test hands a measurement sink.
class PairRecorder : public QAMeasurementSink {
public:
    void loudnessPairStarted(int rate) override
    {
        ++starts;
        sampleRate = rate;
    }
    void loudnessPairSamples(const float* frames, size_t count) override
    {
        pairs.insert(pairs.end(), frames, frames + 2 * count);
    }
    void loudnessPairEnded() override { ++ends; }

    int starts = 0;
    int ends = 0;
    int sampleRate = 0;
    std::vector<float> pairs;
};

} // namespace

// The sink hears the whole main pair in order, slate and all, however few
// blocks the test itself measures, from memory as from the file; the test's
// own figure stays what it is without a sink.
TEST(LoudnessTest, HandsTheWholeMainPairToAMeasurementSink)
{
    const std::string file = mediaPath("level_drop.wav");
    const std::string settings = "QATesterSlateSeconds=1\nLoudnessFrameChecks=5\n";
    const std::string bytes = readFile(file);
    const double alone = LoudnessRun(file, settings).result.loudness;
    ASSERT_TRUE(std::isfinite(alone));
    for (const bool fromMemory : {false, true}) {
        SCOPED_TRACE(fromMemory ? "from memory" : "from the file");
        TesterRun run(file, settings);
        PairRecorder recorder;
        run.tester->setMeasurementSink(&recorder);
        if (fromMemory)
            run.tester->setMediaBytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        const QA_LoudnessResult result = run([](QATester& tester) { return tester.checkITUR1770Loudness(); });

        EXPECT_EQ(result.loudness, alone);
        EXPECT_EQ(recorder.starts, 1);
        EXPECT_EQ(recorder.ends, 1);
        EXPECT_EQ(recorder.sampleRate, 48000);
        ASSERT_EQ(recorder.pairs.size(), 2u * 96000);
        EXPECT_FLOAT_EQ(recorder.pairs[0], 0.5f);
        EXPECT_FLOAT_EQ(recorder.pairs[1], 0.5f);
        EXPECT_FLOAT_EQ(recorder.pairs[2 * 96000 - 1], 0.25f);
    }
}
