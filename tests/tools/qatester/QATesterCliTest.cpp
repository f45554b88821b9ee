#include "support/PseudoTerminal.h"
#include "support/TestMedia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <openssl/evp.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program found on the PATH (or by its path) with `words`, its output
// caught in files, without a window system: the timecode test must not open
// windows on a developer's desktop while the tests run. `extraEnvironment`
// adds NAME=VALUE entries. A program still running after two minutes is
// killed and has status -1, so that a hang fails its test. With `terminal`,
// standard error is that terminal and `err` what was drawn on it.
Outcome run(std::vector<std::string> words, const std::vector<std::string>& extraEnvironment = {},
            PseudoTerminal* terminal = nullptr)
{
    ScratchDir dir;
    const std::string out = dir.path("out").string();
    const std::string err = dir.path("err").string();
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
            environment.push_back(*variable);
    }
    std::vector<std::string> extra = extraEnvironment;
    for (std::string& entry : extra)
        environment.push_back(entry.data());
    environment.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (terminal)
        posix_spawn_file_actions_adddup2(&actions, terminal->terminal(), 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string drawn;
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (terminal)
                drawn += terminal->take(0);
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = readFile(out);
    outcome.err = terminal ? drawn + terminal->take(0) : readFile(err);
    return outcome;
}

Outcome qatester(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
                 PseudoTerminal* terminal = nullptr)
{
    std::vector<std::string> words = {QATESTER_PATH};
    words.insert(words.end(), args.begin(), args.end());
    return run(words, environment, terminal);
}

// Each line of a JSON Lines output.
std::vector<nlohmann::json> jsonLines(const Outcome& run)
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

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

    // Packed 4:2:2 is read converted to planar: no pixel-format exception.
    const Outcome packed = qatester({"--json", "--tests", "validate", mediaPath("packed422.mkv")});
    EXPECT_EQ(json(packed)["valid"], true);
    EXPECT_EQ(json(packed)["listener"]["pixelFormatExceptions"], 0);

    const Outcome text = qatester({"--tests", "validate,chroma", mediaPath("audio_only.wav")});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("validate     not valid"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("stream setup exception: QATester: No video stream."), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("stream setup exception: QAChroma: No video stream\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("chroma       not measured\n"), std::string::npos) << text.out;
    const Outcome none = qatester(
        {"--json", "--tests", "chroma,field,framerate,pulldown,tearing,transitions", mediaPath("audio_only.wav")});
    for (const char* test : {"chroma", "field", "framerate", "pulldown", "tearing", "transitions"})
        EXPECT_TRUE(json(none)["results"][test].is_null()) << test;
}

TEST(QATesterCli, GivesNoRateWhereThePicturesCarryNoTimes)
{
    const std::string raw = mediaPath("raw_stamps_none.h264");
    const Outcome run = qatester({"--json", "--set", "QATesterSlateSeconds=0", "--tests", "framerate", raw});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json rate = json(run)["results"]["framerate"];
    EXPECT_TRUE(rate["measuredFps"].is_null()) << rate;
    EXPECT_TRUE(rate["matches"].is_null()) << rate;
    EXPECT_EQ(rate["declaredFps"], 25.0);

    const Outcome text = qatester({"--set", "QATesterSlateSeconds=0", "--tests", "framerate", raw});
    EXPECT_NE(text.out.find("framerate    declared 25.00 fps, rate not measurable\n"), std::string::npos) << text.out;
}

TEST(QATesterCli, NamesTheConfirmedCadenceInTheSummary)
{
    const Outcome run = qatester({"--set", "QATesterSlateSeconds=0", "--set", "PullDownFrameChecks=50", "--tests",
                                  "pulldown", mediaPath("film_2398.mkv"), mediaPath("pulldown_2997.mkv")});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rowOf = [&](const std::string& file) {
        const size_t table = run.out.find("\nfile ");
        const size_t start = run.out.find(mediaPath(file) + " ", table);
        return start == std::string::npos ? std::string() : run.out.substr(start, run.out.find('\n', start) - start);
    };
    EXPECT_THAT(rowOf("film_2398.mkv"), testing::HasSubstr(" 2:2 ")) << run.out;
    EXPECT_THAT(rowOf("pulldown_2997.mkv"), testing::HasSubstr(" 2:3 ")) << run.out;
}

TEST(QATesterCli, SaysInOneLineWhyAFileCannotServeAndGivesNoVerdict)
{
    ScratchDir dir;
    const std::string folder = dir.path("").string();
    const std::string media = mediaPath("streams1.mov");
    const std::string fifo = dir.path("fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Settings files are bounded to 1 MiB: one comment line up to it.
    const std::string full = dir.write("full.cfg", std::string(1024 * 1024 - 1, '#') + "\n");
    const std::string over = dir.write("over.cfg", readFile(full) + "\n");
    const std::string settings = "qatester: the settings file '";

    // Status 1: the file cannot be read. Status 2: a bad settings file.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    std::vector<Case> cases;
    const auto unreadable = [&](const std::string& file, const std::string& reason) {
        cases.push_back({{file}, 1, "qatester: cannot read '" + file + "': " + reason});
    };
    unreadable(dir.path("missing.mov").string(), "No such file or directory");
    // A folder is searched for media; this one holds none.
    unreadable(folder, "it holds no media file");
    unreadable(dir.write("empty.mov", ""), "the file is empty");
    unreadable(mediaPath("not_media.mov"), "not a media file the engine can open");
    unreadable(mediaPath("subtitles_only.mkv"), "the file holds no audio or video streams");
    unreadable(fifo, "it is a FIFO, not a regular file");
    // Root reads whatever the mode says.
    if (geteuid() != 0) {
        const std::string locked = dir.write("locked.mov", readFile(media));
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        unreadable(locked, "Permission denied");
    }
    cases.push_back({{"--config", folder, media}, 2, settings + folder + "' is a directory"});
    cases.push_back({{"--config", "/dev/zero", media}, 2, settings + "/dev/zero' is not a regular file"});
    cases.push_back({{"--config", fifo, media}, 2, settings + fifo + "' is not a regular file"});
    cases.push_back({{"--config", over, media}, 2, settings + over + "' is larger than 1 MiB"});
    cases.push_back({{"--config", full, "--set", "A=1", media},
                     2,
                     "qatester: the settings file and the --set lines come to more than 1 MiB"});

    for (const Case& c : cases) {
        const Outcome text = qatester(c.args);
        EXPECT_EQ(text.status, c.status) << c.error;
        EXPECT_EQ(text.err.substr(0, text.err.find('\n') + 1), c.error + "\n");
        EXPECT_EQ(text.out, c.status == 1 ? c.args.back() + "\n" : "") << "no verdicts for " << c.error;
        if (c.status != 1)
            continue;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        const Outcome run = qatester(args);
        EXPECT_EQ(run.status, 1) << c.error;
        EXPECT_EQ(run.err, c.error + "\n");
        const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
        EXPECT_TRUE(report.is_object()) << run.out;
        if (!report.is_object())
            continue;
        EXPECT_EQ(report["valid"], false);
        EXPECT_EQ(report["results"], nlohmann::json::object()) << c.error;
        EXPECT_THAT(c.error, testing::EndsWith("': " + report.value("error", std::string("none"))));
    }
}

// Tests run at once report what they report one after another, in the
// catalogue's order, with the listener's calls in that order too.
TEST(QATesterCli, RunsTestsAtOnceWithTheSameReport)
{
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
        EXPECT_EQ(json(parallel), json(serial));
        EXPECT_EQ(json(parallel)["results"].size(), 8u);
    }
}

// The default run reads the file once for all its tests; the report is the
// one the tests give each on a reader of its own.
TEST(QATesterCli, ReadsTheFileOnceWithTheSameReport)
{
    for (const char* file : {"bars_stereo.mov", "interlaced_tff.mov", "streams4.mov", "audio_only.wav"}) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(file) + (whole ? " --whole" : ""));
            std::vector<std::string> args = {"--json", "--set", "QATesterSlateSeconds=1"};
            if (whole)
                args.push_back("--whole");
            args.push_back(mediaPath(file));
            const Outcome once = qatester(args);
            const Outcome perTest = qatester(args, {"QATESTER_READER_PER_TEST=1"});
            ASSERT_EQ(once.status, 0) << once.err;
            ASSERT_EQ(perTest.status, 0) << perTest.err;
            EXPECT_EQ(json(once), json(perTest));
        }
    }
}

