#include "FrameFields.h"
#include "QAMeasurementSink.h"
#include "TesterRun.h"
#include "YUVHelper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A tester on one generated file with its own settings lines.
class PictureTest : public TesterRun {
public:
    using TesterRun::TesterRun;
};

// The closing line break matters: tests append further settings straight after this one.
const char* const NoSlate = "QATesterSlateSeconds=0\n";

} // namespace

TEST(ChromaTest, JudgesTheExtremesAgainstItsBounds)
{
    PictureTest grey("grey126.mkv", NoSlate);
    const QA_ChromaLevel level = grey.tester->checkChroma();
    EXPECT_TRUE(level.withinLimits);
    EXPECT_EQ(level.maxR, 128);
    EXPECT_EQ(level.minB, 128);
    EXPECT_EQ(level.maxY, 126);
    EXPECT_EQ(level.minY, 126);
    EXPECT_THAT(grey.logLines(), Contains("QAChroma: Test Complete."));

    PictureTest lumaBound("grey126.mkv", std::string(NoSlate) + "ChromaYMax=126\n");
    EXPECT_FALSE(lumaBound.tester->checkChroma().withinLimits);

    // Colour bars hold studio black, whose R, G and B of 0 fail the default bounds.
    PictureTest bars("bars_stereo.mov", NoSlate);
    const QA_ChromaLevel barsLevel = bars.tester->checkChroma();
    EXPECT_FALSE(barsLevel.withinLimits);
    EXPECT_LE(barsLevel.minR, 0);

    // Packed 4:2:2 bars are read converted to planar: the same extremes.
    const std::string fewChecks = std::string(NoSlate) + "ChromaFrameChecks=5\n";
    PictureTest packed("packed422.mkv", fewChecks);
    const QA_ChromaLevel packedLevel = packed.tester->checkChroma();
    PictureTest planar("yuv422p.mkv", fewChecks);
    const QA_ChromaLevel planarLevel = planar.tester->checkChroma();
    EXPECT_NE(packedLevel.maxY, QA_ChromaLevel().maxY);
    EXPECT_EQ(packedLevel.maxY, planarLevel.maxY);
    EXPECT_EQ(packedLevel.minY, planarLevel.minY);
    EXPECT_EQ(packedLevel.minR, planarLevel.minR);
    EXPECT_EQ(packedLevel.maxB, planarLevel.maxB);
    EXPECT_THAT(packed.listener.calls, IsEmpty());

    // A song's cover picture is no video to judge.
    PictureTest song("cover_art.mp3", NoSlate);
    EXPECT_FALSE(song.tester->checkChroma().withinLimits);
    EXPECT_THAT(song.listener.calls, ElementsAre("StreamSetupException: QAChroma: No video stream"));
}

namespace {

// Keeps what the chroma test lends a measurement sink, with the extremes of
// the samples and of their BT.601 conversion read from the planes as the
// record describes them.
class PictureRecorder : public QAMeasurementSink {
public:
    void chromaPictureChecked(const QAPicture& picture) override
    {
        pictures.push_back(picture);
        const bool halfWidth = picture.layout != QA_PICTURE_YUV444;
        const bool halfHeight = picture.layout == QA_PICTURE_YUV420;
        const bool tenBit = picture.layout == QA_PICTURE_YUV422_10;
        if (picture.layout == QA_PICTURE_OTHER)
            return;
        const auto sample = [&](int plane, int x, int y) {
            const uint8_t* row = picture.planes[plane] + static_cast<ptrdiff_t>(y) * picture.strides[plane];
            if (!tenBit)
                return static_cast<int32_t>(row[x]);
            return static_cast<int32_t>((row[2 * x] | row[2 * x + 1] << 8) >> 2);
        };
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const int32_t luma = sample(0, x, y);
                const int chromaX = halfWidth ? x / 2 : x;
                const int chromaY = halfHeight ? y / 2 : y;
                const QA_RGB rgb = bt601ToRGB(luma, sample(1, chromaX, chromaY), sample(2, chromaX, chromaY));
                extremes.maxY = std::max(extremes.maxY, luma);
                extremes.minY = std::min(extremes.minY, luma);
                extremes.maxR = std::max(extremes.maxR, rgb.r);
                extremes.minR = std::min(extremes.minR, rgb.r);
                extremes.maxG = std::max(extremes.maxG, rgb.g);
                extremes.minG = std::min(extremes.minG, rgb.g);
                extremes.maxB = std::max(extremes.maxB, rgb.b);
                extremes.minB = std::min(extremes.minB, rgb.b);
            }
        }
    }

    std::vector<QAPicture> pictures;
    QA_ChromaLevel extremes;
};

} // namespace

