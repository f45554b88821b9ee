#include "qatester/FileCheck.h"

#include "QATester.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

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

} // namespace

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

FileCheckResult checkFile(const std::string& media, const FileCheckOptions& options, ProgressBoard* board)
{
    FileCheckResult result;
    result.media = media;
    result.problem = unreadableReason(media);
    result.measurements = std::make_unique<Measurements>(options.profile, options.measurePictures);
    // The tests are not run on a file that cannot be read: their verdicts
    // would say nothing about it.
    if (result.problem)
        return result;
    result.facts = probeMediaFacts(media);
    Measurements& measurements = *result.measurements;
    measurements.setPicturesPresent(result.facts.pictures);
    // The plots' windows belong to one thread at a time.
    const bool visual = QATester::showsVisualisations(options.settingsPath);
    // One sink for every test: each test feeds its own part of it.
    result.reports = runTests(
        options.tests, visual ? 1 : options.jobs,
        [&](QAListener* listener) {
            auto tester = std::make_unique<QATester>(media, listener, options.settingsPath, options.log);
            tester->setMeasurementSink(&measurements);
            return tester;
        },
        [&](const CatalogueTest& test, QATester& tester) { return test.run(tester, measurements); }, board);
    return result;
}
