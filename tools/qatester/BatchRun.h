#pragma once

#include "qatester/FileCheck.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class BatchBoard;

// One file of a batch: a path to check, or an input that names no file to
// check (a folder without media) with the reason.
struct BatchItem {
    std::string media;
    std::optional<std::string> problem;
};

// The files the inputs name: a file as it is, whatever it holds; a folder
// the media found in it (mediaIn), or itself with "it holds no media file".
// `batch` is set when there is more than one input or a folder among them.
std::vector<BatchItem> batchItems(const std::vector<std::string>& inputs, bool& batch);

// How a batch shares the processor: `jobs` threads in all, split between the
// files checked at once and the tests of each. Up to `jobs` files at once,
// never more than there are files; each file's tests get an equal share of
// the rest, at least one.
struct BatchShare {
    int filesAtOnce = 1;
    int testsAtOnce = 1;
};
BatchShare shareJobs(int jobs, size_t files);

// Checks `items` with up to `filesAtOnce` files at once (options.jobs is
// each file's share) and hands each result to `deliver` on the calling
// thread, in the order of `items`, as soon as it and those before it are
// done: a long batch prints as it goes. A file whose tests could not run at
// all is delivered with the reason as its problem. `board` (null for none)
// shows the batch on a terminal.
void runBatch(const std::vector<BatchItem>& items, const FileCheckOptions& options, int filesAtOnce, BatchBoard* board,
              const std::function<void(size_t index, FileCheckResult&& result)>& deliver);
