#include "qatester/CliListener.h"

#include <algorithm>
#include <cstdio>

ProgressBoard::ProgressBoard(size_t tests)
    : total(tests)
{
}

void ProgressBoard::begin(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex);
    running.emplace_back(name, 0.0f);
    draw();
}

void ProgressBoard::update(const std::string& name, float percent)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [test, value] : running) {
        if (test == name)
            value = percent;
    }
    draw();
}

void ProgressBoard::end(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex);
    running.erase(
        std::remove_if(running.begin(), running.end(), [&](const auto& entry) { return entry.first == name; }),
        running.end());
    ++ended;
    draw();
}

void ProgressBoard::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown = false;
    }
}

void ProgressBoard::draw()
{
    // One bar for the whole run, each running test's share of its own work
    // counted in.
    float done = static_cast<float>(ended);
    std::string tests;
    for (const auto& [name, percent] : running) {
        done += percent / 100.0f;
        char part[64];
        std::snprintf(part, sizeof part, "  %s %3.0f%%", name.c_str(), percent);
        tests += part;
    }
    constexpr int width = 30;
    const int filled = total ? std::clamp(static_cast<int>(done * width / static_cast<float>(total)), 0, width) : 0;
    std::fprintf(stderr, "\r\033[K[%s%s] %zu/%zu%s", std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), ended, total, tests.c_str());
    std::fflush(stderr);
    shown = true;
}

CliListener::CliListener(ProgressBoard* board)
    : board(board)
{
}

void CliListener::beginTest(const std::string& name)
{
    testName = name;
    testCalls.clear();
    setupTexts.clear();
    pixelFormatCount = 0;
    if (board)
        board->begin(name);
}

void CliListener::endTest()
{
    if (board)
        board->end(testName);
}

void CliListener::PixelFormatException()
{
    ++pixelFormatCount;
    testCalls.push_back("pixel format exception");
}

void CliListener::StreamSetupException(std::string text)
{
    testCalls.push_back("stream setup exception: " + text);
    setupTexts.push_back(std::move(text));
}

void CliListener::progress(float percent)
{
    if (board)
        board->update(testName, percent);
}
