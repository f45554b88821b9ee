#include "QATester.h"
#include "KFWrap.h"
#include "RecordingListener.h"
#include "support/TestMedia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

using testing::ElementsAre;
using testing::IsEmpty;
using testing::MatchesRegex;

namespace {

#ifdef QA_UPLOADER_BUILD
constexpr bool uploaderBuild = true;
#else
constexpr bool uploaderBuild = false;
#endif

// The log lines with their time stamps taken off.
std::vector<std::string> logLines(const std::string& path)
{
    std::vector<std::string> lines;
    // Lines without a stamp are kept whole. The length is tested first, so that neither line[0]
    // nor substr(11) reaches past a short or empty line.
    for (const std::string& line : readLines(path))
        lines.push_back(line.size() >= 11 && line[0] == '[' ? line.substr(11) : line);
    return lines;
}

// One file with everything its check should leave behind: the answer, the last line of the log and
// the exact calls made to the listener, in order.
struct ValidityCase {
    std::string file;
    bool valid;
    std::string logLine; // the last log line, empty for a valid file
    std::vector<std::string> calls;
};

} // namespace

TEST(QATester, WritesItsHeaderIntoTheLogWhateverTheOutputFlags)
{
    ScratchDir dir;
    const std::string log = dir.path("qa.log").string();
    const std::string config = dir.write("qa.cfg", "QATesterFileOutput=0\nQATesterConsoleOutput=0\n");
    const std::string media = mediaPath("streams1.mov");
    testing::internal::CaptureStdout();
    {
        QATester tester(media, nullptr, config, log);
        tester.isValidFile();
        // A second tester on the same log adds to it instead of replacing it, hence two headers of
        // ten lines. Its complaint about the missing file is held back by the two switches set to
        // 0.
        QATester missing(dir.path("missing.mov").string(), nullptr, config, log);
        EXPECT_FALSE(missing.isValidFile());
    }
    const std::string console = testing::internal::GetCapturedStdout();

    const auto lines = logLines(log);
    ASSERT_EQ(lines.size(), 20u) << "two headers of ten lines and no test line";
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "\t\t--- QATester ---");
    EXPECT_EQ(lines[2], "\t\t----------------");
    EXPECT_EQ(lines[3], "Log File:\t\t" + log);
    EXPECT_EQ(lines[4], "Loading Config:\t" + config);
    EXPECT_EQ(lines[5], "Testing File:\t" + media);
    // The uploader build prints a bracketed time of day in this line, the other build a calendar
    // date.
    if (uploaderBuild) {
        EXPECT_THAT(lines[6], MatchesRegex("Test Date:\t\t\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\]"));
    } else {
        EXPECT_THAT(lines[6], MatchesRegex("Test Date:\t\t20[0-9]{2}-[01][0-9]-[0-3][0-9]"));
    }
    EXPECT_EQ(lines[7], "Visualizations:\toff");
    EXPECT_EQ(lines[8], "Verbose console:\toff");
    EXPECT_EQ(lines[9], "Verbose file:\toff");
    EXPECT_EQ(console.find("can't open"), std::string::npos);
    // The console gets the header as well, although its output is switched off; only the messages
    // after it are silenced.
    EXPECT_NE(console.find("Verbose file:\toff"), std::string::npos);
}

TEST(QATester, ReadsItsSwitchesFromTheSettings)
{
    ScratchDir dir;
    const std::string config = dir.write("qa.cfg", "QATesterSlateSeconds=-3\nQATesterVisual=2\n");
    testing::internal::CaptureStdout();
    QATester tester(mediaPath("streams1.mov"), nullptr, config, dir.path("qa.log").string());
    testing::internal::GetCapturedStdout();
    // A negative slate is raised to zero, and a nonzero switch such as 2 counts as on.
    EXPECT_EQ(tester.getSlateSeconds(), 0);
    EXPECT_TRUE(tester.isVisual());

    // Without a settings file and a log file the defaults hold: five seconds of slate, no visual
    // output and no logger at all.
    QATester defaults(mediaPath("streams1.mov"), nullptr, "", "");
    EXPECT_EQ(defaults.getSlateSeconds(), 5);
    EXPECT_FALSE(defaults.isVisual());
    EXPECT_EQ(defaults.getLogger(), nullptr);
}

