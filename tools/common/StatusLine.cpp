#include "common/StatusLine.h"

#include "common/TerminalLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int barWidth = 24;
// What gives way on a narrow terminal, in turn: the name down to this many
// characters (its ellipsis included), then the bar down to this many cells.
constexpr std::size_t shortestName = 12;
constexpr int narrowestBar = 8;

// UTF-8 characters: every byte but the continuations (10xxxxxx).
std::size_t characterCount(const std::string& text)
{
    return std::size_t(std::count_if(text.begin(), text.end(),
                                     [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// The first `characters` characters of UTF-8 `text`.
std::string leadingCharacters(const std::string& text, std::size_t characters)
{
    std::size_t counted = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && counted++ == characters)
            return text.substr(0, i);
    }
    return text;
}
constexpr auto redrawInterval = std::chrono::milliseconds(100);

// "[######..................]  25%": the bar fills by whole cells and the
// percentage is cut, not rounded, so that neither shows done what is not.
std::string bar(double percent, int cells = barWidth)
{
    const double clamped = std::clamp(percent, 0.0, 100.0);
    const int filled = int(std::floor(clamped / 100.0 * cells));
    char number[8];
    std::snprintf(number, sizeof number, "%3d%%", int(clamped));
    return '[' + std::string(std::size_t(filled), '#') + std::string(std::size_t(cells - filled), '.') + "] " + number;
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
    const auto rest = [this](int cells) {
        std::string text;
        for (const std::string& part : {m_percent ? bar(*m_percent, cells) : std::string(), m_text}) {
            if (!part.empty())
                text += "  " + part;
        }
        return text;
    };
    // On a narrow terminal a long name, then the bar, give way, so that the
    // amounts and the time left still show; the line is cut at its end only
    // when even a short name and a short bar leave no room.
    const std::size_t width = std::size_t(std::max(m_line.columns() - 1, 1));
    std::string name = m_name;
    std::string after = rest(barWidth);
    const std::size_t nameLength = characterCount(m_name);
    if (nameLength + characterCount(after) <= width)
        return name + after;
    if (nameLength > shortestName) {
        const std::size_t others = characterCount(after);
        const std::size_t room = others < width ? width - others : 0;
        name = leadingCharacters(m_name, std::max(room, shortestName) - 1) + "\u2026";
    }
    const std::size_t used = characterCount(name) + characterCount(after);
    if (m_percent && used > width) {
        const int over = int(used - width);
        after = rest(std::max(narrowestBar, barWidth - over));
    }
    return name + after;
}
