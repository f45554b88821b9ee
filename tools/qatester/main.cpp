// qatester: runs the QA engine's tests on a media file from a terminal or a
// script, and reports the verdicts as text or as one JSON object.

#include "common/TerminalLine.h"
#include "qatester/Measurements.h"
#include "qatester/Plots.h"
#include "qatester/ProgressBoard.h"
#include "qatester/TestCatalogue.h"
#include "qatester/TestRunner.h"

#include "QATester.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/program_options.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <malloc.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace po = boost::program_options;
namespace fs = std::filesystem;

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitUnreadable = 1;

const char* const Usage
    = "Usage: qatester [--config FILE] [--log FILE] [--set KEY=VALUE]... [--tests LIST] [--jobs N] [--profile NAME] "
      "[--plot DIR] [--visual] [--whole] [--json] MEDIA\n";

struct UsageError {
    std::string message;
};

struct Options {
    std::string media;
    std::string config;
    // The settings file as read, for merging with the overrides.
    std::string configText;
    std::string log;
    std::vector<std::string> overrides;
    std::vector<const CatalogueTest*> tests;
    int jobs = 1;
    const LoudnessProfile* profile = nullptr;
    std::optional<std::string> plotFolder;
    bool json = false;
};

// The settings file the engine gets when none is named: installed beside the
// program's data, or the one in the source tree for a build-tree program.
std::string bundledConfig()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path installed = self.parent_path() / QATESTER_INSTALLED_CONFIG;
        if (fs::is_regular_file(installed, error))
            return installed.lexically_normal().string();
    }
    return QATESTER_SOURCE_CONFIG;
}

// A settings file's contents. The engine takes only a regular file of up to
// QA_MAX_SETTINGS_BYTES; anything else (a folder, a FIFO or a device such as
// /dev/zero) is refused here as a bad option value, before a read could
// block or run without end.
std::string readSettingsFile(const std::string& path)
{
    const std::string named = "the settings file '" + path + "'";
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw UsageError{"cannot read " + named + ": " + std::strerror(errno)};
    std::string text;
    struct stat status {};
    std::optional<std::string> problem;
    if (fstat(fd, &status) != 0)
        problem = "cannot read " + named + ": " + std::strerror(errno);
    else if (S_ISDIR(status.st_mode))
        problem = named + " is a directory";
    else if (!S_ISREG(status.st_mode))
        problem = named + " is not a regular file";
    // One byte past the bound tells a file that is too large, even one that
    // grew after fstat.
    while (!problem && text.size() <= QA_MAX_SETTINGS_BYTES) {
        char buffer[65536];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            problem = "cannot read " + named + ": " + std::strerror(errno);
        else if (count == 0)
            break;
        else
            text.append(buffer, static_cast<std::size_t>(count));
    }
    close(fd);
    if (!problem && text.size() > QA_MAX_SETTINGS_BYTES)
        problem = named + " is larger than 1 MiB";
    if (problem)
        throw UsageError{*problem};
    return text;
}