// The sink sees each picture the chroma test checked, in order, described
// well enough to find in its planes the very extremes the test found.
TEST(ChromaTest, LendsEveryCheckedPictureToAMeasurementSink)
{
    const std::pair<const char*, QA_PictureLayout> cases[] = {
        {"yuv420p.mkv", QA_PICTURE_YUV420},
        {"yuv422p.mkv", QA_PICTURE_YUV422},
        {"yuv444p.mkv", QA_PICTURE_YUV444},
#ifdef QA_UPLOADER_BUILD
        // Only the uploader's build reads 10-bit pictures.
        {"yuv422p10le.mkv", QA_PICTURE_YUV422_10},
#endif
    };
    for (const auto& [file, layout] : cases) {
        SCOPED_TRACE(file);
        PictureTest run(file, std::string(NoSlate) + "ChromaFrameChecks=10\n");
        PictureRecorder recorder;
        run.tester->setMeasurementSink(&recorder);
        const QA_ChromaLevel level = run([](QATester& tester) { return tester.checkChroma(); });

        ASSERT_EQ(recorder.pictures.size(), 10u);
        for (size_t k = 0; k < recorder.pictures.size(); ++k) {
            const QAPicture& picture = recorder.pictures[k];
            EXPECT_EQ(picture.layout, layout);
            EXPECT_EQ(picture.width, 160);
            EXPECT_EQ(picture.height, 120);
            EXPECT_DOUBLE_EQ(picture.pts, static_cast<double>(k) / 25.0);
        }
        EXPECT_EQ(recorder.extremes.maxY, level.maxY);
        EXPECT_EQ(recorder.extremes.minY, level.minY);
        EXPECT_EQ(recorder.extremes.maxR, level.maxR);
        EXPECT_EQ(recorder.extremes.minR, level.minR);
        EXPECT_EQ(recorder.extremes.maxG, level.maxG);
        EXPECT_EQ(recorder.extremes.minG, level.minG);
        EXPECT_EQ(recorder.extremes.maxB, level.maxB);
        EXPECT_EQ(recorder.extremes.minB, level.minB);
    }
}

// The sink learns the matrix the chroma test converted each picture with.
TEST(ChromaTest, TellsTheSinkThePicturesMatrix)
{
    const std::pair<const char*, bool> cases[] = {
        {"colour_hd_untagged.mkv", true},
        {"colour_hd_bt601.mkv", false},
        {"colour_sd_untagged.mkv", false},
    };
    for (const auto& [file, bt709] : cases) {
        SCOPED_TRACE(file);
        PictureTest run(file, std::string(NoSlate) + "ChromaFrameChecks=3\n");
        PictureRecorder recorder;
        run.tester->setMeasurementSink(&recorder);
        run([](QATester& tester) { return tester.checkChroma(); });
        ASSERT_EQ(recorder.pictures.size(), 3u);
        for (const QAPicture& picture : recorder.pictures)
            EXPECT_EQ(picture.bt709, bt709);
    }
}

