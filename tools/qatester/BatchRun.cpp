#include "qatester/BatchRun.h"

#include "qatester/BatchBoard.h"
#include "qatester/MediaSearch.h"
#include "qatester/ProgressBoard.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

std::vector<BatchItem> batchItems(const std::vector<std::string>& inputs, bool& batch)
{
    std::vector<BatchItem> items;
    batch = inputs.size() > 1;
    for (const std::string& input : inputs) {
        std::error_code error;
        if (!std::filesystem::is_directory(input, error)) {
            items.push_back({input, std::nullopt});
            continue;
        }
        batch = true;
        const std::vector<std::string> found = mediaIn(input);
        if (found.empty())
            items.push_back({input, "it holds no media file"});
        for (const std::string& media : found)
            items.push_back({media, std::nullopt});
    }
    return items;
}

BatchShare shareJobs(int jobs, size_t files)
{
    BatchShare share;
    jobs = std::max(jobs, 1);
    share.filesAtOnce = static_cast<int>(std::clamp<size_t>(files, 1, static_cast<size_t>(jobs)));
    share.testsAtOnce = std::max(1, jobs / share.filesAtOnce);
    return share;
}

void runBatch(const std::vector<BatchItem>& items, const FileCheckOptions& options, int filesAtOnce, BatchBoard* board,
              const std::function<void(size_t index, FileCheckResult&& result)>& deliver)
{
    const auto check = [&](const BatchItem& item) {
        FileCheckResult result;
        result.media = item.media;
        result.problem = item.problem;
        if (item.problem)
            return result;
        std::optional<ProgressBoard> progress;
        if (board)
            progress.emplace(*board, std::filesystem::path(item.media).filename().string(), options.tests.size());
        try {
            result = checkFile(item.media, options, progress ? &*progress : nullptr);
        } catch (const std::exception& error) {
            result = FileCheckResult{};
            result.media = item.media;
            result.problem = std::string("the tests could not run: ") + error.what();
        }
        return result;
    };
    const int threads = std::clamp<int>(filesAtOnce, 1, static_cast<int>(std::max<size_t>(items.size(), 1)));
    // One file at a time runs on the calling thread, as a single file does:
    // the visualisations' windows belong to it.
    if (threads == 1) {
        for (size_t k = 0; k < items.size(); ++k)
            deliver(k, check(items[k]));
        return;
    }
    std::vector<std::optional<FileCheckResult>> results(items.size());
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t k = next++; k < items.size(); k = next++) {
            FileCheckResult result = check(items[k]);
            std::lock_guard<std::mutex> lock(mutex);
            results[k] = std::move(result);
            finished.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back(work);
    // What deliver throws ends the batch once the files begun are done: the
    // threads must be joined first.
    std::exception_ptr failure;
    for (size_t k = 0; k < items.size() && !failure; ++k) {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return results[k].has_value(); });
        FileCheckResult result = std::move(*results[k]);
        results[k].reset();
        lock.unlock();
        try {
            deliver(k, std::move(result));
        } catch (...) {
            failure = std::current_exception();
            next = items.size();
        }
    }
    for (std::thread& thread : pool)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}
