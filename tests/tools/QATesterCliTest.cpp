#include "TestMedia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

// What a finished program left behind. The status stays -1 when the program could not be started,
// and is -1 as well when a signal ended it, so a crash is never mistaken for an exit code.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program found on the PATH (or by its path) with `words`, its output
// caught in files, without a window system: the timecode test must not open
// windows on a developer's desktop while the tests run. `extraEnvironment`
// adds NAME=VALUE entries. A program still running after two minutes is
// killed and has status -1, so that a hang fails its test.
Outcome run(std::vector<std::string> words, const std::vector<std::string>& extraEnvironment = {})
{
    // Holds the two output files only until they are read into the Outcome; the folder goes away
    // on return.
    ScratchDir dir;
    const std::string out = dir.path("out").string();
    const std::string err = dir.path("err").string();
    // posix_spawnp wants writable char pointers and a null at the end. The pointers lead into the
    // strings of `words`, which is taken by value and must not change before the program is
    // started.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> environment;
    // The name is compared with its "=" and only at the start of the entry, so "DISPLAY=:0" is
    // dropped while a longer name that merely begins with DISPLAY is kept. The kept pointers lead
    // into this process's own environment.
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
            environment.push_back(*variable);
    }
    // Added after the filter, so a caller can still pass a DISPLAY of its own, as the test with
    // the stale display does. The copy gives writable strings that live until the program is
    // started. Apart from the two names filtered out above, an inherited variable of the same name
    // is not taken out.
    std::vector<std::string> extra = extraEnvironment;
    for (std::string& entry : extra)
        environment.push_back(entry.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as standard input, a program that asks for input meets the end of the file
    // instead of waiting. Output goes to files and not to pipes because nothing reads it while the
    // loop below polls: a full pipe would block the child until the deadline.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome outcome;
    // Searches the PATH only when the name holds no slash. On failure the error code is not kept,
    // and the caller sees just status -1 with empty output.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        int status = 0;
        // With WNOHANG, waitpid gives 0 as long as the child runs, so the deadline can be checked
        // every 20 ms. The steady clock keeps a change of the system time from shortening or
        // stretching the two minutes.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                // This wait blocks until the killed child is gone, so that it does not stay behind
                // as a zombie, and it sets `status` to "ended by a signal", which becomes -1
                // below.
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read only once the child has ended. If it never started, a missing file simply reads as
    // empty.
    outcome.out = readFile(out);
    outcome.err = readFile(err);
    return outcome;
}

// Calls the program by the path built in as QATESTER_PATH, so the PATH is not searched for some
// other copy as long as that path holds a slash.
Outcome qatester(const std::vector<std::string>& args, const std::vector<std::string>& environment = {})
{
    std::vector<std::string> words = {QATESTER_PATH};
    words.insert(words.end(), args.begin(), args.end());
    return run(words, environment);
}

// Throws when the output is not exactly one JSON value, which googletest reports as a failure of
// the calling test. A stray line before or after the report is therefore caught too.
nlohmann::json json(const Outcome& run)
{
    return nlohmann::json::parse(run.out);
}

} // namespace

TEST(QATesterCli, ReportsAValidFileAsOneJsonObject)
{
    const Outcome run = qatester({"--tests", "validate", "--json", mediaPath("streams1.mov")});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json report = json(run);
    EXPECT_EQ(report["file"], mediaPath("streams1.mov"));
    EXPECT_EQ(report["valid"], true);
    // Compares the whole object, so a result from a test that was not asked for would fail here.
    EXPECT_EQ(report["results"], nlohmann::json({{"validate", true}}));
    EXPECT_EQ(report["listener"]["streamSetupExceptions"], nlohmann::json::array());
    EXPECT_EQ(report["listener"]["pixelFormatExceptions"], 0);
}