// --whole reads every block to the end, unless a --set line says otherwise.
TEST(QATesterCli, ChecksTheWholeFile)
{
    // loud_late.wav turns ten times louder 3.5 s into its 4 s.
    const auto peak = [](std::vector<std::string> args) {
        args.insert(args.end(),
                    {"--json", "--tests", "levels", "--set", "QATesterSlateSeconds=0", mediaPath("loud_late.wav")});
        const Outcome run = qatester(args);
        EXPECT_EQ(run.status, 0) << run.err;
        return json(run)["results"]["levels"]["entries"][0]["maxLevel"].get<double>();
    };
    const double whole = peak({"--whole"});
    EXPECT_NEAR(whole - peak({"--set", "LevelFrameChecks=10"}), 20.0, 0.1);
    EXPECT_EQ(peak({"--set", "LevelFrameChecks=10", "--whole"}), peak({"--set", "LevelFrameChecks=10"}));
}

TEST(QATesterCli, RefusesWordsItDoesNotKnow)
{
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
        EXPECT_EQ(run.err.rfind("qatester: ", 0), 0u) << run.err;
    }
}

TEST(QATesterCli, LetsSetLinesWinOverTheSettingsFile)
{
    ScratchDir dir;
    const std::string log = dir.path("qa.log").string();
    const std::string config = dir.write("qa.cfg", "QATesterFileOutput=1\n");
    const std::string audio = mediaPath("audio_only.wav");

    qatester({"--config", config, "--log", log, "--tests", "validate", audio});
    EXPECT_NE(readFile(log).find("QATester: No video stream."), std::string::npos);

    std::filesystem::remove(log);
    const Outcome run = qatester(
        {"--config", config, "--set", "QATesterFileOutput=0", "--log", log, "--tests", "validate", "--json", audio});
    const std::string written = readFile(log);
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
    EXPECT_EQ(json(run)["valid"], nullptr);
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
    const std::vector<std::string> display = {"DISPLAY=:97"};

    const Outcome alone = qatester({"--tests", "timecode", "--json", "--log", log, clip}, display);
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(json(alone)["results"], nlohmann::json({{"timecode", true}}));
    EXPECT_NE(readFile(log).find("QATimecode: No display available"), std::string::npos) << readFile(log);

    std::filesystem::remove(log);
    const Outcome all = qatester({"--set", "QATesterSlateSeconds=0", "--log", log, clip}, display);
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("\n  timecode     ran\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("\n  dropframe "), std::string::npos) << "the tests after it ran too";
    EXPECT_NE(readFile(log).find("QATimecode: No display available"), std::string::npos) << readFile(log);
}

namespace {

// ffmpeg's own figures of the first two channels of a file, or of its first
// two audio streams taken as left and right, from the records its ebur128
// filter gives every 100 ms (three decimals, where its summary has one): the
// last record's integrated loudness, range and true peak, and the highest
// momentary and short-term loudness of all.
struct FfmpegLoudness {
    double integrated = NAN;
    double range = NAN;
    double truePeak = NAN; // dBTP
    double momentaryMax = NAN;
    double shortTermMax = NAN;
};

FfmpegLoudness ffmpegLoudness(const std::string& file, bool twoStreams)
{
    const std::string meter = "ebur128=peak=true:metadata=1,ametadata=print";
    const std::string graph = twoStreams ? "[0:a:0][0:a:1]join=inputs=2:channel_layout=stereo," + meter
                                         : "[0:a:0]pan=stereo|c0=c0|c1=c1," + meter;
    const Outcome ffmpeg = run(
        {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", file, "-filter_complex", graph, "-f", "null", "-"});
    const std::string& text = ffmpeg.err;
    auto values = [&](const std::string& key) {
        const std::string prefix = "lavfi.r128." + key + "=";
        std::vector<double> found;
        for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
            found.push_back(std::strtod(text.c_str() + at + prefix.size(), nullptr));
        return found;
    };
    auto last = [&](const std::string& key) {
        const std::vector<double> found = values(key);
        return found.empty() ? NAN : found.back();
    };
    auto highest = [&](const std::string& key) {
        const std::vector<double> found = values(key);
        return found.empty() ? NAN : *std::max_element(found.begin(), found.end());
    };
    return {last("I"), last("LRA"), 20.0 * std::log10(last("true_peak")), highest("M"), highest("S")};
}

// Makes a programme in `dir` with ffmpeg from lavfi `sources` (one input
// each) and the output `options`; its path, or nothing when ffmpeg failed.
std::string makeProgramme(const ScratchDir& dir, const std::string& name, const std::vector<std::string>& sources,
                          const std::vector<std::string>& options)
{
    const std::string file = dir.path(name).string();
    std::vector<std::string> words = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    for (const std::string& source : sources)
        words.insert(words.end(), {"-f", "lavfi", "-i", source});
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(file);
    const Outcome ffmpeg = run(words);
    EXPECT_EQ(ffmpeg.status, 0) << ffmpeg.err;
    return ffmpeg.status == 0 ? file : std::string();
}

} // namespace

TEST(QATesterCli, RunsTheSoundTests)
{
    const Outcome run = qatester({"--json", "--set", "QATesterSlateSeconds=0", "--tests", "levels,loudness,mono,phase",
                                  mediaPath("sine997_left.wav")});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json results = json(run)["results"];
    ASSERT_EQ(results["levels"]["entries"].size(), 2u);
    EXPECT_EQ(results["levels"]["setup"], 1);
    EXPECT_NEAR(results["loudness"]["loudness"].get<double>(), -3.0, 0.1);
    EXPECT_EQ(results["mono"]["passed"].is_boolean(), true);
    EXPECT_EQ(results["phase"]["passed"].is_boolean(), true);

    // Identical channels are in phase but mono; channels shifted by 300
    // samples fail the phase test; independent noises are stereo; a right
    // channel that is the left upside down fails both, named as such; with
    // nothing but silence there is no verdict (null, and "not measured").
    struct Case {
        const char* file;
        const char* test;
        nlohmann::json passed;
        bool inverted;
        const char* words;
    };
    const Case verdicts[] = {
        {"sine50_both.wav", "phase", true, false, "in phase"},
        {"sine50_both.wav", "mono", false, false, "mono, the channels are the same signal"},
        {"noise_delayed.wav", "phase", false, false, "channels shifted by 300 samples"},
        {"noise_independent.wav", "mono", true, false, "stereo"},
        {"noise_identical.wav", "mono", false, false, "mono, the channels are the same signal"},
        {"noise_inverted.wav", "mono", false, true, "polarity inverted, one channel is the other upside down"},
        {"noise_inverted.wav", "phase", false, true, "polarity inverted, one channel is the other upside down"},
        {"silence.wav", "mono", nullptr, false, "not measured"},
        {"silence.wav", "phase", nullptr, false, "not measured"},
        {"video_only.mov", "mono", nullptr, false, "not measured"},
    };
    for (const Case& c : verdicts) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.test);
        const Outcome verdict
            = qatester({"--json", "--set", "QATesterSlateSeconds=0", "--tests", c.test, mediaPath(c.file)});
        const nlohmann::json result = json(verdict)["results"][c.test];
        if (c.passed.is_null()) {
            EXPECT_EQ(result, nullptr);
        } else {
            EXPECT_EQ(result["passed"], c.passed);
            EXPECT_EQ(result["polarityInverted"], c.inverted);
        }
        const Outcome text = qatester({"--set", "QATesterSlateSeconds=0", "--tests", c.test, mediaPath(c.file)});
        EXPECT_THAT(text.out, testing::HasSubstr(c.words));
    }

    const Outcome silence = qatester({"--json", "--tests", "loudness", mediaPath("silence.wav")});
    const nlohmann::json silent = json(silence)["results"]["loudness"];
    EXPECT_EQ(silent["loudness"], nullptr);
    EXPECT_EQ(silent["withinLimits"], false);
    for (const char* figure : {"integrated", "truePeak", "momentaryMax", "shortTermMax"})
        EXPECT_EQ(silent[figure], nullptr) << figure;

    // A programme without sound has no sound verdicts at all.
    const Outcome none = qatester({"--json", "--tests", "levels,loudness,mono,phase", mediaPath("video_only.mov")});
    for (const char* test : {"levels", "loudness", "mono", "phase"})
        EXPECT_EQ(json(none)["results"][test], nullptr) << test;
    const Outcome noneText = qatester({"--tests", "loudness", "--profile", "ebu-r128", mediaPath("video_only.mov")});
    EXPECT_THAT(noneText.out, testing::HasSubstr("not measured"));
    EXPECT_THAT(noneText.out, testing::Not(testing::HasSubstr("LKFS")));
}

// A compliant surround mix (5.1 with a -6 dBFS LFE, and 5.0) is measured
// over every channel with its BS.1770-4 weight, the LFE left out of the
// loudness and kept in the true peak; ffmpeg's ebur128 filter reads both at
// -23.0 LUFS, with peaks of -6.0 and -24.0 dBFS.
TEST(QATesterCli, MeasuresEveryChannelOfASurroundProgramme)
{
    const std::tuple<const char*, double> cases[] = {{"surround51.wav", -6.0}, {"surround50.wav", -24.0}};
    for (const auto& [file, truePeak] : cases) {
        SCOPED_TRACE(file);
        const Outcome run = qatester({"--json", "--profile", "ebu-r128", "--set", "QATesterSlateSeconds=0", "--tests",
                                      "loudness", mediaPath(file)});
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json loudness = json(run)["results"]["loudness"];
        EXPECT_NEAR(loudness["integrated"].get<double>(), -23.0, 0.1);
        EXPECT_NEAR(loudness["truePeak"].get<double>(), truePeak, 0.1);
        EXPECT_NEAR(loudness["loudness"].get<double>(), -23.0, 0.1);
        EXPECT_EQ(loudness["compliance"]["pass"], true);
    }
}

// The loudness figures come from the samples the engine's loudness test
// reads, the whole programme from its first sample, and agree with ffmpeg's
// ebur128 filter: level steps of a tone, noise with a quiet passage, and the
// main pair of four mono streams at 44.1 kHz whose tone at a quarter of the
// rate peaks 3 dB above its samples.
TEST(QATesterCli, MeasuresLoudnessAsFfmpegDoes)
{
    const std::string steps = "if(lt(t,6),0.5,if(lt(t,12),0.05,0.2))*sin(2*PI*997*t)";
    const struct {
        const char* name;
        std::vector<std::string> sources;
        std::vector<std::string> options;
        bool twoStreams;
    } programmes[] = {
        {"steps.wav",
         {"aevalsrc=exprs='" + steps + "|" + steps + "':s=48000:c=stereo:d=18"},
         {"-c:a", "pcm_s16le"},
         false},
        {"noise.wav",
         {"anoisesrc=c=pink:r=48000:a=0.3:d=20:seed=1", "anoisesrc=c=pink:r=48000:a=0.3:d=20:seed=2"},
         {"-filter_complex",
          "[0][1]join=inputs=2:channel_layout=stereo,volume=volume='if(between(t,8,14),0.1,1)':eval=frame", "-c:a",
          "pcm_s24le"},
         false},
        {"four_mono.mov",
         {"aevalsrc=0.9*sin(2*PI*11025*t+PI/4):s=44100:d=12,afade=t=in:d=1",
          "aevalsrc='0.3*sin(2*PI*997*t)*lt(t,6)':s=44100:d=12", "anullsrc=r=44100:cl=mono:d=12",
          "anullsrc=r=44100:cl=mono:d=12"},
         {"-map", "0", "-map", "1", "-map", "2", "-map", "3", "-t", "12", "-c:a", "pcm_s16le"},
         true},
    };
    ScratchDir dir;
    for (const auto& [name, sources, options, twoStreams] : programmes) {
        SCOPED_TRACE(name);
        const std::string file = makeProgramme(dir, name, sources, options);
        ASSERT_FALSE(file.empty());
        const Outcome outcome = qatester({"--json", "--tests", "loudness", file});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const nlohmann::json loudness = json(outcome)["results"]["loudness"];
        const FfmpegLoudness reference = ffmpegLoudness(file, twoStreams);
        ASSERT_TRUE(std::isfinite(reference.integrated) && std::isfinite(reference.range)
                    && std::isfinite(reference.truePeak))
            << "ffmpeg gave no figures";
        EXPECT_NEAR(loudness["integrated"].get<double>(), reference.integrated, 0.1);
        EXPECT_NEAR(loudness["truePeak"].get<double>(), reference.truePeak, 0.2);
        EXPECT_NEAR(loudness["range"].get<double>(), reference.range, 0.2);
        EXPECT_NEAR(loudness["momentaryMax"].get<double>(), reference.momentaryMax, 0.1);
        EXPECT_NEAR(loudness["shortTermMax"].get<double>(), reference.shortTermMax, 0.1);
    }
}

// A profile judges the integrated loudness against its target and tolerance
// and the true peak against its ceiling. A 997 Hz tone on both channels
// measures 20 log10 of its amplitude in both figures: one at -23 passes EBU R
// 128 and ATSC A/85 but not the streaming target, one at -14 only the
// streaming one, and one at -1.5 is under the ceiling of -1 dBTP but over
// ATSC's -2.
TEST(QATesterCli, JudgesLoudnessAgainstDeliveryProfiles)
{
    const struct {
        const char* name;
        double target;
        double tolerance;
        double ceiling;
    } profiles[] = {{"ebu-r128", -23.0, 0.5, -1.0}, {"atsc-a85", -24.0, 2.0, -2.0}, {"streaming", -14.0, 1.0, -1.0}};
    const struct {
        double level;
        const char* profile;
        bool integrated;
        bool truePeak;
    } verdicts[] = {
        {-23.0, "ebu-r128", true, true},  {-23.0, "atsc-a85", true, true},  {-23.0, "streaming", false, true},
        {-14.0, "ebu-r128", false, true}, {-14.0, "atsc-a85", false, true}, {-14.0, "streaming", true, true},
        {-1.5, "ebu-r128", false, true},  {-1.5, "atsc-a85", false, false}, {-1.5, "streaming", false, true},
    };
    ScratchDir dir;
    for (const auto& [level, profileName, integrated, truePeak] : verdicts) {
        SCOPED_TRACE(testing::Message() << level << " dBFS, " << profileName);
        const std::string name = "tone" + std::to_string(static_cast<int>(level * 10)) + ".wav";
        std::string file = dir.path(name).string();
        if (!std::filesystem::exists(file)) {
            const std::string tone = "pow(10," + std::to_string(level) + "/20)*sin(2*PI*997*t)";
            file = makeProgramme(dir, name, {"aevalsrc=exprs='" + tone + "|" + tone + "':s=48000:c=stereo:d=5"},
                                 {"-c:a", "pcm_s16le"});
            ASSERT_FALSE(file.empty());
        }
        const Outcome outcome = qatester({"--json", "--tests", "loudness", "--profile", profileName, file});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const nlohmann::json compliance = json(outcome)["results"]["loudness"]["compliance"];
        const auto profile = std::find_if(std::begin(profiles), std::end(profiles),
                                          [&](const auto& entry) { return entry.name == std::string(profileName); });
        ASSERT_NE(profile, std::end(profiles));
        EXPECT_EQ(compliance["profile"], profileName);
        EXPECT_EQ(compliance["target"], profile->target);
        EXPECT_EQ(compliance["tolerance"], profile->tolerance);
        EXPECT_EQ(compliance["truePeakCeiling"], profile->ceiling);
        EXPECT_EQ(compliance["checks"], nlohmann::json({{"integrated", integrated}, {"truePeak", truePeak}}));
        EXPECT_EQ(compliance["pass"], integrated && truePeak);
    }

    const Outcome text = qatester({"--tests", "loudness", "--profile", "atsc-a85", dir.path("tone-15.wav").string()});
    EXPECT_NE(text.out.find("\n               compliance atsc-a85 (ATSC A/85: -24 LKFS +/- 2 LU, true peak <= -2 "
                            "dBTP): integrated fail, true peak fail: fail\n"),
              std::string::npos)
        << text.out;

    const Outcome unknown = qatester({"--tests", "loudness", "--profile", "ebu", dir.path("tone-15.wav").string()});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("unknown profile 'ebu' (profiles: ebu-r128, atsc-a85, streaming)"), std::string::npos)
        << unknown.err;
}

