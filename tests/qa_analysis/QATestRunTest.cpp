#include "QATestRun.h"
#include "QATester.h"
#include "RecordingListener.h"
#include "support/TestMedia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

using testing::ElementsAre;

namespace {

#ifdef QA_UPLOADER_BUILD
// A constant in place of further #ifdef blocks lets one table hold the expectations of both
// builds; both sides of each choice have to compile either way.
constexpr bool uploaderBuild = true;
#else
constexpr bool uploaderBuild = false;
#endif

// A made-up test: a prefix for its log lines, the setting that holds its number of checks and the
// listener callback that receives its progress. The callback is borrowed from the gamut test.
const VideoTestShape probeShape{"QAProbe", "ProbeFrameChecks", &QAListener::GamutCallback};

// Runs a picture test that counts the frames it is shown.
struct VideoRun {
    // When the run does not start, this stays false and the three counts below keep their zeros.
    bool started = false;
    int examined = 0;
    int checks = 0;
    int slate = 0;
    std::vector<std::string> log;
    RecordingListener listener;
};

std::vector<std::string> stripStamps(const std::vector<std::string>& lines)
{
    // A stamp such as "[12:34:56] " is 8 characters of time, two brackets and a space, 11 in all.
    // substr throws on a shorter line, so the header has to be out of the log before this is used.
    std::vector<std::string> stripped;
    for (const std::string& line : lines)
        stripped.push_back(line.substr(11));
    return stripped;
}

VideoRun runVideo(const std::string& media, const std::string& settings, const VideoTestShape& shape = probeShape)
{
    ScratchDir dir;
    // The listener lives in the result and not in the inner block, so it outlasts the tester that
    // holds a pointer to it.
    VideoRun run;
    const std::string log = dir.path("qa.log").string();
    testing::internal::CaptureStdout();
    {
        QATester tester(media, &run.listener, dir.write("qa.cfg", settings), log);
        // Creating the tester has already written its header. Emptying the log now leaves only the
        // lines of the run itself, which the tests can then compare from first to last.
        dir.write("qa.log", "");
        VideoTestRun test(tester, shape);
        run.started = test.start();
        if (run.started) {
            run.checks = test.frameChecks();
            run.slate = test.slateFrames();
            test.checkFrames([&](KFVideoFrameYUV& frame) {
                EXPECT_TRUE(frame.valid);
                ++run.examined;
                // Returning true each time lets the walk go on to the full number of checks.
                return true;
            });
            test.stop();
            test.complete();
        }
    }
    testing::internal::GetCapturedStdout();
    // By now the inner block has destroyed the run and the tester, so the log is read when they
    // can no longer add to it.
    run.log = stripStamps(readLines(log));
    return run;
}

std::vector<float> steps(float from, float to, float by)
{
    std::vector<float> values;
    // The end value is included. Whole numbers of this size are exact in a float, so the sums do
    // not drift and the lists can be compared for equality.
    for (float value = from; value <= to; value += by)
        values.push_back(value);
    return values;
}

} // namespace

TEST(VideoTestRun, WalksThroughTheCommonSteps)
{
    const VideoRun run = runVideo(mediaPath("bars_stereo.mov"), "QATesterSlateSeconds=1\nProbeFrameChecks=50\n");
    ASSERT_TRUE(run.started);
    // One second of slate at 25 fps is 25 frames, and these are not counted among the 50 examined.
    EXPECT_EQ(run.slate, 25);
    EXPECT_EQ(run.examined, 50);
    EXPECT_THAT(run.log,
                ElementsAre("QAProbe: Beginning Test.", "QAProbe: Buffering...",
                            "QAProbe: Detected YUV422P pixel format.", "QAProbe: Dumping slate...",
                            "QAProbe: Starting Checks.", "QAProbe: Stopping Test...", "QAProbe: Test Complete."));
}