TEST(QATesterCli, PassesOnWhatTheListenerHeard)
{
    const Outcome audio = qatester({"--json", "--tests", "validate", mediaPath("audio_only.wav")});
    ASSERT_EQ(audio.status, 0) << audio.err;
    EXPECT_EQ(json(audio)["valid"], false);
    EXPECT_EQ(json(audio)["listener"]["streamSetupExceptions"], nlohmann::json({"QATester: No video stream."}));

    const Outcome packed = qatester({"--json", "--tests", "validate", mediaPath("packed422.mkv")});
    EXPECT_EQ(json(packed)["valid"], false);
    EXPECT_EQ(json(packed)["listener"]["pixelFormatExceptions"], 1);

    const Outcome text = qatester({"--tests", "validate,chroma", mediaPath("audio_only.wav")});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("validate     not valid"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("stream setup exception: QATester: No video stream."), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("stream setup exception: QAChroma: No video stream\n"), std::string::npos) << text.out;
}

TEST(QATesterCli, SaysInOneLineWhyAFileCannotServeAndGivesNoVerdict)
{
    ScratchDir dir;
    // Joining an empty name leaves a slash at the end of the folder's path, and the error messages
    // have to repeat the path just as it was given.
    const std::string folder = dir.path("").string();
    const std::string media = mediaPath("streams1.mov");
    const std::string fifo = dir.path("fifo").string();
    // Opening a FIFO for reading normally blocks until somebody writes to it. If qatester opened
    // it that way, it would hang until run() kills it, and the case would fail with status -1.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Settings files are bounded to 1 MiB: one comment line up to it.
    const std::string full = dir.write("full.cfg", std::string(1024 * 1024 - 1, '#') + "\n");
    // `full` has 1048575 signs and a line end, 1048576 bytes in all, which is exactly 1 MiB and
    // still allowed. One more line end makes `over` 1048577 bytes, the smallest size that is
    // refused.
    const std::string over = dir.write("over.cfg", readFile(full) + "\n");
    const std::string settings = "qatester: the settings file '";

    // Status 1: the file cannot be read. Status 2: a bad settings file.
    struct Case {
        // In cases of status 1 the media file must be the last word, as the loop below expects it
        // back on standard output.
        std::vector<std::string> args;
        int status;
        // The first line expected on standard error, without its line end.
        std::string error;
    };
    std::vector<Case> cases;
    const auto unreadable = [&](const std::string& file, const std::string& reason) {
        cases.push_back({{file}, 1, "qatester: cannot read '" + file + "': " + reason});
    };
    unreadable(dir.path("missing.mov").string(), "No such file or directory");
    unreadable(folder, "it is a directory");
    unreadable(dir.write("empty.mov", ""), "the file is empty");
    unreadable(mediaPath("not_media.mov"), "not a media file the engine can open");
    unreadable(mediaPath("subtitles_only.mkv"), "the file holds no audio or video streams");
    unreadable(fifo, "it is a FIFO, not a regular file");
    // Root reads whatever the mode says.
    if (geteuid() != 0) {
        // A copy is locked, so the shared media file keeps its permissions for the other tests.
        const std::string locked = dir.write("locked.mov", readFile(media));
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        unreadable(locked, "Permission denied");
    }
    // From here on the media file is a good one, so that only the settings can be what stops the
    // run.
    cases.push_back({{"--config", folder, media}, 2, settings + folder + "' is a directory"});
    // Reading /dev/zero never comes to an end, so it has to be turned down by its kind and not by
    // its size.
    cases.push_back({{"--config", "/dev/zero", media}, 2, settings + "/dev/zero' is not a regular file"});
    cases.push_back({{"--config", fifo, media}, 2, settings + fifo + "' is not a regular file"});
    cases.push_back({{"--config", over, media}, 2, settings + over + "' is larger than 1 MiB"});
    // The file alone just fits; it is the added line "A=1" that takes the two together over the
    // limit.
    cases.push_back({{"--config", full, "--set", "A=1", media},
                     2,
                     "qatester: the settings file and the --set lines come to more than 1 MiB"});

    // Each case is run as plain text, and those of status 1 a second time with --json, where the
    // same reason must also be in the report.
    for (const Case& c : cases) {
        const Outcome text = qatester(c.args);
        EXPECT_EQ(text.status, c.status) << c.error;
        // Takes the first line with its line end. Without any line end, npos + 1 wraps round to 0
        // and the piece is empty, so the comparison fails as it should. Later lines are not looked
        // at here, whereas the JSON run below must print this one line and no more.
        EXPECT_EQ(text.err.substr(0, text.err.find('\n') + 1), c.error + "\n");
        EXPECT_EQ(text.out, c.status == 1 ? c.args.back() + "\n" : "") << "no verdicts for " << c.error;
        if (c.status != 1)
            continue;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        const Outcome run = qatester(args);
        EXPECT_EQ(run.status, 1) << c.error;
        EXPECT_EQ(run.err, c.error + "\n");
        // The last argument turns exceptions off: bad output gives a value that is no object, so
        // the case is marked as failed and the loop goes on with the next one.
        const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
        EXPECT_TRUE(report.is_object()) << run.out;
        if (!report.is_object())
            continue;
        EXPECT_EQ(report["valid"], false);
        EXPECT_EQ(report["results"], nlohmann::json::object()) << c.error;
        // The report gives the reason without the program's and the file's name: for a folder the
        // line ends in "': it is a directory" and `error` is "it is a directory". A report without
        // the key gives "none", which matches no case.
        EXPECT_THAT(c.error, testing::EndsWith("': " + report.value("error", std::string("none"))));
    }
}

