#pragma once

#include <string>
#include <utility>
#include <vector>

class BatchBoard;

// One file's progress on the run's status line (BatchBoard), shared by the
// tests that run at once on it: one bar for the file with each running
// test's share of its own work counted in, how many of the tests have ended,
// and each running test's name and percentage. Safe to call from the tests'
// threads. The file counts as running from construction to destruction.
class ProgressBoard {
public:
    ProgressBoard(BatchBoard& batch, std::string media, size_t tests);
    ~ProgressBoard();
    ProgressBoard(const ProgressBoard&) = delete;
    ProgressBoard& operator=(const ProgressBoard&) = delete;

    void begin(const std::string& name);
    void update(const std::string& name, float percent);
    void end(const std::string& name);

private:
    friend class BatchBoard;

    // Holding the batch's lock: the share of the file done, 0 ... 1, and the
    // text after the bar when the file is shown alone.
    double share() const;
    std::string detail() const;

    BatchBoard& batch;
    const std::string media;
    const size_t total;
    size_t ended = 0;
    std::vector<std::pair<std::string, float>> running;
};
