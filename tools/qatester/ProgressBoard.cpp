#include "qatester/ProgressBoard.h"

#include <algorithm>
#include <cstdio>

ProgressBoard::ProgressBoard(TerminalLine& terminal, const std::string& media, size_t tests)
    : line(terminal)
    , total(tests)
{
    line.start(media);
}

void ProgressBoard::begin(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex);
    running.emplace_back(name, 0.0f);
    draw(true);
}

void ProgressBoard::update(const std::string& name, float percent)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& [test, value] : running) {
        if (test == name)
            value = percent;
    }
    draw(false);
}

void ProgressBoard::end(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex);
    running.erase(
        std::remove_if(running.begin(), running.end(), [&](const auto& entry) { return entry.first == name; }),
        running.end());
    ++ended;
    draw(true);
}

void ProgressBoard::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    line.clear();
}

void ProgressBoard::draw(bool now)
{
    if (!line.isDue(now))
        return;
    float done = static_cast<float>(ended);
    std::string text = std::to_string(ended) + '/' + std::to_string(total);
    for (const auto& [name, percent] : running) {
        done += percent / 100.0f;
        char part[64];
        std::snprintf(part, sizeof part, "  %s %3.0f%%", name.c_str(), percent);
        text += part;
    }
    line.set(total ? 100.0 * done / static_cast<double>(total) : 0.0, text, now);
}
