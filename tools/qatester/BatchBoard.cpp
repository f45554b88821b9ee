#include "qatester/BatchBoard.h"

#include "qatester/ProgressBoard.h"

#include <algorithm>
#include <cstdio>

BatchBoard::BatchBoard(TerminalLine& terminal, size_t files)
    : line(terminal)
    , total(files)
{
}

void BatchBoard::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    line.clear();
}

void BatchBoard::started(ProgressBoard* file)
{
    running.push_back(file);
    draw(true);
}

void BatchBoard::ended(ProgressBoard* file)
{
    running.erase(std::remove(running.begin(), running.end(), file), running.end());
    ++done;
    draw(true);
}

void BatchBoard::draw(bool now)
{
    // After a wipe, or before the first file, the line starts again.
    if (!line.isActive() && !running.empty()) {
        line.start(total == 1 ? running.front()->media : std::string("qatester"));
        now = true;
    }
    if (!line.isDue(now))
        return;
    if (total == 1) {
        if (!running.empty())
            line.set(100.0 * running.front()->share(), running.front()->detail(), now);
        return;
    }
    double finished = static_cast<double>(done);
    std::string text = std::to_string(done) + '/' + std::to_string(total) + " files";
    for (const ProgressBoard* file : running) {
        const double share = file->share();
        finished += share;
        char part[32];
        std::snprintf(part, sizeof part, " %3.0f%%", 100.0 * share);
        text += "  " + file->media + part;
    }
    line.set(total ? 100.0 * finished / static_cast<double>(total) : 0.0, text, now);
}