TEST(QATester, DecidesWhetherAFileHasALayoutTheTestsRead)
{
    ScratchDir dir;
    const std::string missing = dir.path("missing.mov").string();
    const std::string folder = dir.path("").string();
    const std::string empty = dir.write("empty.mov", "");
    const std::string text = mediaPath("not_media.mov");
    const std::string unsupportedLayout = "QATester: Unsupported stream layout, bailing out.";
    const std::string unsupportedSetup = "StreamSetupException: QATester: Unsupported stream setup";

    const std::vector<ValidityCase> cases = {
        {mediaPath("streams1.mov"), true, "", {}},
        {mediaPath("streams2.mov"), true, "", {}},
        {mediaPath("two_programmes.ts"), true, "", {}},
        {mediaPath("streams5.mov"), false, unsupportedLayout, {unsupportedSetup}},
        {mediaPath("streams3.mov"), true, "", {}},
        {mediaPath("streams4.mov"), true, "", {}},
        {mediaPath("streams8.mov"), true, "", {}},
        {mediaPath("yuv420p.mkv"), true, "", {}},
        {mediaPath("yuv444p.mkv"), true, "", {}},
        {mediaPath("interlaced_tff.mov"), true, "", {}},
        {mediaPath("two_video.mkv"), true, "", {}},
        {mediaPath("truncated.ts"), true, "", {}},
        // Read converted to 8-bit planar 4:2:2.
        {mediaPath("yuv422p10le.mkv"), true, "", {}},
        {mediaPath("packed422.mkv"), true, "", {}},
        {mediaPath("audio_only.wav"),
         false,
         "QATester: No video stream.",
         {"StreamSetupException: QATester: No video stream."}},
        {mediaPath("video_only.mov"),
         false,
         "QATester: No audio stream.",
         {"StreamSetupException: QATester: No Audio Stream."}},
        {mediaPath("subtitles_only.mkv"),
         false,
         "QATester: No audio stream.",
         {"StreamSetupException: QATester: No Audio Stream."}},
        {missing, false, "QATester can't open the file '" + missing + ".", {}},
        {folder, false, "QATester can't open the file '" + folder + ".", {}},
        {empty, false, "QATester can't open the file '" + empty + ".", {}},
        {text, false, "QATester can't open the file '" + text + ".", {}},
    };
    const std::string log = dir.path("qa.log").string();
    const std::string config = dir.write("qa.cfg", "QATesterConsoleOutput=0\n");
    for (const ValidityCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove(log);
        RecordingListener listener;
        testing::internal::CaptureStdout();
        QATester tester(c.file, &listener, config, log);
        EXPECT_EQ(tester.isValidFile(), c.valid);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(listener.calls, c.calls);
        const auto lines = logLines(log);
        EXPECT_EQ(lines.back(), c.logLine.empty() ? "Verbose file:\ton" : c.logLine);
    }
}

TEST(QATester, NamesItsEnumerations)
{
    struct TextCase {
        char* text;
        const char* expected;
    };
    const TextCase cases[] = {
        {QATester::getStreamSetupText(QA_UNSUPPORTED), "unsupported"},
        {QATester::getStreamSetupText(static_cast<QA_StreamSetup>(7)), "unsupported"},
        {QATester::getStreamSetupText(QA_1_STEREO_STREAM), "1 Stream with 2 Channels"},
#ifdef QA_UPLOADER_BUILD
        {QATester::getStreamSetupText(static_cast<QA_StreamSetup>(2)), "2 Streams with 1 Channel"},
        {QATester::getStreamSetupText(static_cast<QA_StreamSetup>(3)), "3 Streams with 2 Channels"},
        {QATester::getStreamSetupText(static_cast<QA_StreamSetup>(4)), "4 Streams with 1 Channel"},
        {QATester::getStreamSetupText(static_cast<QA_StreamSetup>(5)), "8 Streams with 1 Channel"},
#else
        {QATester::getStreamSetupText(static_cast<QA_StreamSetup>(2)), "3 Streams with 2 Channels each"},
        {QATester::getStreamSetupText(static_cast<QA_StreamSetup>(3)), "4 Streams with 1 Channel each"},
        {QATester::getStreamSetupText(static_cast<QA_StreamSetup>(4)), "8 Streams with 1 Channel each"},
        {QATester::getStreamSetupText(static_cast<QA_StreamSetup>(5)), "2 Streams with 1 Channel each"},
#endif
        {QATester::getFrameTypeText(QA_FRAME_UNKNOWN), "Unknown"},
        {QATester::getFrameTypeText(QA_FRAME_INTERLACED), "Interlaced"},
        {QATester::getFrameTypeText(QA_FRAME_PROGRESSIVE), "Progressive"},
        {QATester::getFieldTypeText(QA_FIELD_UNKNOWN), "Unknown"},
        {QATester::getFieldTypeText(QA_FIELD_LOWER_FIRST), "Lower"},
        {QATester::getFieldTypeText(QA_FIELD_UPPER_FIRST), "Upper"},
        {QATester::getFieldTypeText(static_cast<QA_FieldType>(5)), "Unknown"},
    };
    for (TextCase c : cases) {
        EXPECT_STREQ(c.text, c.expected);
        QATester::release(&c.text);
        EXPECT_EQ(c.text, nullptr);
    }
}

