#pragma once

#include "qatester/Measurements.h"
#include "qatester/MediaFacts.h"
#include "qatester/TestRunner.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ProgressBoard;
struct CatalogueTest;

// What every file of a run is checked with.
struct FileCheckOptions {
    // The settings file the engine reads (the merged one when --set lines
    // were given), and the log it appends to (empty for none).
    std::string settingsPath;
    std::string log;
    std::vector<const CatalogueTest*> tests;
    // Tests of the file run at once.
    int jobs = 1;
    const LoudnessProfile* profile = nullptr;
    // Whether the pictures' figures are gathered for plots.
    bool measurePictures = false;
};

// One file's outcome: why it could not be read, or every test's report in
// the catalogue's order with what was measured beside the verdicts.
struct FileCheckResult {
    std::string media;
    std::optional<std::string> problem;
    // What the probe says of a file that can be read.
    MediaFacts facts;
    std::vector<TestReport> reports;
    std::unique_ptr<Measurements> measurements;
};

// Why the engine cannot read the file at all, or nothing when it can. Only a
// regular file is opened: a FIFO would block the open, a device read on
// without end.
std::optional<std::string> unreadableReason(const std::string& media);

// Checks one file: tells whether it can be read and, when it can, runs the
// tests on it, showing their progress on `board` (null for none). Throws
// only what the runner throws (a test that could not be run at all).
FileCheckResult checkFile(const std::string& media, const FileCheckOptions& options, ProgressBoard* board);
