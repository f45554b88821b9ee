#include "support/TestMedia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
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
// killed and has status -1, so that a hang fails its test.
Outcome run(std::vector<std::string> words, const std::vector<std::string>& extraEnvironment = {})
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
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment.data()) == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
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
    outcome.err = readFile(err);
    return outcome;
}

Outcome qatester(const std::vector<std::string>& args, const std::vector<std::string>& environment = {})
{
    std::vector<std::string> words = {QATESTER_PATH};
    words.insert(words.end(), args.begin(), args.end());
    return run(words, environment);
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

    const Outcome packed = qatester({"--json", "--tests", "validate", mediaPath("packed422.mkv")});
    EXPECT_EQ(json(packed)["valid"], false);
    EXPECT_EQ(json(packed)["listener"]["pixelFormatExceptions"], 1);

    const Outcome text = qatester({"--tests", "validate,chroma", mediaPath("audio_only.wav")});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("validate     not valid"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("stream setup exception: QATester: No video stream."), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("stream setup exception: QAChroma: No video stream\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("chroma       no picture checked\n"), std::string::npos) << text.out;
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
    unreadable(folder, "it is a directory");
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
    const nlohmann::json silent = json(silence)["results"]["loudness"];
    EXPECT_EQ(silent["loudness"], nullptr);
    EXPECT_EQ(silent["withinLimits"], false);
    for (const char* figure : {"integrated", "truePeak", "momentaryMax", "shortTermMax"})
        EXPECT_EQ(silent[figure], nullptr) << figure;

    const Outcome none = qatester({"--json", "--tests", "levels", mediaPath("video_only.mov")});
    EXPECT_EQ(json(none)["results"]["levels"], nullptr);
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
        EXPECT_EQ(report["results"]["chroma"]["withinLimits"], false);
        EXPECT_EQ(report["results"]["tearing"], false);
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
        {mediaPath("packed422.mkv"),
         [&](const nlohmann::json& report) {
             noPictures(report);
             EXPECT_GT(report["listener"]["pixelFormatExceptions"].get<int>(), 0);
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
