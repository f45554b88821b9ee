// qatester: runs the QA engine's tests on media files (named, or found by
// their content in folders) from a terminal or a script, and reports the
// verdicts as text with a summary table, or as one JSON object per file.

#include "common/TerminalLine.h"
#include "qatester/BatchBoard.h"
#include "qatester/BatchOutput.h"
#include "qatester/BatchRun.h"
#include "qatester/FileCheck.h"
#include "qatester/Measurements.h"
#include "qatester/Plots.h"
#include "qatester/TestCatalogue.h"
#include "qatester/TestRunner.h"

#include "QATester.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/program_options.hpp>
#include <nlohmann/json.hpp>
#include <opencv2/core/utility.hpp>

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
      "[--plot DIR] [--report DIR] [--visual] [--whole] [--json] MEDIA|FOLDER...\n";

struct UsageError {
    std::string message;
};

struct Options {
    // The files and folders named, in order.
    std::vector<std::string> inputs;
    std::string config;
    // The settings file as read, for merging with the overrides.
    std::string configText;
    std::string log;
    std::vector<std::string> overrides;
    std::vector<const CatalogueTest*> tests;
    int jobs = 1;
    const LoudnessProfile* profile = nullptr;
    std::optional<std::string> plotFolder;
    std::optional<std::string> reportFolder;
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
        ("jobs,j", po::value<int>(), "threads in all: files checked at once, and tests at once on each (default: the number of cores)")
        ("profile", po::value<std::string>(), "judge the loudness against a delivery profile")
        ("plot", po::value<std::string>(), "write PNG plots of the loudness and chroma tests into this folder")
        ("report", po::value<std::string>(), "write an HTML report page per file, and an index for a batch, into this folder")
        ("visual", "show the tests' plots in windows (as --set QATesterVisual=1)")
        ("whole", "check every picture and audio block after the slate (every ...FrameChecks=all)")
        ("json", "print one JSON object per file, one a line, instead of text");
    // clang-format on
    po::options_description hidden;
    hidden.add_options()("media", po::value<std::vector<std::string>>());
    po::options_description all;
    all.add(named).add(hidden);
    po::positional_options_description positional;
    positional.add("media", -1);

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
    options.inputs = values["media"].as<std::vector<std::string>>();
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
    if (values.count("report"))
        options.reportFolder = values["report"].as<std::string>();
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
    // The tests run side by side, with the decoder's threads and those that
    // convert the pictures: OpenCV's own pool of threads on top of them
    // only spins and switches, and costs a whole-file run a sixth of its
    // processor time. Its functions give the same results on one thread.
    cv::setNumThreads(0);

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
    if (options.reportFolder) {
        if (const std::optional<std::string> problem = preparePlotFolder(*options.reportFolder)) {
            std::fprintf(stderr, "qatester: cannot write the report to '%s': %s\n", options.reportFolder->c_str(),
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
        std::optional<MergedSettings> merged;
        if (!options.overrides.empty())
            merged.emplace(options.configText, options.overrides);
        FileCheckOptions checkOptions;
        checkOptions.settingsPath = merged ? merged->path : options.config;
        checkOptions.log = options.log;
        checkOptions.tests = options.tests;
        checkOptions.profile = options.profile;
        checkOptions.measurePictures = options.plotFolder || options.reportFolder;

        bool batch = false;
        const std::vector<BatchItem> items = batchItems(options.inputs, batch);
        // The plots' windows belong to one thread at a time.
        const bool visual = QATester::showsVisualisations(checkOptions.settingsPath);
        const BatchShare share = visual ? BatchShare{} : shareJobs(options.jobs, items.size());
        checkOptions.jobs = share.testsAtOnce;

        TerminalLine terminal(STDERR_FILENO);
        std::optional<BatchBoard> board;
        if (terminal.isTerminal())
            board.emplace(terminal, items.size());
        std::vector<std::string> testNames;
        std::string testsRun;
        for (const CatalogueTest* test : options.tests) {
            testNames.push_back(test->name);
            testsRun += (testsRun.empty() ? "" : ", ") + test->name;
        }
        BatchOutput output({options.json, options.plotFolder, options.reportFolder, batch}, items, testNames,
                           reportSettings(options.config, options.configText, options.overrides, testsRun,
                                          options.profile ? options.profile->name : std::string()),
                           report, board ? &*board : nullptr);
        runBatch(items, checkOptions, share.filesAtOnce, board ? &*board : nullptr,
                 [&](size_t index, FileCheckResult&& result) { output.deliver(index, std::move(result)); });
        if (board)
            board->clear();
        output.finish();
        std::fclose(report);
        return output.allRead() && output.allWritten() ? 0 : ExitUnreadable;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qatester: %s\n", error.what());
        return ExitUnreadable;
    }
}