TEST(FieldDominanceTest, ReadsTheFieldOrderFromTheDecoder)
{
    // Frame type and field order are compared as a pair. A progressive file has no first field, so
    // its order stays unknown, and a file without video leaves both unknown.
    const std::pair<const char*, QA_FieldDominance> cases[] = {
        {"bars_stereo.mov", {QA_FRAME_PROGRESSIVE, QA_FIELD_UNKNOWN}},
        {"interlaced_tff.mov", {QA_FRAME_INTERLACED, QA_FIELD_UPPER_FIRST}},
        {"interlaced_bff.mov", {QA_FRAME_INTERLACED, QA_FIELD_LOWER_FIRST}},
        {"audio_only.wav", {QA_FRAME_UNKNOWN, QA_FIELD_UNKNOWN}},
    };
    for (const auto& [file, expected] : cases) {
        PictureTest test(file, NoSlate);
        EXPECT_EQ(test.tester->checkFieldDominance(), expected) << file;
    }
    PictureTest logged("interlaced_tff.mov", NoSlate);
    logged.tester->checkFieldDominance();
    // The tester writes ten header lines first, so index 10 is the first line of the test itself.
    // Reading it with at() makes a shorter log throw instead of reading past the end.
    EXPECT_EQ(logged.logLines().at(10), "QAFieldDominance: Starting Test...");
}

TEST(FieldDominanceTest, TakesTheFieldOrderFromTheFlagsThenTheStreamThenThePicture)
{
    struct Case {
        const char* file;
        QA_FieldType field;
        QA_FieldOrderSource source;
    };
    const Case cases[] = {
        {"interlaced_tff.mov", QA_FIELD_UPPER_FIRST, QA_FIELD_ORDER_FROM_FRAME_FLAGS},
        // The container declares the lower field first.
        {"interlaced_bff.mov", QA_FIELD_LOWER_FIRST, QA_FIELD_ORDER_FROM_STREAM},
        // x264 upper field first: the decoder leaves the flag clear.
        {"h264_tff.mp4", QA_FIELD_UPPER_FIRST, QA_FIELD_ORDER_FROM_STREAM},
        {"h264_tff_undeclared.mkv", QA_FIELD_UPPER_FIRST, QA_FIELD_ORDER_FROM_PICTURE},
        {"h264_bff_undeclared.mkv", QA_FIELD_LOWER_FIRST, QA_FIELD_ORDER_FROM_PICTURE},
        {"bars_stereo.mov", QA_FIELD_UNKNOWN, QA_FIELD_ORDER_UNDECIDED},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        PictureTest run(test.file, NoSlate);
        QA_FieldOrderSource source = QA_FIELD_ORDER_FROM_PICTURE;
        const QA_FieldDominance dominance = run.tester->checkFieldDominance(&source);
        EXPECT_EQ(dominance.first, test.field == QA_FIELD_UNKNOWN ? QA_FRAME_PROGRESSIVE : QA_FRAME_INTERLACED);
        EXPECT_EQ(dominance.second, test.field);
        EXPECT_EQ(source, test.source);
    }
}

TEST(FieldOrderVotesTest, TellsTheEarlierFieldOfMovingPictures)
{
    // A bright bar moving down two rows a field: woven upper first, lower
    // first, and not moving at all.
    const auto picture = [](int frame, bool upperFirst, bool moving) {
        cv::Mat grey(48, 32, CV_8UC1, cv::Scalar(16));
        for (int row = 0; row < grey.rows; ++row) {
            const bool upperRow = row % 2 == 0;
            const int moment = moving ? 2 * frame + (upperRow == upperFirst ? 0 : 1) : 0;
            const int top = (2 * moment) % 40;
            if (row >= top && row < top + 8)
                grey.row(row).setTo(235);
        }
        return grey;
    };
    const std::pair<std::pair<bool, bool>, QA_FieldType> cases[] = {
        {{true, true}, QA_FIELD_UPPER_FIRST},
        {{false, true}, QA_FIELD_LOWER_FIRST},
        {{true, false}, QA_FIELD_UNKNOWN},
    };
    for (const auto& [shape, expected] : cases) {
        FieldOrderVotes votes;
        for (int frame = 0; frame < 8; ++frame)
            votes.add(picture(frame, shape.first, shape.second));
        EXPECT_EQ(votes.order(), expected) << shape.first << shape.second;
    }
}

TEST(DropFrameTest, IsNotChecked)
{
    PictureTest test("bars_stereo.mov", NoSlate);
    EXPECT_FALSE(test.tester->checkDropNoDrop());
}

#ifndef QA_UPLOADER_BUILD

