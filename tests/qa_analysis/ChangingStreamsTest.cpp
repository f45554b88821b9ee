// Inputs as they arrive from the field: spliced transport streams whose
// picture size or audio layout changes midway, files with streams no test
// reads, and elementary streams without a duration.

#include "KFWrap.h"
#include "TesterRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

namespace {

const std::string NoSlate = "QATesterSlateSeconds=0\n";

} // namespace

// Every picture comes with its own size, and its BGR copy too, on either
// side of the splice.
TEST(ChangingStreams, DeliversEachPictureAtItsOwnSize)
{
    for (const auto& [file, first, second] : {std::tuple{"size_shrinks.ts", 320, 160}, {"size_grows.ts", 160, 320}}) {
        SCOPED_TRACE(file);
        KFWrap reader(mediaPath(file));
        reader.discardAudio(true);
        reader.startBuffering();
        std::vector<int> widths;
        for (;;) {
            KFVideoFrameYUV yuv = reader.getVideoStream()->getNextYUVFrame();
            if (!yuv.valid)
                break;
            KFVideoFrameRGB rgb = reader.getVideoStream()->getRGBFromYUV(&yuv);
            ASSERT_TRUE(rgb.valid);
            EXPECT_EQ(rgb.width, yuv.width);
            EXPECT_EQ(rgb.height, yuv.height);
            EXPECT_EQ(yuv.width, yuv.frame->width);
            EXPECT_EQ(yuv.height * 4, yuv.width * 3);
            if (widths.empty() || widths.back() != yuv.width)
                widths.push_back(yuv.width);
            std::free(rgb.data);
            av_frame_free(&yuv.frame);
        }
        reader.stopBuffering();
        EXPECT_THAT(widths, testing::ElementsAre(first, second));
    }
}

// The picture tests go on across the change, and the ones that compare
// consecutive pictures see no cut or tearing in it.
TEST(ChangingStreams, PictureTestsRunAcrossASizeChange)
{
    for (const char* file : {"size_shrinks.ts", "size_grows.ts"}) {
        SCOPED_TRACE(file);
        TesterRun run(file,
                      NoSlate
                          + "ChromaFrameChecks=90\nTearingFrameChecks=90\nTransitionFrameChecks=90\n"
                            "PullDownFrameChecks=90\n");
        const QA_ChromaLevel chroma = run([](QATester& tester) { return tester.checkChroma(); });
        EXPECT_GT(chroma.maxY, chroma.minY);
#ifndef QA_UPLOADER_BUILD
        EXPECT_TRUE(run([](QATester& tester) { return tester.checkTearing(); }));
        EXPECT_EQ(run([](QATester& tester) { return tester.checkVideoTransitions(); }), 0);
        const QA_PullDownResult pulldown = run([](QATester& tester) { return tester.checkFramePullDown(); });
        EXPECT_FALSE(pulldown.confirmed);
#endif
        EXPECT_THAT(run.listener.calls, testing::IsEmpty());
    }
}

// Blocks carry the channel count of their own side of the splice, and
// every sample of both sides arrives.
TEST(ChangingStreams, DeliversAudioBlocksWithTheirOwnChannelCount)
{
    for (const auto& [file, first, second] :
         {std::tuple{"surround_then_stereo.ts", 6, 2}, {"stereo_then_surround.ts", 2, 6}}) {
        SCOPED_TRACE(file);
        KFWrap reader(mediaPath(file));
        reader.discardVideo(true);
        KFAudioStream* audio = reader.getAudioStream(0);
        ASSERT_NE(audio, nullptr);
        reader.startBuffering();
        std::vector<int> layouts;
        int64_t frames = 0;
        for (;;) {
            KFAudioSample block = audio->getNextSample();
            if (block.count == 0)
                break;
            ASSERT_GT(block.channels, 0);
            EXPECT_EQ(block.count % block.channels, 0);
            if (layouts.empty() || layouts.back() != block.channels)
                layouts.push_back(block.channels);
            // The last channel of a block is its own, not a neighbour's.
            KFAudioSample last = audio->getSampleChannel(block, static_cast<uint16_t>(block.channels - 1));
            EXPECT_EQ(last.count, block.count / block.channels);
            KFWrap::freeSample(last);
            frames += block.count / block.channels;
            KFWrap::freeSample(block);
        }
        reader.stopBuffering();
        EXPECT_THAT(layouts, testing::ElementsAre(first, second));
        // Two seconds on each side; AAC's priming trims a little.
        EXPECT_NEAR(static_cast<double>(frames), 4 * 48000, 4096);
    }
}

// The level test measures the stereo side of a 5.1-then-stereo stream into
// the stream's first two entries and leaves no entry written past the
// record.
TEST(ChangingStreams, LevelTestMeasuresBothSidesOfALayoutChange)
{
    TesterRun run("surround_then_stereo.ts", NoSlate + "LevelFrameChecks=1000\n");
    std::unique_ptr<QA_AudioLevels> levels(run([](QATester& tester) { return tester.checkAudioLevels(); }));
    ASSERT_NE(levels, nullptr);
    ASSERT_EQ(levels->count, 6u);
    // The surround side fed every channel the same tone; the stereo side's
    // constants 0.25 and -0.5 lift the first two entries' peaks to theirs.
    // The peaks are the whole file's: the coder's overshoot lifts the centre
    // by 1.5 dB at one place, so the two surrounds are the pair to compare.
    EXPECT_GT(levels->entries[1].maxLevel, levels->entries[2].maxLevel + 3.0f);
    EXPECT_NEAR(levels->entries[4].maxLevel, levels->entries[5].maxLevel, 0.5f);
}

// Streams that no test reads must not stop the reading of the one that is:
// the loudness of stream 0 of three is the loudness of that stream alone,
// its loud end included.
TEST(ChangingStreams, StreamsNobodyReadsDoNotEndATestEarly)
{
    const std::string settings = NoSlate + "LoudnessFrameChecks=1000\n";
    const double alone = TesterRun("loud_late.wav", settings)([](QATester& tester) {
                             return tester.checkITUR1770Loudness();
                         }).loudness;
    TesterRun three("loud_late_three_streams.mkv", settings);
    const double first = three([](QATester& tester) { return tester.checkITUR1770Loudness(); }).loudness;
    ASSERT_TRUE(std::isfinite(alone));
    EXPECT_NEAR(first, alone, 0.05);
}

// Without a container duration the streams are read until they end, and
// nothing is worked out from a duration that is not there.
TEST(ChangingStreams, ReadsStreamsWithoutADurationToTheirEnd)
{
    for (const char* file : {"bars_raw.m2v", "bars_raw.h264"}) {
        SCOPED_TRACE(file);
        {
            KFWrap reader(mediaPath(file));
            ASSERT_NE(reader.getVideoStream(), nullptr);
            EXPECT_LT(reader.getVideoStream()->getDurationSeconds(), 0.0);
        }
        // One second of slate, then more checks than the six-second file
        // has frames: the test checks what there is and no more.
        TesterRun run(file, "QATesterSlateSeconds=1\nChromaFrameChecks=400\n");
        const QA_ChromaLevel chroma = run([](QATester& tester) { return tester.checkChroma(); });
        EXPECT_GT(chroma.maxY, chroma.minY);
        EXPECT_THAT(run.listener.calls, testing::IsEmpty());
        // 125 frames after the slate: the last progress is 124 of 400.
        ASSERT_FALSE(run.listener.progress.empty());
        EXPECT_EQ(run.listener.progress.back(), 31.0f);
    }
}