TEST(VideoTestRun, ReportsWholePercentagesBetweenZeroAndAHundred)
{
    const VideoRun hundred = runVideo(mediaPath("bars_stereo.mov"), "QATesterSlateSeconds=0\nProbeFrameChecks=100\n");
    // With 100 checks each is worth one per cent, with 10 checks ten. Neither 0 nor 100 is
    // reported.
    EXPECT_EQ(hundred.listener.progress, steps(1, 99, 1));
    const VideoRun ten = runVideo(mediaPath("bars_stereo.mov"), "QATesterSlateSeconds=0\nProbeFrameChecks=10\n");
    EXPECT_EQ(ten.listener.progress, steps(10, 90, 10));
}

TEST(VideoTestRun, KeepsASecondClearOfTheEndWhenTheFileIsShort)
{
    // 150 pictures: 1,000 checks become 150 less one second's 25.
    const VideoRun run = runVideo(mediaPath("bars_stereo.mov"), "QATesterSlateSeconds=0\nProbeFrameChecks=1000\n");
    EXPECT_EQ(run.checks, 125);
    EXPECT_EQ(run.examined, 125);

    // A negative setting is raised to a single check, so the test never passes over a usable file
    // without looking at it.
    const VideoRun atLeastOne = runVideo(mediaPath("bars_stereo.mov"), "QATesterSlateSeconds=0\nProbeFrameChecks=-4\n");
    EXPECT_EQ(atLeastOne.examined, 1);
}

TEST(VideoTestRun, EndsTheSlateWhenTheFileIsShorterThanIt)
{
    const VideoRun run = runVideo(mediaPath("streams1.mov"), "QATesterSlateSeconds=5\n");
    ASSERT_TRUE(run.started);
    // The slate is worked out from the setting alone, 5 x 25 = 125, even though the file holds
    // fewer pictures. Reaching the end while skipping is no failure: the run starts, examines
    // nothing and completes.
    EXPECT_EQ(run.slate, 125);
    EXPECT_EQ(run.examined, 0);
    EXPECT_EQ(run.log.back(), "QAProbe: Test Complete.");
}

TEST(VideoTestRun, GivesUpOnFilesItCannotExamine)
{
    VideoTestShape chroma{"QAChroma", "ChromaFrameChecks", &QAListener::ChromaCallback};
    chroma.noVideoText = "QAChroma: No video stream";

    const VideoRun audioOnly = runVideo(mediaPath("audio_only.wav"), "", chroma);
    EXPECT_FALSE(audioOnly.started);
    EXPECT_EQ(audioOnly.log.back(), "QAChroma: No video stream.");
    EXPECT_THAT(audioOnly.listener.calls, ElementsAre("StreamSetupException: QAChroma: No video stream"));

    const VideoRun noSlate = runVideo(mediaPath("audio_only.wav"), "");
    EXPECT_THAT(noSlate.listener.calls, ElementsAre("StreamSetupException: QAProbe: No video stream."));

    // Packed 4:2:2 is read converted to planar.
    const VideoRun packed = runVideo(mediaPath("packed422.mkv"), "");
    EXPECT_TRUE(packed.started);
    EXPECT_THAT(packed.log, testing::Contains("QAProbe: Detected YUV422P pixel format."));
    EXPECT_TRUE(packed.listener.calls.empty());

    const VideoRun text = runVideo(mediaPath("not_media.mov"), "");
    EXPECT_FALSE(text.started);
    EXPECT_THAT(text.log, ElementsAre("QAProbe: Beginning Test.", "QAProbe: Failed to load file..."));
    EXPECT_TRUE(text.listener.calls.empty());
}