// --plot writes the plot of each test that ran and found something to show,
// into a folder it makes: PNG files of a size to look at, and nothing else.
// A test that did not run leaves its plot out; one that found nothing to
// plot says so.
TEST(QATesterCli, WritesThePlotsOfTheTestsThatRan)
{
    const struct {
        const char* media;
        const char* tests;
        bool loudness;
        bool picture;
        const char* said;
    } cases[] = {
        {"bars_stereo.mov", "chroma,loudness", true, true, nullptr},
        {"bars_stereo.mov", "loudness", true, false, nullptr},
        {"bars_stereo.mov", "validate,chroma", false, true, nullptr},
        {"audio_only.wav", "chroma,loudness", true, false,
         "qatester: no picture plot: the chroma test checked no picture\n"},
        {"video_only.mov", "chroma,loudness", false, true,
         "qatester: no loudness plot: the loudness test found no pair of channels to measure\n"},
        {"silence.wav", "loudness", false, false, "qatester: no loudness plot: the programme is silent throughout\n"},
    };
    ScratchDir dir;
    int index = 0;
    for (const auto& [media, tests, loudness, picture, said] : cases) {
        SCOPED_TRACE(testing::Message() << media << " " << tests);
        const std::filesystem::path folder = dir.path("plots" + std::to_string(index++)) / "new";
        const Outcome outcome = qatester(
            {"--tests", tests, "--set", "QATesterSlateSeconds=0", "--plot", folder.string(), mediaPath(media)});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        size_t expected = 0;
        for (const auto& [name, wanted] : {std::pair{"loudness.png", loudness}, std::pair{"picture.png", picture}}) {
            const std::string file = (folder / name).string();
            EXPECT_EQ(std::filesystem::exists(file), wanted) << name;
            if (!wanted)
                continue;
            ++expected;
            const cv::Mat image = cv::imread(file, cv::IMREAD_UNCHANGED);
            ASSERT_FALSE(image.empty()) << name << " is no image";
            EXPECT_EQ(image.channels(), 3) << name;
            EXPECT_TRUE(image.cols >= 800 && image.cols <= 4000 && image.rows >= 400 && image.rows <= 4000)
                << name << " is " << image.cols << " x " << image.rows;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
                  static_cast<std::ptrdiff_t>(expected));
        if (said)
            EXPECT_NE(outcome.err.find(said), std::string::npos) << outcome.err;
        else
            EXPECT_EQ(outcome.err.find(" plot: "), std::string::npos) << outcome.err;
    }
}

