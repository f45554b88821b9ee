#pragma once

#include "common/StatusLine.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TerminalLine;

// The run's status line on a terminal, shared by the tests that run at once:
// the media's name, one bar for the whole run with each running test's share
// of its own work counted in, how many of the tests have ended, and each
// running test's name and percentage. Safe to call from the tests' threads.
class ProgressBoard {
public:
    ProgressBoard(TerminalLine& line, const std::string& media, size_t tests);

    void begin(const std::string& name);
    void update(const std::string& name, float percent);
    void end(const std::string& name);
    // Clears the line for good.
    void clear();

private:
    // Holding the lock.
    void draw(bool now);

    std::mutex mutex;
    StatusLine line;
    size_t total;
    size_t ended = 0;
    std::vector<std::pair<std::string, float>> running;
};