TEST(VideoTestRun, FollowsTheShapeOfEachTest)
{
    VideoTestShape frameRate{"QAFramerate", "FrameRateFrameChecks", &QAListener::FrameRateCallback};
    // Without the slate step the five seconds from the settings are ignored, so the slate is 0 and
    // its log line is missing too. Turning off logsCompletion likewise drops the closing "Test
    // Complete." line.
    frameRate.skipsSlate = false;
    frameRate.logsCompletion = false;
    frameRate.beginning = ": Starting Test...";
    const VideoRun run
        = runVideo(mediaPath("bars_stereo.mov"), "QATesterSlateSeconds=5\nFrameRateFrameChecks=10\n", frameRate);
    EXPECT_EQ(run.slate, 0);
    EXPECT_EQ(run.examined, 10);
    EXPECT_THAT(run.log,
                ElementsAre("QAFramerate: Starting Test...", "QAFramerate: Buffering...",
                            "QAFramerate: Detected YUV422P pixel format.", "QAFramerate: Starting Checks.",
                            "QAFramerate: Stopping Test..."));
}

TEST(AudioTestRun, ChecksTheAudioLayoutBeforeBuffering)
{
    struct Case {
        const char* file;
        bool opens;
        std::string lastLine;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"streams1.mov", true, "QALevels: Buffering...", {}},
        {"streams2.mov", true, "QALevels: Buffering...", {}},
        {"streams5.mov",
         false,
         "QALevels: Unsupported stream layout, bailing out.",
         {"StreamSetupException: QALevels: Unsupported stream setup"}},
        {"video_only.mov",
         false,
         "QALevels: Unsupported stream layout, bailing out.",
         {"StreamSetupException: QALevels: Unsupported stream setup"}},
        {"not_media.mov", false, "QALevels: Failed to load file...", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchDir dir;
        RecordingListener listener;
        const std::string log = dir.path("qa.log").string();
        testing::internal::CaptureStdout();
        {
            QATester tester(mediaPath(c.file), &listener, "", log);
            dir.write("qa.log", "");
            AudioTestRun test(tester, "QALevels", &QAListener::LevelsCallback);
            test.begin();
            EXPECT_EQ(test.open(), c.opens);
            if (c.opens) {
                EXPECT_EQ(test.reader()->getVideoStream(), nullptr);
                EXPECT_NE(test.streamSetup(), QA_UNSUPPORTED);
            }
        }
        testing::internal::GetCapturedStdout();
        const auto lines = stripStamps(readLines(log));
        EXPECT_EQ(lines.front(), "QALevels: Beginning Test.");
        EXPECT_EQ(lines.back(), c.lastLine);
        EXPECT_EQ(listener.calls, c.calls);
    }
}

TEST(AudioTestRun, NamesTheLayoutInTheLog)
{
    ScratchDir dir;
    const std::string log = dir.path("qa.log").string();
    testing::internal::CaptureStdout();
    {
        // There is no listener here, which shows that a run gets through all its steps without
        // one.
        QATester tester(mediaPath("streams3.mov"), nullptr, "", log);
        dir.write("qa.log", "");
        AudioTestRun test(tester, "QAMono", &QAListener::MonoCallback);
        test.begin();
        ASSERT_TRUE(test.open());
        test.startChecks();
        test.stop();
        test.complete();
    }
    testing::internal::GetCapturedStdout();
    // The builds word the same layout differently.
    const std::string layout = uploaderBuild ? "3 Streams with 2 Channels" : "3 Streams with 2 Channels each";
    EXPECT_THAT(stripStamps(readLines(log)),
                ElementsAre("QAMono: Beginning Test.", "QAMono: Audio Setup is " + layout, "QAMono: Buffering...",
                            "QAMono: Starting Checks.", "QAMono: Stopping Test...", "QAMono: Test Complete."));
}

TEST(QATestRun, TruncatesFrameArithmeticSafely)
{
    // Truncation goes towards zero, so -1.5 gives -1 and not -2. C++ leaves the conversion of a
    // double that does not fit an int undefined, so such values are settled beforehand: NaN and
    // infinity become 0, while a finite 1e12 is held at the largest int.
    EXPECT_EQ(truncateToInt(124.9), 124);
    EXPECT_EQ(truncateToInt(-1.5), -1);
    EXPECT_EQ(truncateToInt(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(truncateToInt(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(truncateToInt(1e12), std::numeric_limits<int>::max());
}
