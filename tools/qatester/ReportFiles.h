#pragma once

#include "qa/QAReportPage.h"
#include "qatester/FileCheck.h"
#include "qatester/Plots.h"

#include <string>
#include <vector>

// What qatester puts into the report pages beside the file's own outcome.
struct ReportSettings {
    // Where the settings came from, in a sentence.
    std::string source;
    // Each settings line the engine reads, in its order (the --set lines
    // first): the engine takes the first line whose key begins with the key
    // it looks up, so a later line for a key already set says it is unused.
    std::vector<QAReportFact> settings;
};

// `configPath` is the settings file named (or the bundled one), `configText`
// its text and `overrides` the --set lines, which win over it.
ReportSettings reportSettings(const std::string& configPath, const std::string& configText,
                              const std::vector<std::string>& overrides, const std::string& testsRun,
                              const std::string& profile);

// One file's report page and its line in the index.
QAReport reportOf(const FileCheckResult& result, const std::vector<Plot>& plots, const ReportSettings& settings);
QAReportIndexEntry indexEntryOf(const FileCheckResult& result, const std::string& page);