TEST(QATester, CountsAudioStreamsIntoALayout)
{
    const std::pair<const char*, QA_StreamSetup> cases[] = {
        {"streams1.mov", QA_1_STEREO_STREAM},
        {"streams2.mov", QA_2_MONO_STREAMS},
        // A stereo first stream is the programme: the first of a transport
        // stream's two.
        {"two_programmes.ts", QA_1_STEREO_STREAM},
        {"streams5.mov", QA_UNSUPPORTED},
        {"streams3.mov", QA_3_STEREO_STREAMS},
        {"streams4.mov", QA_4_MONO_STREAMS},
        {"streams8.mov", QA_8_MONO_STREAMS},
        {"video_only.mov", QA_UNSUPPORTED},
    };
    for (const auto& [file, expected] : cases) {
        KFWrap reader(mediaPath(file));
        EXPECT_EQ(QATester::getAudioStreamSetup(&reader), expected) << file;
    }
    EXPECT_EQ(QATester::getAudioStreamSetup(nullptr), QA_UNSUPPORTED);
    EXPECT_TRUE(isStereoStreamSetup(QA_3_STEREO_STREAMS));
    EXPECT_FALSE(isStereoStreamSetup(QA_4_MONO_STREAMS));
}

// The probe tells what a reader finds in a file, with no tester made, and
// opens what isValidFile() opens.
TEST(QATester, ProbesAFileForItsStreams)
{
    ScratchDir dir;
    struct ProbeCase {
        std::string file;
        bool opened;
        bool video;
        int32_t audioStreams;
    };
    const ProbeCase cases[] = {
        {mediaPath("streams1.mov"), true, true, 1},
        {mediaPath("streams8.mov"), true, true, 8},
        {mediaPath("audio_only.wav"), true, false, 1},
        {mediaPath("video_only.mov"), true, true, 0},
        // A song's cover picture is no video.
        {mediaPath("cover_art.mp3"), true, false, 1},
        {mediaPath("subtitles_only.mkv"), true, false, 0},
        {mediaPath("not_media.mov"), false, false, 0},
        {dir.write("empty.mov", ""), false, false, 0},
        {dir.path("missing.mov").string(), false, false, 0},
        {dir.path("").string(), false, false, 0},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.file);
        const QA_FileStreams streams = QATester::probeFile(c.file);
        EXPECT_EQ(streams.opened, c.opened);
        EXPECT_EQ(streams.video, c.video);
        EXPECT_EQ(streams.audioStreams, c.audioStreams);
    }
}

// Whether the tests visualise is read from the settings alone, as a tester
// made with them reads it, with the same complaints about the file.
TEST(QATester, TellsFromItsSettingsWhetherItVisualises)
{
    ScratchDir dir;
    struct VisualCase {
        std::string config;
        bool visual;
        std::string complaint; // what the console hears, in part
    };
    const VisualCase cases[] = {
        {dir.write("on.cfg", "QATesterVisual=2\n"), true, ""},
        {dir.write("off.cfg", "QATesterVisual=0\n"), false, ""},
        {dir.write("none.cfg", "QATesterSlateSeconds=0\n"), false, ""},
        {dir.write("unparsed.cfg", "no equals sign\nQATesterVisual=1\n"), true, "'no equals sign'"},
        {dir.path("missing.cfg").string(), false, "Unable to open settings file"},
        {"", false, ""},
    };
    for (const VisualCase& c : cases) {
        SCOPED_TRACE(c.config);
        testing::internal::CaptureStdout();
        EXPECT_EQ(QATester::showsVisualisations(c.config), c.visual);
        const std::string said = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        const QATester tester(mediaPath("streams1.mov"), nullptr, c.config, "");
        const std::string testerSaid = testing::internal::GetCapturedStdout();
        EXPECT_EQ(tester.isVisual(), c.visual);
        EXPECT_EQ(said, testerSaid);
        if (c.complaint.empty())
            EXPECT_EQ(said, "");
        else
            EXPECT_NE(said.find(c.complaint), std::string::npos) << said;
    }
}