// Tests run at once report what they report one after another, in the
// catalogue's order, with the listener's calls in that order too.
TEST(QATesterCli, RunsTestsAtOnceWithTheSameReport)
{
    // Everything the two runs have in common; they may differ only in the number of jobs.
    const std::vector<std::string> common = {"--json", "--set", "QATesterSlateSeconds=0", "--tests",
                                             "validate,chroma,levels,loudness,mono,field,pulldown,transitions"};
    for (const char* file : {"streams2.mov", "audio_only.wav"}) {
        SCOPED_TRACE(file);
        std::vector<std::string> one = common, four = common;
        one.insert(one.end(), {"--jobs", "1", mediaPath(file)});
        four.insert(four.end(), {"--jobs", "4", mediaPath(file)});
        const Outcome serial = qatester(one);
        const Outcome parallel = qatester(four);
        ASSERT_EQ(serial.status, 0) << serial.err;
        ASSERT_EQ(parallel.status, 0) << parallel.err;
        // Objects are compared without regard to the order of their keys but arrays element by
        // element, so it is the listener's lists that would show calls made in another order.
        EXPECT_EQ(json(parallel), json(serial));
        // Eight tests are named above. The count keeps two reports that lack the same results from
        // passing as equal.
        EXPECT_EQ(json(parallel)["results"].size(), 8u);
    }
}

