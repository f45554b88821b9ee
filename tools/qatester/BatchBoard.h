#pragma once

#include "common/StatusLine.h"

#include <mutex>
#include <string>
#include <vector>

class ProgressBoard;
class TerminalLine;

// The run's status line on a terminal, for every file of the run. With one
// file it shows that file's board (its name, one bar for its tests, how many
// have ended and each running test's percentage); with several, the batch:
// how many files have ended of how many, one bar over them all with each
// running file's share counted in, and each running file's name and
// percentage. The files' boards draw through it; safe from any thread.
class BatchBoard {
public:
    BatchBoard(TerminalLine& line, size_t files);

    // Wipes the line, for other output to take its place; the next change
    // draws it again.
    void clear();

private:
    friend class ProgressBoard;

    void started(ProgressBoard* file);
    void ended(ProgressBoard* file);
    // Holding the lock.
    void draw(bool now);

    std::mutex mutex;
    StatusLine line;
    const size_t total;
    size_t done = 0;
    std::vector<ProgressBoard*> running;
};
