#include "TesterRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The level test on one generated file with its own settings lines.
class LevelsRun : public TesterRun {
public:
    LevelsRun(const std::string& file, const std::string& settings)
        : TesterRun(file, settings)
    {
        levels.reset((*this)([](QATester& tester) { return tester.checkAudioLevels(); }));
        tester.reset();
    }

    // The test's own lines, without their time stamps.
    std::vector<std::string> logLines() const { return TesterRun::logLines("QALevels:"); }

    const QA_ChannelLevel& entry(uint32_t index) const { return levels->entries[index]; }

    std::unique_ptr<QA_AudioLevels> levels;
};

const char* const NoSlate = "QATesterSlateSeconds=0\n";

// The level of a 16-bit magnitude: dB below the format's dynamic range.
float levelOf16Bit(float magnitude)
{
    return 20.0f * std::log10(magnitude) - 98.090599f;
}

} // namespace

TEST(LevelsTest, MeasuresEveryChannelBelowTheFormatsDynamicRange)
{
    LevelsRun square("square.wav", NoSlate);
    ASSERT_TRUE(square.levels);
    ASSERT_EQ(square.levels->count, 2u);
    EXPECT_EQ(square.levels->setup, QA_1_STEREO_STREAM);
    for (uint32_t c = 0; c < 2; ++c) {
        const QA_ChannelLevel& entry = square.entry(c);
        EXPECT_EQ(entry.stream, 0);
        EXPECT_EQ(entry.channel, static_cast<int32_t>(c));
        EXPECT_FLOAT_EQ(entry.dynamicRange, 98.090599f);
        // Full scale is 32768 below and 32767 above.
        EXPECT_NEAR(entry.maxLevel, -7.78, 0.005);
        EXPECT_NEAR(entry.minLevel, -7.78, 0.005);
        EXPECT_LT(entry.minLevel, entry.maxLevel);
        EXPECT_TRUE(entry.withinLimits);
    }
    EXPECT_THAT(square.logLines(),
                ElementsAre("QALevels: Beginning Test.", "QALevels: Buffering...", "QALevels: Dumping slate...",
                            "QALevels: Initializing levels data...", "QALevels: Starting Checks.",
                            "QALevels: Stopping Test...", "QALevels: Test Complete."));
    EXPECT_THAT(square.listener.calls, IsEmpty());
}

TEST(LevelsTest, EachStreamKeepsItsOwnEntriesWhateverItsChannels)
{
    // Entries are stream x (stream 0's channels) + channel: a mono stream
    // after a stereo one measures into its own first entry.
    LevelsRun mixed("stereo_then_mono.mov", NoSlate);
    LevelsRun stereo("streams1.mov", NoSlate);
    LevelsRun mono("streams2.mov", NoSlate);
    ASSERT_TRUE(mixed.levels);
    ASSERT_TRUE(stereo.levels);
    ASSERT_TRUE(mono.levels);
    ASSERT_EQ(mixed.levels->count, 4u);
    EXPECT_FLOAT_EQ(mixed.entry(0).maxLevel, stereo.entry(0).maxLevel);
    EXPECT_FLOAT_EQ(mixed.entry(1).maxLevel, stereo.entry(1).maxLevel);
    EXPECT_FLOAT_EQ(mixed.entry(2).maxLevel, mono.entry(0).maxLevel);
    // The mono stream has no second channel to measure.
    EXPECT_FLOAT_EQ(mixed.entry(3).maxLevel, QA_ChannelLevel().maxLevel);
}

TEST(LevelsTest, PassesALoudestLevelStrictlyInsideTheWindow)
{
    // The square wave peaks at -7.78 dB.
    const std::pair<const char*, bool> cases[] = {
        {"", true},
        {"LevelPeakThreshold=6\n", true}, // taken as 0
        {"LevelPeakThreshold=-7\n", true},
        {"LevelPeakThreshold=-10\n", false},
        {"LevelLowThreshold=-5\n", false},
        {"LevelLowThreshold=-200\n", true},
    };
    for (const auto& [settings, within] : cases) {
        LevelsRun square("square.wav", std::string(NoSlate) + settings);
        ASSERT_TRUE(square.levels) << settings;
        EXPECT_EQ(square.entry(0).withinLimits, within) << settings;
        EXPECT_EQ(square.entry(1).withinLimits, within) << settings;
    }
}