// A plot folder that cannot be made stops qatester before any test runs.
TEST(QATesterCli, SaysWhyThePlotFolderCannotBeWritten)
{
    ScratchDir dir;
    const std::string file = dir.write("file", "");
    const std::pair<std::string, std::string> cases[] = {
        {file, "it is not a folder"},
        {file + "/plots", "Not a directory"},
        {"", "no folder named"},
    };
    for (const auto& [folder, reason] : cases) {
        const Outcome outcome = qatester({"--tests", "loudness", "--plot", folder, mediaPath("bars_stereo.mov")});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "qatester: cannot write plots to '" + folder + "': " + reason + "\n");
    }
}

// What arrives from the field, through every test: each run ends normally
// with a whole report whose verdicts fit the file.
TEST(QATesterCli, ReportsSensiblyOnHostileMedia)
{
    using Check = std::function<void(const nlohmann::json& report)>;
    const auto picturesChecked = [](const nlohmann::json& report) {
        const nlohmann::json& chroma = report["results"]["chroma"];
        EXPECT_LT(chroma["minY"].get<int>(), chroma["maxY"].get<int>());
        EXPECT_EQ(report["results"]["transitions"], 0);
        EXPECT_EQ(report["results"]["tearing"], true);
    };
    const auto noPictures = [](const nlohmann::json& report) {
        EXPECT_TRUE(report["results"]["chroma"].is_null());
        EXPECT_TRUE(report["results"]["tearing"].is_null());
    };
    const std::vector<std::pair<std::string, Check>> cases = {
        {mediaPath("size_shrinks.ts"), picturesChecked},
        {mediaPath("size_grows.ts"), picturesChecked},
        {mediaPath("surround_then_stereo.ts"),
         [&](const nlohmann::json& report) {
             picturesChecked(report);
             EXPECT_EQ(report["results"]["levels"]["entries"].size(), 6u);
             EXPECT_TRUE(report["results"]["loudness"]["loudness"].is_number());
         }},
        {mediaPath("stereo_then_surround.ts"),
         [&](const nlohmann::json& report) {
             picturesChecked(report);
             EXPECT_EQ(report["results"]["levels"]["entries"].size(), 2u);
         }},
        {mediaPath("bars_raw.m2v"),
         [&](const nlohmann::json& report) {
             picturesChecked(report);
             EXPECT_EQ(report["results"]["framerate"]["matches"], true);
         }},
        {mediaPath("bars_raw.h264"), picturesChecked},
        {mediaPath("loud_late_three_streams.mkv"),
         [&](const nlohmann::json& report) {
             noPictures(report);
             // Stream 0 alone measures -18.7 LKFS ungated and -11.5 LUFS
             // gated (as ffmpeg's ebur128 has it); cut short by the streams
             // nobody reads, both measured -30.
             EXPECT_NEAR(report["results"]["loudness"]["loudness"].get<double>(), -18.7, 0.1);
             EXPECT_NEAR(report["results"]["loudness"]["integrated"].get<double>(), -11.5, 0.1);
         }},
        {mediaPath("cover_art.mp3"),
         [&](const nlohmann::json& report) {
             noPictures(report);
             EXPECT_EQ(report["listener"]["pixelFormatExceptions"], 0);
             EXPECT_EQ(report["results"]["levels"]["entries"].size(), 1u);
         }},
        {mediaPath("truncated.ts"), picturesChecked},
        // Read converted to planar 4:2:2 (one second: too short for the
        // picture tests' hundred checks).
        {mediaPath("packed422.mkv"),
         [&](const nlohmann::json& report) {
             EXPECT_EQ(report["results"]["validate"], true);
             EXPECT_EQ(report["listener"]["pixelFormatExceptions"], 0);
         }},
        {mediaPath("huge_rate.wav"), noPictures},
    };
    for (const auto& [file, check] : cases) {
        SCOPED_TRACE(file);
        const Outcome run = qatester({"--json", "--set", "QATesterSlateSeconds=0", file});
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json report = json(run);
        EXPECT_EQ(report["results"].size(), 14u);
        check(report);
    }
}

