#include "qatester/ProgressBoard.h"

#include "qatester/BatchBoard.h"

#include <algorithm>
#include <cstdio>

ProgressBoard::ProgressBoard(BatchBoard& batch, std::string media, size_t tests)
    : batch(batch)
    , media(std::move(media))
    , total(tests)
{
    std::lock_guard<std::mutex> lock(batch.mutex);
    batch.started(this);
}

ProgressBoard::~ProgressBoard()
{
    std::lock_guard<std::mutex> lock(batch.mutex);
    batch.ended(this);
}

void ProgressBoard::begin(const std::string& name)
{
    std::lock_guard<std::mutex> lock(batch.mutex);
    running.emplace_back(name, 0.0f);
    batch.draw(true);
}

void ProgressBoard::update(const std::string& name, float percent)
{
    std::lock_guard<std::mutex> lock(batch.mutex);
    for (auto& [test, value] : running) {
        if (test == name)
            value = percent;
    }
    batch.draw(false);
}

void ProgressBoard::end(const std::string& name)
{
    std::lock_guard<std::mutex> lock(batch.mutex);
    running.erase(
        std::remove_if(running.begin(), running.end(), [&](const auto& entry) { return entry.first == name; }),
        running.end());
    ++ended;
    batch.draw(true);
}

double ProgressBoard::share() const
{
    if (!total)
        return 0.0;
    double done = static_cast<double>(ended);
    for (const auto& [name, percent] : running)
        done += std::clamp(percent, 0.0f, 100.0f) / 100.0;
    return done / static_cast<double>(total);
}

std::string ProgressBoard::detail() const
{
    std::string text = std::to_string(ended) + '/' + std::to_string(total);
    for (const auto& [name, percent] : running) {
        char part[64];
        std::snprintf(part, sizeof part, "  %s %3.0f%%", name.c_str(), percent);
        text += part;
    }
    return text;
}