std::vector<const CatalogueTest*> parseTests(const std::string& list)
{
    std::vector<std::string> names;
    boost::algorithm::split(names, list, boost::algorithm::is_any_of(","));
    std::vector<const CatalogueTest*> tests;
    for (std::string& name : names) {
        boost::algorithm::trim(name);
        const auto& known = knownTestNames();
        if (std::find(known.begin(), known.end(), name) == known.end())
            throw UsageError{"unknown test '" + name + "' (tests: " + boost::algorithm::join(known, ", ") + ")"};
        const CatalogueTest* test = findTest(name);
        if (!test)
            throw UsageError{"the test '" + name + "' is not available in this engine yet"};
        if (std::find(tests.begin(), tests.end(), test) == tests.end())
            tests.push_back(test);
    }
    // The tests run in the catalogue's order, whatever the order asked.
    std::sort(tests.begin(), tests.end());
    return tests;
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    po::options_description named("Options");
    // clang-format off
    named.add_options()
        ("help,h", "show this help and exit")
        ("config", po::value<std::string>(), "settings file (default: the bundled qatester2.cfg)")
        ("log", po::value<std::string>(), "append the engine's log to this file")
        ("set", po::value<std::vector<std::string>>()->composing(), "a settings line that wins over the file")
        ("tests", po::value<std::string>(), "comma-separated tests (default: all)")
        ("jobs,j", po::value<int>(), "tests run at once, each on a reader of its own (default: the number of cores)")
        ("profile", po::value<std::string>(), "judge the loudness against a delivery profile")
        ("plot", po::value<std::string>(), "write PNG plots of the loudness and chroma tests into this folder")
        ("visual", "show the tests' plots in windows (as --set QATesterVisual=1)")
        ("whole", "check every picture and audio block after the slate (every ...FrameChecks=all)")
        ("json", "print one JSON object instead of text");
    // clang-format on
    po::options_description hidden;
    hidden.add_options()("media", po::value<std::string>());
    po::options_description all;
    all.add(named).add(hidden);
    po::positional_options_description positional;
    positional.add("media", 1);

    po::variables_map values;
    try {
        po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(), values);
        po::notify(values);
    } catch (const po::error& error) {
        throw UsageError{error.what()};
    }
    if (values.count("help")) {
        std::cout << Usage << "\n"
                  << named << "\nTests: " << boost::algorithm::join(knownTestNames(), ", ")
                  << "\nProfiles: " << boost::algorithm::join(loudnessProfileNames(), ", ") << "\n";
        return std::nullopt;
    }
    if (!values.count("media"))
        throw UsageError{"no media file given"};

    Options options;
    options.media = values["media"].as<std::string>();
    options.json = values.count("json") > 0;
    if (values.count("log"))
        options.log = values["log"].as<std::string>();
    if (values.count("config")) {
        options.config = values["config"].as<std::string>();
        options.configText = readSettingsFile(options.config);
    } else {
        options.config = bundledConfig();
        // The program's own file: where it is missing, the engine's defaults
        // stand.
        std::error_code missing;
        if (fs::exists(options.config, missing))
            options.configText = readSettingsFile(options.config);
    }
    if (values.count("set")) {
        for (const std::string& line : values["set"].as<std::vector<std::string>>()) {
            const auto equals = line.find('=');
            if (equals == std::string::npos || equals == 0 || line.find('=', equals + 1) != std::string::npos)
                throw UsageError{"--set takes KEY=VALUE, with one '=': '" + line + "'"};
            options.overrides.push_back(line);
        }
    }
    if (values.count("profile")) {
        const std::string name = values["profile"].as<std::string>();
        options.profile = findLoudnessProfile(name);
        if (!options.profile)
            throw UsageError{"unknown profile '" + name
                             + "' (profiles: " + boost::algorithm::join(loudnessProfileNames(), ", ") + ")"};
    }
    if (values.count("plot"))
        options.plotFolder = values["plot"].as<std::string>();
    if (values.count("visual"))
        options.overrides.insert(options.overrides.begin(), "QATesterVisual=1");
    // After the --set lines, which win over it.
    if (values.count("whole")) {
        for (const char* key : QA_FRAME_CHECKS_KEYS)
            options.overrides.push_back(std::string(key) + "=all");
    }
    // The engine reads the merged file under the same bound.
    std::size_t merged = options.configText.size();
    for (const std::string& line : options.overrides)
        merged += line.size() + 1;
    if (merged > QA_MAX_SETTINGS_BYTES)
        throw UsageError{"the settings file and the --set lines come to more than 1 MiB"};
    options.jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (values.count("jobs")) {
        options.jobs = values["jobs"].as<int>();
        if (options.jobs < 1)
            throw UsageError{"--jobs takes a number of at least 1"};
    }
    if (values.count("tests")) {
        options.tests = parseTests(values["tests"].as<std::string>());
    } else {
        for (const CatalogueTest& test : availableTests())
            options.tests.push_back(&test);
    }
    return options;
}