namespace {

// A folder of media under names that do not tell: what a batch finds is
// chosen by content. Its media files in the order of their paths.
struct MediaFolder {
    ScratchDir dir;
    std::string root = dir.path("batch").string();
    std::vector<std::string> media;

    MediaFolder()
    {
        const auto copy = [&](const std::string& fixture, const std::string& name) {
            const std::filesystem::path target = std::filesystem::path(root) / name;
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy_file(mediaPath(fixture), target);
            return target.string();
        };
        media.push_back(copy("bars_stereo.mov", "a-take"));
        media.push_back(copy("audio_only.wav", "deeper/inside/b.bin"));
        media.push_back(copy("grey126.mkv", "deeper/c.mkv"));
        // Five audio streams: a layout the sound tests do not read.
        media.push_back(copy("streams5.mov", "e-two-streams.mov"));
        copy("not_media.mov", "deeper/looks-like.mov");
        dir.write("batch/notes.txt", "not media\n");
        std::filesystem::create_directory_symlink(root, std::filesystem::path(root) / "deeper" / "loop");
        std::sort(media.begin(), media.end());
    }
};

const std::vector<std::string> BatchTests = {"--set", "QATesterSlateSeconds=0", "--tests", "validate,chroma,loudness"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more)
{
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

} // namespace

// A folder is searched at any depth, without following links, for files
// that are media by their content; each one found gets the very object a
// run on it alone prints, one a line, in the order of the paths.
TEST(QATesterBatch, ReportsEveryMediaFileOfAFolderAsJsonLines)
{
    MediaFolder folder;
    const Outcome batch = qatester(with(BatchTests, {"--json", folder.root}));
    ASSERT_EQ(batch.status, 0) << batch.err;
    const std::vector<nlohmann::json> lines = jsonLines(batch);
    ASSERT_EQ(lines.size(), folder.media.size()) << batch.out;
    for (size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(folder.media[k]);
        const Outcome alone = qatester(with(BatchTests, {"--json", folder.media[k]}));
        EXPECT_EQ(lines[k], json(alone));
        EXPECT_EQ(lines[k]["file"], folder.media[k]);
        EXPECT_EQ(lines[k]["results"].size(), 3u);
    }
}

// Files and folders may be named together; one that cannot be read is
// reported in its place, said why on standard error, and makes the status 1
// while every other file is still checked.
TEST(QATesterBatch, ChecksTheRestWhenOneFileCannotBeRead)
{
    MediaFolder folder;
    ScratchDir empty;
    const std::string missing = folder.dir.path("missing.mov").string();
    const std::string none = empty.path("").string();
    const std::vector<std::string> inputs = {mediaPath("streams1.mov"), missing, folder.root, none};
    const Outcome batch = qatester(with(with(BatchTests, {"--json"}), inputs));
    EXPECT_EQ(batch.status, 1);
    const std::vector<nlohmann::json> lines = jsonLines(batch);
    std::vector<std::string> files;
    for (const nlohmann::json& line : lines)
        files.push_back(line["file"]);
    std::vector<std::string> expected = {mediaPath("streams1.mov"), missing};
    expected.insert(expected.end(), folder.media.begin(), folder.media.end());
    expected.push_back(none);
    EXPECT_EQ(files, expected);
    ASSERT_EQ(lines.size(), expected.size());
    EXPECT_EQ(lines[1]["error"], "No such file or directory");
    EXPECT_EQ(lines.back()["error"], "it holds no media file");
    for (size_t k : {size_t(0), size_t(2), size_t(3), size_t(4)})
        EXPECT_FALSE(lines[k].contains("error")) << lines[k];
    EXPECT_EQ(batch.err,
              "qatester: cannot read '" + missing + "': No such file or directory\nqatester: cannot read '" + none
                  + "': it holds no media file\n");
}

// Several files at once, the jobs shared between them and their tests, give
// what one file at a time gives.
TEST(QATesterBatch, ChecksFilesAtOnceWithTheSameReport)
{
    MediaFolder folder;
    const Outcome serial = qatester(with(BatchTests, {"--json", "--jobs", "1", folder.root}));
    for (const char* jobs : {"2", "3", "8"}) {
        SCOPED_TRACE(jobs);
        const Outcome parallel = qatester(with(BatchTests, {"--json", "--jobs", jobs, folder.root}));
        ASSERT_EQ(parallel.status, 0) << parallel.err;
        EXPECT_EQ(parallel.out, serial.out);
    }
}

// On text output a batch ends with a table: a column per test with the
// verdicts the JSON report holds, the duration the probe finds, and why a
// file could not be read.
TEST(QATesterBatch, EndsTheTextWithASummaryTable)
{
    MediaFolder folder;
    const std::string missing = folder.dir.path("missing.mov").string();
    const Outcome text = qatester(with(BatchTests, {"--profile", "ebu-r128", folder.root, missing}));
    EXPECT_EQ(text.status, 1);
    const Outcome data = qatester(with(BatchTests, {"--profile", "ebu-r128", "--json", folder.root}));
    const std::vector<nlohmann::json> reports = jsonLines(data);
    ASSERT_EQ(reports.size(), folder.media.size());

    const std::string table = text.out.substr(text.out.rfind("\nfile ") + 1);
    std::istringstream in(table);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string word; words >> word;)
            row.push_back(word);
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 1 + folder.media.size() + 1) << table;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"file", "duration", "validate", "chroma", "loudness", "compliance"}));
    const auto judged = [](bool pass) { return pass ? "pass" : "fail"; };
    for (size_t k = 0; k < reports.size(); ++k) {
        SCOPED_TRACE(folder.media[k]);
        const std::vector<std::string>& row = rows[k + 1];
        ASSERT_EQ(row.size(), 6u) << table;
        const nlohmann::json& results = reports[k]["results"];
        EXPECT_EQ(row[0], folder.media[k]);
        // The fixtures last less than a minute: 0:SS.hh, as ffprobe has it.
        const Outcome probe
            = run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", folder.media[k]});
        const long long hundredths = std::llround(std::stod(probe.out) * 100.0);
        char duration[32];
        std::snprintf(duration, sizeof duration, "0:%02lld.%02lld", hundredths / 100, hundredths % 100);
        EXPECT_EQ(row[1], duration) << table;
        EXPECT_EQ(row[2], results["validate"].get<bool>() ? "valid" : "invalid");
        // No picture checked: no chroma figures at all.
        const bool pictures = !results["chroma"].is_null();
        EXPECT_EQ(row[3], pictures ? judged(results["chroma"]["withinLimits"]) : "none");
        // A test that could not read the streams measured nothing.
        const nlohmann::json& heard = reports[k]["listener"]["streamSetupExceptions"];
        const bool unread = std::any_of(heard.begin(), heard.end(), [](const nlohmann::json& text) {
            return text.get<std::string>().rfind("QALoudness:", 0) == 0;
        });
        // Nor does one whose file has no sound: no figure, no compliance.
        if (results["loudness"].is_null()) {
            EXPECT_EQ(row[4], "none");
            EXPECT_EQ(row[5], "-");
            continue;
        }
        EXPECT_EQ(row[4], unread ? "none" : judged(results["loudness"]["withinLimits"]));
        EXPECT_EQ(row[5], judged(results["loudness"]["compliance"]["pass"]));
    }
    EXPECT_EQ(rows.back(),
              (std::vector<std::string>{missing, "cannot", "read:", "No", "such", "file", "or", "directory"}));
}