TEST(GamutTest, PassesMidGreyAndFailsStudioBlack)
{
    PictureTest grey("grey126.mkv", NoSlate);
    const QA_GamutLevel level = grey.tester->checkGamut();
    EXPECT_TRUE(level.withinLimits);
    // The grey clip is neutral, so green comes out at the same 128 that the chroma test finds for
    // red and blue.
    EXPECT_EQ(level.minG, 128);
    EXPECT_EQ(level.maxG, 128);

    PictureTest bars("bars_stereo.mov", NoSlate);
    EXPECT_FALSE(bars.tester->checkGamut().withinLimits);
}

TEST(GamutTest, ConvertsWithThePicturesOwnMatrix)
{
    // One colour throughout: the extremes are its RGB values by the matrix
    // the picture calls for.
    YUVPixel pixel;
    pixel.y = 60;
    pixel.u = 116;
    pixel.v = 196;
    pixel.valid = true;
    const RGBTriple bt709 = YUVHelper::YUVtoRGB709(pixel);
    const RGBTriple bt601 = YUVHelper::YUVtoRGB601(pixel);
    ASSERT_NE(bt709.g, bt601.g);
    struct Case {
        const char* file;
        RGBTriple expected;
        bool legal;
    };
    const Case cases[] = {
        {"colour_hd_untagged.mkv", bt709, true},
        {"colour_hd_bt601.mkv", bt601, false},
        {"colour_sd_untagged.mkv", bt601, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        const std::string settings = std::string(NoSlate) + "GamutFrameChecks=5\nChromaFrameChecks=5\n";
        PictureTest gamut(test.file, settings);
        const QA_GamutLevel level = gamut.tester->checkGamut();
        EXPECT_EQ(level.maxR, test.expected.r);
        EXPECT_EQ(level.minG, test.expected.g);
        EXPECT_EQ(level.maxB, test.expected.b);
        EXPECT_EQ(level.withinLimits, test.legal);
        PictureTest chroma(test.file, settings);
        EXPECT_EQ(chroma.tester->checkChroma().minG, test.expected.g);
    }
}

TEST(GamutTest, ChecksEveryLayoutTheDecoderGives)
{
    // Mid grey, which converts to 128 in R, G and B, stored in other
    // layouts: converted to 8-bit planar, it reads as grey126.mkv does;
    // lossy ProRes and the round trip through RGB within a step.
    YUVPixel grey;
    grey.y = 126;
    grey.u = 128;
    grey.v = 128;
    grey.valid = true;
    const int expected = YUVHelper::YUVtoRGB601(grey).g;
    const std::pair<const char*, int> cases[] = {
        {"grey_yuv420p10le.mkv", 0}, {"grey_yuv444p12le.mkv", 0}, {"grey_yuyv422.mkv", 0},
        {"grey_prores_hq.mov", 1},   {"grey_gbrp.mkv", 1},
    };
    for (const auto& [file, step] : cases) {
        SCOPED_TRACE(file);
        PictureTest gamut(file, NoSlate);
        const QA_GamutLevel level = gamut.tester->checkGamut();
        EXPECT_TRUE(level.withinLimits);
        EXPECT_NEAR(level.maxR, expected, step);
        EXPECT_NEAR(level.minG, expected, step);
        EXPECT_NEAR(level.maxB, expected, step);
        EXPECT_THAT(gamut.listener.calls, IsEmpty());
        PictureTest chroma(file, NoSlate);
        const QA_ChromaLevel luma = chroma.tester->checkChroma();
        EXPECT_NEAR(luma.maxY, grey.y, step);
        EXPECT_NEAR(luma.minY, grey.y, step);
    }
}

TEST(FrameRateTest, AveragesTheRunningEstimates)
{
    // Frames since the first over the time since the first: a clean 25 fps
    // file measures 25 whatever the time its first frame is stamped with.
    for (const char* clip : {"bars_stereo.mov", "bars_late_start.mkv"}) {
        SCOPED_TRACE(clip);
        // At 25 fps the clip's 150 pictures less one second leave 125, so the 100 checks asked for
        // are not cut down.
        PictureTest bars(clip, "FrameRateFrameChecks=100\n");
        const QA_FrameRateResult rate = bars.tester->checkFrameRate();
        EXPECT_FLOAT_EQ(rate.declaredFps, 25.0f);
        EXPECT_FLOAT_EQ(rate.measuredFps, 25.0f);
        EXPECT_TRUE(rate.matches);
    }

    // One second leaves 25 - 25 = 0 frames to check.
    PictureTest short_("yuv420p.mkv", "");
    const QA_FrameRateResult none = short_.tester->checkFrameRate();
    // Nothing was measured, so the rate stays 0 and must not be reported as a match.
    EXPECT_EQ(none.measuredFps, 0.0f);
    EXPECT_FALSE(none.matches);
}

TEST(PullDownTest, TellsAPulldownCadenceFromFilm)
{
    PictureTest pulldown("pulldown_2997.mkv", std::string(NoSlate) + "PullDownFrameChecks=50\n");
    const QA_PullDownResult cadence = pulldown.tester->checkFramePullDown();
    // Pulldown shows film pictures for two and three fields in turn: four of them fill 2 + 3 + 2 +
    // 3 = 10 fields, or five video frames. That is how 23.98 fps film becomes 29.97 fps video.
    EXPECT_EQ(cadence.cadenceFirst, 2);
    EXPECT_EQ(cadence.cadenceSecond, 3);
    EXPECT_FLOAT_EQ(cadence.ratio, 1.0f);
    EXPECT_TRUE(cadence.confirmed);

    PictureTest film("film_2398.mkv", std::string(NoSlate) + "PullDownFrameChecks=50\n");
    const QA_PullDownResult plain = film.tester->checkFramePullDown();
    // Plain film gives each picture two fields, so the cadence is 2 and 2. It is confirmed as
    // well, which means that confirmed alone does not tell pulldown from film; the second number
    // does.
    EXPECT_EQ(plain.cadenceSecond, 2);
    EXPECT_TRUE(plain.confirmed);
    EXPECT_THAT(film.logLines().back(), "QAPulldown: Stopping Test...");

    // A still picture repeats every field, which is no cadence.
    PictureTest still("grey126.mkv", std::string(NoSlate) + "PullDownFrameChecks=50\n");
    const QA_PullDownResult none = still.tester->checkFramePullDown();
    EXPECT_FLOAT_EQ(none.ratio, 0.0f);
    EXPECT_FALSE(none.confirmed);
}

TEST(PullDownTest, FindsTheCadenceInEveryPhaseThroughCodingNoise)
{
    struct Case {
        std::string file;
        int second;
        bool confirmed;
    };
    std::vector<Case> cases;
    for (int phase = 0; phase < 5; ++phase) {
        cases.push_back({"pulldown_phase" + std::to_string(phase) + ".mkv", 3, true});
        cases.push_back({"pulldown_mpeg2_phase" + std::to_string(phase) + ".mov", 3, true});
    }
    // Progressive pictures never repeat a field: the plain pattern wins.
    cases.push_back({"progressive_2997_mpeg2.mov", 2, true});
    cases.push_back({"film_2398_mpeg2.mov", 2, true});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.file);
        PictureTest run(test.file, std::string(NoSlate) + "PullDownFrameChecks=all\n");
        const QA_PullDownResult cadence = run.tester->checkFramePullDown();
        EXPECT_EQ(cadence.cadenceFirst, 2);
        EXPECT_EQ(cadence.cadenceSecond, test.second);
        EXPECT_EQ(cadence.confirmed, test.confirmed) << cadence.ratio;
    }
}

