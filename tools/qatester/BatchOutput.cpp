#include "qatester/BatchOutput.h"

#include "qatester/BatchBoard.h"
#include "qatester/OutputFolders.h"
#include "qatester/SafeWrite.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// False, with a line on standard error, when the page cannot be written.
bool writeReportFile(const std::string& html, const std::string& folder, const std::string& name)
{
    try {
        writeFileSafely(html, folder, name);
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qatester: cannot write '%s': %s\n", (fs::path(folder) / name).c_str(), error.what());
        return false;
    }
}

} // namespace

BatchOutput::BatchOutput(const Choices& choices, const std::vector<BatchItem>& items, std::vector<std::string> tests,
                         ReportSettings settings, std::FILE* report, BatchBoard* board)
    : choices(choices)
    , tests(std::move(tests))
    , settings(std::move(settings))
    , report(report)
    , board(board)
    , names(outputNames(items))
    , plotFolders(choices.plotFolder ? outputFolders(*choices.plotFolder, items, choices.batch)
                                     : std::vector<std::string>())
{
}

void BatchOutput::deliver(size_t index, FileCheckResult&& result)
{
    // The engine's console lines go before the report.
    std::fflush(stdout);
    if (board)
        board->clear();
    if (choices.json)
        std::fprintf(report, "%s\n",
                     resultDocument(result).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    else
        std::fputs(resultText(result).c_str(), report);
    std::fflush(report);
    const std::vector<Plot> plots = plotsOf(result);
    if (choices.plotFolder && !result.problem) {
        const std::string& folder = plotFolders[index];
        const std::optional<std::string> cannot
            = choices.batch ? preparePlotFolder(folder) : std::optional<std::string>();
        if (cannot)
            std::fprintf(stderr, "qatester: cannot write plots to '%s': %s\n", folder.c_str(), cannot->c_str());
        if (cannot || !writePlots(plots, folder))
            written = false;
    }
    if (choices.reportFolder)
        writePage(index, result, plots);
    if (result.problem) {
        read = false;
        std::fprintf(stderr, "qatester: cannot read '%s': %s\n", result.media.c_str(), result.problem->c_str());
    }
    if (choices.batch)
        rows.push_back(summaryRow(result, tests));
}

void BatchOutput::finish()
{
    if (choices.reportFolder && choices.batch)
        written = writeReportFile(QAReportPage::index(entries, tests), *choices.reportFolder, "index.html") && written;
    if (rows.size() > 1 && !choices.json)
        std::fprintf(report, "\n%s", summaryTable(rows, tests).c_str());
    std::fflush(report);
}

std::vector<Plot> BatchOutput::plotsOf(const FileCheckResult& result)
{
    if ((!choices.plotFolder && !choices.reportFolder) || result.problem)
        return {};
    std::vector<std::string> lacks;
    std::vector<Plot> plots;
    try {
        plots = makePlots(*result.measurements, result.media, lacks);
    } catch (const std::exception& error) {
        lacks = {std::string("the plots could not be made: ") + error.what()};
        written = false;
    }
    for (const std::string& lack : lacks)
        std::fprintf(stderr, "qatester: %s\n", lack.c_str());
    return plots;
}

void BatchOutput::writePage(size_t index, const FileCheckResult& result, const std::vector<Plot>& plots)
{
    const std::string page = names[index] + ".html";
    written = writeReportFile(QAReportPage::page(reportOf(result, plots, settings)), *choices.reportFolder, page)
        && written;
    entries.push_back(indexEntryOf(result, page));
}