// On a terminal the status line follows the batch: files done of all, and
// the files being checked; on a pipe nothing of it is written.
TEST(QATesterBatch, ShowsTheBatchOnATerminalOnly)
{
    MediaFolder folder;
    PseudoTerminal terminal;
    const Outcome drawn = qatester(with(BatchTests, {"--jobs", "1", folder.root}), {}, &terminal);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    for (size_t done = 0; done < folder.media.size(); ++done) {
        const std::string count = std::to_string(done) + "/" + std::to_string(folder.media.size()) + " files  "
            + std::filesystem::path(folder.media[done]).filename().string();
        EXPECT_NE(drawn.err.find(count), std::string::npos) << count << " in " << drawn.err;
    }
    const Outcome piped = qatester(with(BatchTests, {"--jobs", "1", folder.root}));
    EXPECT_EQ(piped.err.find("files"), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
}

namespace {

// A report page read as the XML it is also written as: a page that does not
// parse fails here, and so would an unescaped text from the file.
struct Page {
    pugi::xml_document document;
    pugi::xml_parse_result parsed;

    explicit Page(const std::string& path)
        : parsed(document.load_file(path.c_str(), pugi::parse_default | pugi::parse_doctype))
    {
    }

    std::string title() const { return document.select_node("/html/head/title").node().text().get(); }

    // The rows of the first table under the heading `heading`, cells as text.
    std::vector<std::vector<std::string>> table(const std::string& heading) const
    {
        std::vector<std::vector<std::string>> rows;
        const pugi::xpath_node found
            = document.select_node(("//h2[text()='" + heading + "']/following-sibling::table[1]").c_str());
        for (const pugi::xml_node row : found.node().children("tr")) {
            std::vector<std::string> cells;
            for (const pugi::xml_node cell : row.children())
                cells.push_back(cell.first_child().value());
            rows.push_back(cells);
        }
        return rows;
    }
};

// Nothing in the page runs or fetches anything: no script, no handler, no
// frame or style sheet or font from elsewhere, every image inline, every
// link a page beside it.
void expectSelfContained(const pugi::xml_document& page, const std::filesystem::path& folder)
{
    std::vector<pugi::xml_node> nodes;
    for (const pugi::xpath_node& each : page.select_nodes("//*"))
        nodes.push_back(each.node());
    ASSERT_FALSE(nodes.empty());
    for (const pugi::xml_node node : nodes) {
        const std::string name = node.name();
        EXPECT_TRUE(name != "script" && name != "link" && name != "iframe" && name != "object" && name != "embed")
            << name;
        for (const pugi::xml_attribute attribute : node.attributes()) {
            const std::string key = attribute.name();
            const std::string value = attribute.value();
            EXPECT_NE(key.rfind("on", 0), 0u) << key;
            if (key == "src") {
                EXPECT_EQ(value.rfind("data:image/png;base64,", 0), 0u) << value.substr(0, 40);
            }
            if (key == "href") {
                EXPECT_EQ(value.find(':'), std::string::npos) << value;
                EXPECT_TRUE(std::filesystem::is_regular_file(folder / value)) << value;
            }
        }
    }
    EXPECT_EQ(std::string(page.select_node("//style").node().text().get()).find("url("), std::string::npos);
}

std::vector<unsigned char> fromBase64(const std::string& text)
{
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0)
        return {};
    bytes.resize(static_cast<size_t>(length) - std::count(text.end() - 2, text.end(), '='));
    return bytes;
}

} // namespace