TEST(PullDownGroupsTest, JudgesEachGroupOfFiveChanges)
{
    // Field changes of five pictures: first fields, then second fields.
    using Changes = std::array<double, 5>;
    struct Case {
        Changes first;
        Changes second;
        int cadence23;
        int plain;
    };
    const Case cases[] = {
        // One repeat of each field, in any two pictures, noisy or exact.
        {{20, 0, 20, 20, 20}, {20, 20, 20, 0, 20}, 1, 0},
        {{20, 20, 20, 20, 6}, {20, 8, 20, 20, 20}, 1, 0},
        // Both fields of one picture repeated: a frozen picture, no cadence.
        {{20, 0, 20, 20, 20}, {20, 0, 20, 20, 20}, 0, 0},
        {{20, 20, 20, 20, 20}, {20, 20, 20, 20, 20}, 0, 1},
        // A still picture, coded or not, and one that barely moves.
        {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 0, 0},
        {{0.6, 0.8, 0.7, 0.9, 0.5}, {0.7, 0.6, 0.8, 0.9, 0.5}, 0, 0},
    };
    for (const Case& test : cases) {
        PullDownGroups groups;
        for (int k = 0; k < 5; ++k)
            groups.add(test.first[k], test.second[k]);
        EXPECT_EQ(groups.judged, 1);
        EXPECT_EQ(groups.cadence23, test.cadence23) << test.first[0] << " " << test.second[1];
        EXPECT_EQ(groups.plain, test.plain) << test.first[0] << " " << test.second[1];
    }
}

