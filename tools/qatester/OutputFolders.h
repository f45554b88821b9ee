#pragma once

#include "qatester/BatchRun.h"

#include <string>
#include <vector>

// A name of its own for each file of a batch, for what is written of it into
// one folder (its plots' folder, its report page): the file's name with
// every character but letters, digits, '.', '-' and '_' made '_', and "-2",
// "-3"... after a name met before. Never empty, never "." or "..", and never
// "index", which the report's index page takes.
std::vector<std::string> outputNames(const std::vector<BatchItem>& items);

// The folders the files' plots go to: `folder` itself for a single file,
// else a folder of each file's own name inside it.
std::vector<std::string> outputFolders(const std::string& folder, const std::vector<BatchItem>& items, bool batch);