// One page per file beside an index of the batch: the verdicts the JSON
// report gives, the very plots --plot writes inline, the probe's facts and
// the settings the tests read; every text from the file escaped, nothing
// fetched or run.
TEST(QATesterReport, WritesAPagePerFileAndAnIndexOfTheBatch)
{
    MediaFolder folder;
    const std::string title = "<script>alert(1)</script> & \"Promo\"";
    const std::string named = (std::filesystem::path(folder.root) / "<b>&'x'.mov").string();
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-i", mediaPath("bars_stereo.mov"), "-c", "copy", "-metadata",
                   "title=" + title, named})
                  .status,
              0);
    folder.media.push_back(named);
    std::sort(folder.media.begin(), folder.media.end());
    const std::filesystem::path reports = folder.dir.path("reports") / "new";
    const std::vector<std::string> tests = {"--set", "QATesterSlateSeconds=0", "--tests", "validate,chroma,loudness"};
    const Outcome written = qatester(with(tests, {"--report", reports.string(), folder.root}));
    ASSERT_EQ(written.status, 0) << written.err;
    const std::vector<nlohmann::json> lines = jsonLines(qatester(with(tests, {"--json", folder.root})));
    ASSERT_EQ(lines.size(), folder.media.size());

    Page index((reports / "index.html").string());
    ASSERT_TRUE(index.parsed) << index.parsed.description();
    expectSelfContained(index.document, reports);
    const pugi::xpath_node_set links = index.document.select_nodes("//table/tr/td/a");
    ASSERT_EQ(links.size(), folder.media.size());
    for (size_t k = 0; k < folder.media.size(); ++k) {
        SCOPED_TRACE(folder.media[k]);
        EXPECT_EQ(std::string(links[k].node().text().get()), folder.media[k]);
        Page page((reports / links[k].node().attribute("href").value()).string());
        ASSERT_TRUE(page.parsed) << page.parsed.description();
        expectSelfContained(page.document, reports);
        EXPECT_EQ(page.title(), "QA report: " + std::filesystem::path(folder.media[k]).filename().string());

        const nlohmann::json& results = lines[k]["results"];
        const std::vector<std::vector<std::string>> verdicts = page.table("Verdicts");
        ASSERT_EQ(verdicts.size(), 1 + results.size());
        EXPECT_EQ(verdicts[1][0], "validate");
        EXPECT_EQ(verdicts[1][1], results["validate"].get<bool>() ? "valid" : "invalid");
        EXPECT_EQ(verdicts[2][0], "chroma");
        // No picture checked: no chroma figures at all.
        const bool pictures = !results["chroma"].is_null();
        EXPECT_EQ(verdicts[2][1], !pictures ? "none" : results["chroma"]["withinLimits"].get<bool>() ? "pass" : "fail");

        // The same pictures as --plot draws, byte for byte.
        const std::filesystem::path plots = folder.dir.path("plots" + std::to_string(k));
        ASSERT_EQ(qatester(with(tests, {"--plot", plots.string(), folder.media[k]})).status, 0);
        std::vector<std::vector<unsigned char>> expected;
        for (const char* name : {"loudness.png", "picture.png"}) {
            if (std::filesystem::exists(plots / name)) {
                const std::string bytes = readFile((plots / name).string());
                expected.emplace_back(bytes.begin(), bytes.end());
            }
        }
        std::vector<std::vector<unsigned char>> inline_;
        for (const pugi::xpath_node& image : page.document.select_nodes("//img"))
            inline_.push_back(fromBase64(std::string(image.node().attribute("src").value()).substr(22)));
        EXPECT_EQ(inline_, expected);

        const std::vector<std::vector<std::string>> settings = page.table("Settings");
        ASSERT_FALSE(settings.empty());
        EXPECT_EQ(settings[0], (std::vector<std::string>{"QATesterSlateSeconds", "0"}));
        // The bundled file's own line for it comes later, and is unused.
        const auto later = std::find_if(settings.begin() + 1, settings.end(), [](const auto& row) {
            return !row.empty() && row[0] == "QATesterSlateSeconds";
        });
        ASSERT_NE(later, settings.end());
        EXPECT_THAT(later->back(), testing::EndsWith(" (unused: an earlier line sets it)"));

        const Outcome codec = run({"ffprobe", "-v", "error", "-select_streams", "0", "-show_entries",
                                   "stream=codec_name", "-of", "default=noprint_wrappers=1:nokey=1", folder.media[k]});
        const pugi::xpath_node stream = page.document.select_node(
            "//h3[starts-with(text(), 'Stream 0: ')]/following-sibling::table[1]/tr[th='codec']/td");
        EXPECT_EQ(std::string(stream.node().text().get()), codec.out.substr(0, codec.out.find('\n')));
    }
    // The container's title, markup and all, is text on the page.
    const std::string page = readFile((reports / links[0].node().attribute("href").value()).string());
    Page first((reports / links[0].node().attribute("href").value()).string());
    EXPECT_EQ(std::string(first.document.select_node("//tr[th='title']/td").node().text().get()), title);
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