TEST(LevelsTest, ListsTheChannelsStreamByStream)
{
    LevelsRun pairs("three_pairs.mkv", NoSlate);
    ASSERT_TRUE(pairs.levels);
    ASSERT_EQ(pairs.levels->count, 6u);
    EXPECT_EQ(pairs.levels->setup, QA_3_STEREO_STREAMS);
    // Stream 0 holds a sine peaking at 2320; streams 1 and 2 hold the
    // constants 0.5|-0.25 and 0.125|-1.
    const float maxima[] = {levelOf16Bit(2320), levelOf16Bit(2320), levelOf16Bit(16384),
                            levelOf16Bit(8192), levelOf16Bit(4096), levelOf16Bit(32768)};
    for (uint32_t e = 0; e < 6; ++e) {
        SCOPED_TRACE(testing::Message() << "entry " << e);
        EXPECT_EQ(pairs.entry(e).stream, static_cast<int32_t>(e / 2));
        EXPECT_EQ(pairs.entry(e).channel, static_cast<int32_t>(e % 2));
        EXPECT_NEAR(pairs.entry(e).maxLevel, maxima[e], e < 2 ? 0.02 : 1e-4);
        EXPECT_TRUE(pairs.entry(e).withinLimits);
    }
    EXPECT_FLOAT_EQ(pairs.entry(5).minLevel, levelOf16Bit(32768));
}

TEST(LevelsTest, MeasuresALayoutTheOtherSoundTestsReject)
{
    LevelsRun five("streams5.mov", NoSlate);
    ASSERT_TRUE(five.levels);
    EXPECT_EQ(five.levels->setup, QA_UNSUPPORTED);
    ASSERT_EQ(five.levels->count, 5u);
    EXPECT_NEAR(five.entry(4).maxLevel, levelOf16Bit(4096), 0.01);

    LevelsRun two("streams2.mov", NoSlate);
    ASSERT_TRUE(two.levels);
    EXPECT_EQ(two.levels->setup, QA_2_MONO_STREAMS);
    // Two mono streams of a 1 kHz sine at 1/8 of full scale, whose peaks
    // fall on samples (4095 once rounded).
    ASSERT_EQ(two.levels->count, 2u);
    for (uint32_t s = 0; s < 2; ++s) {
        EXPECT_EQ(two.entry(s).stream, static_cast<int32_t>(s));
        EXPECT_EQ(two.entry(s).channel, 0);
        EXPECT_NEAR(two.entry(s).maxLevel, levelOf16Bit(4096), 0.01);
        EXPECT_TRUE(two.entry(s).withinLimits);
    }
    EXPECT_THAT(two.listener.calls, IsEmpty());
}

TEST(LevelsTest, FailsASilentChannel)
{
    LevelsRun left("sine997_left.wav", NoSlate);
    ASSERT_TRUE(left.levels);
    EXPECT_TRUE(left.entry(0).withinLimits);
    EXPECT_EQ(left.entry(1).maxLevel, 0.0f);
    EXPECT_EQ(left.entry(1).minLevel, 0.0f);
    EXPECT_FALSE(left.entry(1).withinLimits);

    // A peak bound above 0 would pass the silent channel's level of 0.
    LevelsRun raisedPeak("sine997_left.wav", std::string(NoSlate) + "LevelPeakThreshold=6\n");
    ASSERT_TRUE(raisedPeak.levels);
    EXPECT_FALSE(raisedPeak.entry(1).withinLimits);
}

