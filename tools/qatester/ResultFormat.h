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