// A report folder that cannot be made stops qatester before any test runs.
TEST(QATesterReport, SaysWhyTheReportFolderCannotBeWritten)
{
    ScratchDir dir;
    const std::string file = dir.write("file", "");
    const std::pair<std::string, std::string> cases[] = {
        {file, "it is not a folder"},
        {file + "/reports", "Not a directory"},
    };
    for (const auto& [folder, reason] : cases) {
        const Outcome outcome = qatester({"--tests", "validate", "--report", folder, mediaPath("bars_stereo.mov")});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "qatester: cannot write the report to '" + folder + "': " + reason + "\n");
    }
}

// In a batch each file's plots go into a folder of its own name, a name met
// before getting a number: the same plots as the file alone gets.
TEST(QATesterBatch, PlotsEachFileIntoAFolderOfItsName)
{
    MediaFolder folder;
    const std::string again = folder.dir.path("other/c.mkv").string();
    std::filesystem::create_directories(std::filesystem::path(again).parent_path());
    std::filesystem::copy_file(mediaPath("bars_stereo.mov"), again);
    const std::filesystem::path plots = folder.dir.path("plots");
    const Outcome batch = qatester(with(BatchTests, {"--plot", plots.string(), folder.root, again}));
    ASSERT_EQ(batch.status, 0) << batch.err;
    std::vector<std::string> media = folder.media;
    media.push_back(again);
    std::vector<std::string> expected;
    for (const std::string& file : media) {
        std::string name = std::filesystem::path(file).filename().string();
        if (std::find(expected.begin(), expected.end(), name) != expected.end())
            name += "-2";
        expected.push_back(name);
    }
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(plots))
        made.push_back(entry.path().filename().string());
    std::sort(made.begin(), made.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(made, sorted);
    for (size_t k = 0; k < media.size(); ++k) {
        SCOPED_TRACE(media[k]);
        const std::filesystem::path alone = folder.dir.path("alone" + std::to_string(k));
        ASSERT_EQ(qatester(with(BatchTests, {"--plot", alone.string(), media[k]})).status, 0);
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(alone)) {
            ++files;
            EXPECT_EQ(readFile((plots / expected[k] / entry.path().filename()).string()),
                      readFile(entry.path().string()))
                << entry.path().filename();
        }
        EXPECT_GT(files, 0u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(plots / expected[k]),
                                std::filesystem::directory_iterator()),
                  static_cast<std::ptrdiff_t>(files));
    }
}

TEST(QATesterCli, EndsAFullRunOnADisplayWithoutQtsThreadWarnings)
{
    // The timecode test opens its windows on the virtual display while the
    // other tests run on threads of their own.
    ScratchDir dir;
    const std::string log = dir.path("qa.log").string();
    const Outcome all = run({"xvfb-run", "--auto-servernum", QATESTER_PATH, "--jobs", "4", "--set",
                             "QATesterSlateSeconds=0", "--log", log, mediaPath("grey126.mkv")});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("\n  timecode     ran\n"), std::string::npos) << all.out;
    EXPECT_EQ(readFile(log).find("QATimecode: No display available"), std::string::npos) << "it had a display";
    EXPECT_EQ(all.err.find("Timers cannot be stopped from another thread"), std::string::npos) << all.err;
}

TEST(QATesterCli, ShowsTheEngineBannerOnceWhenTestsRunAtOnce)
{
    // With a log the engine prints its banner on the console too.
    ScratchDir dir;
    const Outcome all = qatester({"--jobs", "4", "--set", "QATesterSlateSeconds=0", "--log",
                                  dir.path("qa.log").string(), mediaPath("grey126.mkv")});
    ASSERT_EQ(all.status, 0) << all.err;
    size_t banners = 0;
    for (auto at = all.err.find("--- QATester ---"); at != std::string::npos;
         at = all.err.find("--- QATester ---", at + 1))
        ++banners;
    EXPECT_EQ(banners, 1u) << all.err;
    // Every test still ran, each on a tester of its thread.
    EXPECT_NE(all.out.find("\n  dropframe "), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("\n  validate "), std::string::npos) << all.out;
}