// A settings file made of the overrides followed by the named file's text,
// for the engine takes the first line that matches a key. Removed when
// destroyed.
class MergedSettings {
public:
    MergedSettings(const std::string& configText, const std::vector<std::string>& overrides)
    {
        std::string pattern = (fs::temp_directory_path() / "qatester-XXXXXX.cfg").string();
        const int fd = mkstemps(pattern.data(), 4);
        if (fd < 0)
            throw std::runtime_error(std::string("cannot create a settings file: ") + std::strerror(errno));
        close(fd);
        path = pattern;
        std::ofstream out(path, std::ios::binary);
        for (const std::string& line : overrides)
            out << line << '\n';
        out << configText;
    }
    ~MergedSettings()
    {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    MergedSettings(const MergedSettings&) = delete;
    MergedSettings& operator=(const MergedSettings&) = delete;

    std::string path;
};

// What a file that is not a regular one is, for the reason it is refused.
std::string fileKind(fs::file_type type)
{
    switch (type) {
    case fs::file_type::fifo:
        return "a FIFO";
    case fs::file_type::socket:
        return "a socket";
    case fs::file_type::character:
        return "a character device";
    case fs::file_type::block:
        return "a block device";
    default:
        return "a special file";
    }
}

// Why the engine cannot read the file at all, or nothing when it can. Only a
// regular file is opened: a FIFO would block the open, a device read on
// without end.
std::optional<std::string> unreadableReason(const std::string& media)
{
    std::error_code error;
    const fs::file_status status = fs::status(media, error);
    if (error)
        return error.message();
    if (fs::is_directory(status))
        return "it is a directory";
    if (!fs::is_regular_file(status))
        return "it is " + fileKind(status.type()) + ", not a regular file";
    // The engine's reader says no more than that it failed: the system's own
    // reason (a permission, say) is found by opening the file here.
    const int fd = open(media.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::string(std::strerror(errno));
    close(fd);
    if (fs::file_size(media, error) == 0)
        return "the file is empty";
    const QA_FileStreams streams = QATester::probeFile(media);
    if (!streams.opened)
        return "not a media file the engine can open";
    if (!streams.video && streams.audioStreams == 0)
        return "the file holds no audio or video streams";
    return std::nullopt;
}

void printText(std::FILE* out, const Options& options, const std::vector<TestReport>& reports)
{
    std::fprintf(out, "%s\n", options.media.c_str());
    for (const TestReport& report : reports) {
        std::fprintf(out, "  %-12s %s\n", report.name.c_str(), report.outcome.summary.c_str());
        for (const std::string& line : report.outcome.details)
            std::fprintf(out, "  %-12s %s\n", "", line.c_str());
        for (const std::string& call : report.listenerCalls)
            std::fprintf(out, "  %-12s   %s\n", "", call.c_str());
    }
}

// A file that cannot be read gets no verdicts: its document holds the error,
// no results and is not valid.
void printJson(std::FILE* out, const Options& options, const std::vector<TestReport>& reports,
               const std::optional<std::string>& problem)
{
    nlohmann::json results = nlohmann::json::object();
    nlohmann::json valid = problem ? nlohmann::json(false) : nlohmann::json(nullptr);
    std::vector<std::string> setupExceptions;
    int pixelFormatExceptions = 0;
    for (const TestReport& report : reports) {
        results[report.name] = report.outcome.result;
        if (report.name == "validate")
            valid = report.outcome.result;
        setupExceptions.insert(setupExceptions.end(), report.streamSetupExceptions.begin(),
                               report.streamSetupExceptions.end());
        pixelFormatExceptions += report.pixelFormatExceptions;
    }
    nlohmann::json document = {
        {"file", options.media},
        {"valid", valid},
        {"results", results},
        {"listener", {{"streamSetupExceptions", setupExceptions}, {"pixelFormatExceptions", pixelFormatExceptions}}},
    };
    if (problem)
        document["error"] = *problem;
    std::fprintf(out, "%s\n", document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // The tests take and give back pictures by the megabyte, several at a
    // time each and from several threads: left to its defaults, malloc maps
    // and unmaps every one of them (or trims the heap under them), and the
    // page faults cost a 1080-line pulldown test three quarters of its time.
    // One heap that keeps what it was given holds no more than the run's
    // peak.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);

    std::optional<Options> parsed;
    try {
        parsed = parseOptions(argc, argv);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "qatester: %s\n%s", error.message.c_str(), Usage);
        return ExitUsage;
    }
    if (!parsed)
        return 0;
    const Options& options = *parsed;
    if (options.plotFolder) {
        if (const std::optional<std::string> problem = preparePlotFolder(*options.plotFolder)) {
            std::fprintf(stderr, "qatester: cannot write plots to '%s': %s\n", options.plotFolder->c_str(),
                         problem->c_str());
            return ExitUnreadable;
        }
    }

    // The engine prints its log lines on standard output; they go to standard
    // error so that standard output holds the report alone.
    const int reportFd = dup(STDOUT_FILENO);
    std::FILE* report = reportFd >= 0 ? fdopen(reportFd, "w") : nullptr;
    if (!report || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "qatester: cannot set up the output: %s\n", std::strerror(errno));
        return ExitUnreadable;
    }

    try {
        const std::optional<std::string> problem = unreadableReason(options.media);
        Measurements measurements(options.profile, options.plotFolder.has_value());
        std::vector<TestReport> reports;
        // The tests are not run on a file that cannot be read: their verdicts
        // would say nothing about it.
        if (!problem) {
            std::optional<MergedSettings> merged;
            if (!options.overrides.empty())
                merged.emplace(options.configText, options.overrides);
            const std::string settingsPath = merged ? merged->path : options.config;
            TerminalLine terminal(STDERR_FILENO);
            std::optional<ProgressBoard> board;
            if (terminal.isTerminal())
                board.emplace(terminal, fs::path(options.media).filename().string(), options.tests.size());
            // The plots' windows belong to one thread at a time.
            const bool visual = QATester::showsVisualisations(settingsPath);
            // One sink for every test: each test feeds its own part of it.
            reports = runTests(
                options.tests, visual ? 1 : options.jobs,
                [&](QAListener* listener) {
                    auto tester = std::make_unique<QATester>(options.media, listener, settingsPath, options.log);
                    tester->setMeasurementSink(&measurements);
                    return tester;
                },
                [&](const CatalogueTest& test, QATester& tester) { return test.run(tester, measurements); },
                board ? &*board : nullptr);
            if (board)
                board->clear();
        }
        std::fflush(stdout);

        if (options.json)
            printJson(report, options, reports, problem);
        else
            printText(report, options, reports);
        std::fclose(report);
        const bool plotted = !options.plotFolder || writePlots(measurements, *options.plotFolder, options.media);
        if (problem) {
            std::fprintf(stderr, "qatester: cannot read '%s': %s\n", options.media.c_str(), problem->c_str());
            return ExitUnreadable;
        }
        return plotted ? 0 : ExitUnreadable;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qatester: %s\n", error.what());
        return ExitUnreadable;
    }
}
