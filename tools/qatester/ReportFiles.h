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
    // Each key the settings give, with the value the engine takes (the first
    // line for the key), in the order of the lines.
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