TEST(LevelsTest, KeepsTheExtremesOfEveryBlockMeasured)
{
    // The level drops from 0.5 to 0.25 after one second, about 47 blocks in;
    // the file ends before a hundred blocks. A -1 dBFS burst of a tenth of a
    // second in a -40 dBFS tone must read as the peak, however quiet the
    // blocks after it.
    const float burst = levelOf16Bit(32768.0f * std::pow(10.0f, -1.0f / 20.0f));
    const struct {
        const char* file;
        const char* settings;
        float maxLevel;
        float minLevel;
        float tolerance;
    } cases[] = {
        {"level_drop.wav", "LevelFrameChecks=10\n", levelOf16Bit(16384), levelOf16Bit(16384), 1e-4f},
        {"level_drop.wav", "LevelFrameChecks=100\n", levelOf16Bit(16384), levelOf16Bit(8192), 1e-4f},
        {"burst_in_quiet.wav", "", burst, levelOf16Bit(1), 0.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.settings);
        LevelsRun run(c.file, std::string(NoSlate) + c.settings);
        ASSERT_TRUE(run.levels);
        for (uint32_t e = 0; e < 2; ++e) {
            EXPECT_NEAR(run.entry(e).maxLevel, c.maxLevel, c.tolerance);
            EXPECT_NEAR(run.entry(e).minLevel, c.minLevel, c.tolerance);
            EXPECT_TRUE(run.entry(e).withinLimits);
        }
    }
}

TEST(LevelsTest, SkipsTheSlateInSecondsOfEveryChannel)
{
    // A second of silence before the tone: the first five blocks are silent.
    LevelsRun noSlate("tone_after_silence.wav", "QATesterSlateSeconds=0\nLevelFrameChecks=5\n");
    ASSERT_TRUE(noSlate.levels);
    EXPECT_EQ(noSlate.entry(0).maxLevel, 0.0f);
    EXPECT_FALSE(noSlate.entry(0).withinLimits);

    // A one-second slate skips the second of silence in both channels.
    LevelsRun slate("tone_after_silence.wav", "QATesterSlateSeconds=1\nLevelFrameChecks=5\n");
    ASSERT_TRUE(slate.levels);
    for (uint32_t e = 0; e < 2; ++e) {
        EXPECT_NEAR(slate.entry(e).maxLevel, levelOf16Bit(2320), 0.02);
        EXPECT_TRUE(slate.entry(e).withinLimits);
    }

    // Audio shorter than the slate leaves no block to measure.
    LevelsRun shortAudio("square.wav", "QATesterSlateSeconds=5\n");
    ASSERT_TRUE(shortAudio.levels);
    EXPECT_EQ(shortAudio.entry(0).maxLevel, 0.0f);
    EXPECT_FALSE(shortAudio.entry(0).withinLimits);
    EXPECT_THAT(shortAudio.listener.progress, IsEmpty());
}

TEST(LevelsTest, ReportsProgressAfterEachRoundOfBlocks)
{
    LevelsRun square("square.wav", "QATesterSlateSeconds=0\nLevelFrameChecks=10\n");
    EXPECT_THAT(square.listener.progress, ElementsAre(10, 20, 30, 40, 50, 60, 70, 80, 90));
}

TEST(LevelsTest, GivesNoRecordForAFileWithoutSound)
{
    LevelsRun unreadable("not_media.mov", NoSlate);
    EXPECT_FALSE(unreadable.levels);
    EXPECT_THAT(unreadable.logLines(), ElementsAre("QALevels: Beginning Test.", "QALevels: Failed to load file..."));
    EXPECT_THAT(unreadable.listener.calls, IsEmpty());

    LevelsRun silentFilm("video_only.mov", NoSlate);
    EXPECT_FALSE(silentFilm.levels);
    EXPECT_THAT(silentFilm.logLines(),
                ElementsAre("QALevels: Beginning Test.", "QALevels: Buffering...", "QALevels: No Audio Stream."));
    EXPECT_THAT(silentFilm.listener.calls, ElementsAre("StreamSetupException: QALevels: No Audio Stream."));
}