TEST(QATesterCli, RefusesWordsItDoesNotKnow)
{
    // Apart from the empty list, each case has a media file that exists and one thing wrong. The
    // first names a known test beside an unknown one: the known one must not be run either, hence
    // the check for empty output.
    const std::vector<std::vector<std::string>> cases = {
        {"--tests", "validate,colour", mediaPath("streams1.mov")},
        {"--set", "NoEquals", mediaPath("streams1.mov")},
        {"--bogus", mediaPath("streams1.mov")},
        {"--config", "/nonexistent/qa.cfg", mediaPath("streams1.mov")},
        {"--jobs", "0", mediaPath("streams1.mov")},
        {},
    };
    for (const auto& args : cases) {
        const Outcome run = qatester(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // rfind from position 0 tests only the start of the text, so the message must begin with
        // the program's name.
        EXPECT_EQ(run.err.rfind("qatester: ", 0), 0u) << run.err;
    }
}

TEST(QATesterCli, LetsSetLinesWinOverTheSettingsFile)
{
    ScratchDir dir;
    const std::string log = dir.path("qa.log").string();
    const std::string config = dir.write("qa.cfg", "QATesterFileOutput=1\n");
    const std::string audio = mediaPath("audio_only.wav");

    // Only the log matters in this run. It shows that the settings file does turn the lines on;
    // without that, their absence in the second run would prove nothing.
    qatester({"--config", config, "--log", log, "--tests", "validate", audio});
    EXPECT_NE(readFile(log).find("QATester: No video stream."), std::string::npos);

    // Takes the first run's lines out of the way, so that what is found afterwards comes from the
    // second run.
    std::filesystem::remove(log);
    const Outcome run = qatester(
        {"--config", config, "--set", "QATesterFileOutput=0", "--log", log, "--tests", "validate", "--json", audio});
    const std::string written = readFile(log);
    // Also shows that a log was written at all: a missing one would read as empty and pass the
    // next check.
    EXPECT_NE(written.find("Verbose file:\toff"), std::string::npos);
    EXPECT_EQ(written.find("QATester: No video stream."), std::string::npos);
    EXPECT_NO_THROW(json(run)) << "the engine's console lines stay off standard output";
}

TEST(QATesterCli, RunsThePictureTestsWithTheirRecords)
{
    const Outcome run = qatester({"--json", "--set", "QATesterSlateSeconds=0", "--tests",
                                  "gamut,chroma,field,framerate,pulldown,tearing,transitions,timecode,dropframe",
                                  mediaPath("grey126.mkv")});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json results = json(run)["results"];
    // `valid` holds a verdict only when the validate test ran, and it is not among the tests named
    // here.
    EXPECT_EQ(json(run)["valid"], nullptr);
    // The values fit the luma of 126 expected below: with neutral chroma, R, G and B are each (126
    // - 16) * 255 / 219 = 128.08, rounded to 128. Highest and lowest agree because the picture is
    // one flat grey.
    EXPECT_EQ(results["gamut"],
              nlohmann::json({{"withinLimits", true},
                              {"maxR", 128},
                              {"minR", 128},
                              {"maxG", 128},
                              {"minG", 128},
                              {"maxB", 128},
                              {"minB", 128}}));
    EXPECT_EQ(results["chroma"]["maxY"], 126);
    EXPECT_EQ(results["field"], nlohmann::json({{"frameType", "Progressive"}, {"fieldType", "Unknown"}}));
    EXPECT_EQ(results["framerate"]["declaredFps"], 25.0);
    EXPECT_EQ(results["framerate"]["matches"], true);
    // A 2 is expected even for this file, so the figure alone says little about a cadence. The run
    // on pulldown_2997.mkv below compares the whole object, `confirmed` included.
    EXPECT_EQ(results["pulldown"]["cadenceFirst"], 2);
    EXPECT_EQ(results["tearing"], true);
    EXPECT_EQ(results["transitions"], 0);
    EXPECT_EQ(results["timecode"], true);
    EXPECT_EQ(results["dropframe"], false);

    const Outcome pulldown = qatester({"--json", "--set", "QATesterSlateSeconds=0", "--set", "PullDownFrameChecks=50",
                                       "--tests", "pulldown", mediaPath("pulldown_2997.mkv")});
    EXPECT_EQ(json(pulldown)["results"]["pulldown"],
              nlohmann::json({{"cadenceFirst", 2}, {"cadenceSecond", 3}, {"ratio", 1.0}, {"confirmed", true}}));
}

TEST(QATesterCli, RunsTheTimecodeTestWhenTheDisplayCannotBeOpened)
{
    // A stale DISPLAY, as a remote shell keeps it: no X server answers at :97.
    ScratchDir dir;
    const std::string log = dir.path("qa.log").string();
    const std::string clip = mediaPath("grey126.mkv");
    // run() drops the inherited DISPLAY and then adds this one, so the child sees a display that
    // is named but does not answer.
    const std::vector<std::string> display = {"DISPLAY=:97"};

    const Outcome alone = qatester({"--tests", "timecode", "--json", "--log", log, clip}, display);
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(json(alone)["results"], nlohmann::json({{"timecode", true}}));
    // The verdict is true with or without a display; only the log shows that the run met the
    // missing one.
    EXPECT_NE(readFile(log).find("QATimecode: No display available"), std::string::npos) << readFile(log);

    // Otherwise the first run's line would satisfy the last check of this test.
    std::filesystem::remove(log);
    // No --tests here, so the tests that follow timecode get their turn and show that it did not
    // bring the program down.
    const Outcome all = qatester({"--set", "QATesterSlateSeconds=0", "--log", log, clip}, display);
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("\n  timecode     ran\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("\n  dropframe "), std::string::npos) << "the tests after it ran too";
    EXPECT_NE(readFile(log).find("QATimecode: No display available"), std::string::npos) << readFile(log);
}

namespace {

// ffmpeg's own integrated loudness of the first two channels of a file, or
// of its first two audio streams taken as left and right.
double ffmpegIntegratedLoudness(const std::string& file, bool twoStreams)
{
    const std::string graph = twoStreams ? "[0:a:0][0:a:1]join=inputs=2:channel_layout=stereo,ebur128"
                                         : "[0:a:0]pan=stereo|c0=c0|c1=c1,ebur128";
    const Outcome ffmpeg = run(
        {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", file, "-filter_complex", graph, "-f", "null", "-"});
    // The summary's "I:" line follows "Integrated loudness:".
    const std::string& text = ffmpeg.err;
    const auto summary = text.rfind("Integrated loudness:");
    const auto at = text.find("I:", summary);
    return summary == std::string::npos || at == std::string::npos ? NAN : std::stod(text.substr(at + 2));
}

} // namespace

TEST(QATesterCli, RunsTheSoundTestsAndAgreesWithFfmpegOnGatedLoudness)
{
    const Outcome run = qatester({"--json", "--set", "QATesterSlateSeconds=0", "--tests", "levels,loudness,mono,phase",
                                  mediaPath("sine997_left.wav")});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json results = json(run)["results"];
    ASSERT_EQ(results["levels"]["entries"].size(), 2u);
    EXPECT_EQ(results["levels"]["setup"], 1);
    EXPECT_NEAR(results["loudness"]["loudness"].get<double>(), -3.0, 0.1);
    EXPECT_EQ(results["mono"].is_boolean(), true);
    EXPECT_EQ(results["phase"].is_boolean(), true);

    // Smooth identical channels are in phase but mono; channels shifted by
    // 300 samples fail the phase test; independent noises pass the mono test
    // once the tolerance is finer than their chance matches within 1 %.
    const std::tuple<const char*, const char*, const char*, bool> verdicts[]
        = {{"sine50_both.wav", "phase", "QATesterSlateSeconds=0", true},
           {"sine50_both.wav", "mono", "QATesterSlateSeconds=0", false},
           {"noise_delayed.wav", "phase", "QATesterSlateSeconds=0", false},
           {"noise_independent.wav", "mono", "MonoSingleSampleThreshold=0.0001", true},
           {"noise_identical.wav", "mono", "MonoSingleSampleThreshold=0.0001", false}};
    for (const auto& [file, test, setting, expected] : verdicts) {
        const Outcome verdict = qatester(
            {"--json", "--set", "QATesterSlateSeconds=0", "--set", setting, "--tests", test, mediaPath(file)});
        EXPECT_EQ(json(verdict)["results"][test], expected) << file << " " << test;
    }

    const Outcome silence = qatester({"--json", "--tests", "loudness", mediaPath("silence.wav")});
    EXPECT_EQ(json(silence)["results"]["loudness"]["loudness"], nullptr);
    EXPECT_EQ(json(silence)["results"]["loudness"]["withinLimits"], false);

    const Outcome none = qatester({"--json", "--tests", "levels", mediaPath("video_only.mov")});
    EXPECT_EQ(json(none)["results"]["levels"], nullptr);

    const std::pair<const char*, bool> files[]
        = {{"sine997_left.wav", false}, {"noise_independent.wav", false}, {"streams4.mov", true}};
    for (const auto& [file, twoStreams] : files) {
        const Outcome loudness = qatester({"--json", "--tests", "loudness", mediaPath(file)});
        const double reference = ffmpegIntegratedLoudness(mediaPath(file), twoStreams);
        ASSERT_FALSE(std::isnan(reference)) << file;
        EXPECT_NEAR(json(loudness)["results"]["loudness"]["integrated"].get<double>(), reference, 0.1) << file;
    }
}