TEST(TearingTest, PassesAStillPictureUnlessTheThresholdIsZero)
{
    PictureTest still("grey126.mkv", NoSlate);
    EXPECT_TRUE(still.tester->checkTearing());
    PictureTest strict("grey126.mkv", std::string(NoSlate) + "TearingThreshold=-1\n");
    EXPECT_FALSE(strict.tester->checkTearing());
}

TEST(PictureTests, FailWhenTheSlateLeavesNoFrameToCheck)
{
    // With the default five-second slate, 2 s leave a negative count of
    // frame checks and 6 s none at all.
    for (const char* clip : {"video_only.mov", "bars_stereo.mov"}) {
        SCOPED_TRACE(clip);
        // No settings are given, so the default slate applies. For bars_stereo.mov that is 150
        // pictures less 125 for the slate and 25 kept clear of the end, which is 0.
        PictureTest test(clip, "");
        EXPECT_FALSE(test.tester->checkTearing());
        EXPECT_THAT(test.logLines(), Contains("QATearing: No frames to check."));
        // The colour tests likewise: extremes nothing was measured into are
        // no pass.
        EXPECT_FALSE(test.tester->checkChroma().withinLimits);
        EXPECT_THAT(test.logLines(), Contains("QAChroma: No frames to check."));
        EXPECT_FALSE(test.tester->checkGamut().withinLimits);
        EXPECT_THAT(test.logLines(), Contains("QAGamut: No frames to check."));
    }
}

TEST(TransitionTest, CountsACutOnce)
{
    PictureTest cut("cut_100_200.mkv", NoSlate);
    // A cut disturbs two neighbouring triples of pictures, the one before it and the one after it,
    // yet has to be counted as a single transition.
    EXPECT_EQ(cut.tester->checkVideoTransitions(), 1);
    EXPECT_EQ(cut.logLines().back(), "QATransition: Stopping Test...");
    PictureTest still("grey126.mkv", NoSlate);
    EXPECT_EQ(still.tester->checkVideoTransitions(), 0);
}

TEST(TimecodeTest, RunsWithoutADisplayAndSaysSo)
{
    const char* display = std::getenv("DISPLAY");
    // Keep a copy, because the pointer from getenv may no longer be valid once the variable has
    // been removed.
    const std::string saved = display ? display : "";
    // The environment belongs to the whole process, so DISPLAY is put back at the end for the
    // tests that follow. The checks in between are EXPECTs, which let the function run on to that
    // point when one fails.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    PictureTest test("bars_stereo.mov", "");
    EXPECT_TRUE(test.tester->checkTimecode());
    const auto lines = test.logLines();
    EXPECT_THAT(lines, Contains("QATimecode: Starting Checks."));
    EXPECT_EQ(lines.back(), "QATransition: Stopping Test...");
    EXPECT_THAT(lines, Contains("QATimecode: No display available, the timecode windows are not shown."));
    // With nothing to show, no picture is decoded.
    EXPECT_THAT(test.listener.progress, IsEmpty());
    PictureTest audio("audio_only.wav", "");
    // A missing display still lets the check succeed, but a missing video stream fails it.
    EXPECT_FALSE(audio.tester->checkTimecode());
    EXPECT_THAT(audio.listener.calls, ElementsAre("StreamSetupException: QATimecode: No video stream."));
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
}

#endif
