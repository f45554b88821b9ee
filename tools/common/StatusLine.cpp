#include "common/StatusLine.h"

#include "common/TerminalLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int barWidth = 24;
constexpr auto redrawInterval = std::chrono::milliseconds(100);

// "[######..................]  25%": the bar fills by whole cells and the
// percentage is cut, not rounded, so that neither shows done what is not.
std::string bar(double percent)
{
    const double clamped = std::clamp(percent, 0.0, 100.0);
    const int filled = int(std::floor(clamped / 100.0 * barWidth));
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", int(clamped));
    return '[' + std::string(std::size_t(filled), '#') + std::string(std::size_t(barWidth - filled), '.') + "] "
        + number;
}

} // namespace

StatusLine::StatusLine(TerminalLine& line, Clock clock)
    : m_line(line)
    , m_clock(std::move(clock))
{
}

void StatusLine::start(std::string name)
{
    finish();
    m_name = std::move(name);
    m_active = !m_name.empty();
    m_percent.reset();
    m_text.clear();
    m_undrawn = true;
}

void StatusLine::set(std::optional<double> percent, std::string text, bool now)
{
    m_undrawn = m_undrawn || percent != m_percent || text != m_text;
    m_percent = percent;
    m_text = std::move(text);
    draw(now);
}

void StatusLine::finish()
{
    if (!m_active)
        return;
    if (m_undrawn || !m_line.isShown())
        draw(true);
    m_line.keep();
    m_active = false;
}

void StatusLine::clear()
{
    m_line.wipe();
    m_active = false;
}

bool StatusLine::isDue(bool now) const
{
    return m_active && m_line.isTerminal() && (now || !m_drawn || m_clock() - *m_drawn >= redrawInterval);
}

void StatusLine::draw(bool now)
{
    if (!isDue(now))
        return;
    m_drawn = m_clock();
    m_undrawn = false;
    m_line.show(text());
}

std::string StatusLine::text() const
{
    std::string text = m_name;
    for (const std::string& part : {m_percent ? bar(*m_percent) : std::string(), m_text}) {
        if (part.empty())
            continue;
        if (!text.empty())
            text += "  ";
        text += part;
    }
    return text;
}
