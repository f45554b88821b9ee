#pragma once

#include "qatester/FileCheck.h"

#include <nlohmann/json.hpp>

#include <string>

// The two ways a file's outcome is printed: one JSON object, or lines for a
// person (the file's name, then each test's summary with its details and the
// listener's calls under it).

// A file that cannot be read gets no verdicts: its document holds the error,
// no results and is not valid.
nlohmann::json resultDocument(const FileCheckResult& result);

std::string resultText(const FileCheckResult& result);

// One file's line of a batch's summary table.
struct SummaryRow {
    std::string file;
    std::string duration;
    // One verdict word per test, in the order of the table's columns.
    std::vector<std::string> verdicts;
    // The delivery profile's verdict ("pass", "fail"), "-" without one.
    std::string compliance;
    // Why the file could not be read, or empty.
    std::string problem;
};

SummaryRow summaryRow(const FileCheckResult& result, const std::vector<std::string>& tests);

// The table at the end of a batch on text output: a line of column heads
// (file, duration, each test, compliance) and one line per file, the columns
// as wide as their widest cell; a file that could not be read says why in
// place of its verdicts.
std::string summaryTable(const std::vector<SummaryRow>& rows, const std::vector<std::string>& tests);
