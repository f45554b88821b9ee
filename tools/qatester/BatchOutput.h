#pragma once

#include "qa/QAReportPage.h"
#include "qatester/BatchRun.h"
#include "qatester/ReportFiles.h"
#include "qatester/ResultFormat.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class BatchBoard;

// What a run writes of each file as it is delivered, in the files' order:
// its report (text, or one JSON line) on the report stream, its plots and
// its report page, a line on standard error when it could not be read; and
// at the end the batch's index page and summary table. Runs on the thread
// that delivers.
class BatchOutput {
public:
    struct Choices {
        bool json = false;
        std::optional<std::string> plotFolder;
        std::optional<std::string> reportFolder;
        // Several inputs or a folder: each file's plots get a folder of
        // their own, and the report an index.
        bool batch = false;
    };

    // `report` stays the caller's; `board` (null for none) is wiped before
    // each report is printed.
    BatchOutput(const Choices& choices, const std::vector<BatchItem>& items, std::vector<std::string> tests,
                ReportSettings settings, std::FILE* report, BatchBoard* board);

    void deliver(size_t index, FileCheckResult&& result);
    // The index page and, on text output of more than one file, the summary
    // table.
    void finish();

    // Every file could be read; everything asked for could be written.
    bool allRead() const { return read; }
    bool allWritten() const { return written; }

private:
    std::vector<Plot> plotsOf(const FileCheckResult& result);
    void writePage(size_t index, const FileCheckResult& result, const std::vector<Plot>& plots);

    const Choices choices;
    const std::vector<std::string> tests;
    const ReportSettings settings;
    std::FILE* const report;
    BatchBoard* const board;
    const std::vector<std::string> names;
    const std::vector<std::string> plotFolders;
    std::vector<SummaryRow> rows;
    std::vector<QAReportIndexEntry> entries;
    bool read = true;
    bool written = true;
};
