#pragma once

#include "qatester/TestRunner.h"

#include <optional>
#include <string>

// A test's verdict in a word or two, for the summary table and the report's
// badges: "pass", "fail", "none" when the test measured nothing (no picture
// or sound to read, or streams it could not read), or what the test found
// where it judges nothing ("interlaced", "3 cuts").
struct Verdict {
    std::string word;
    // Passed or failed, or nothing for a test that gives no judgement.
    std::optional<bool> pass;
};

Verdict verdictOf(const TestReport& report);

// The loudness test's delivery-profile verdict, or nothing when no profile
// was asked for or the loudness test did not run.
std::optional<bool> complianceOf(const std::vector<TestReport>& reports);
