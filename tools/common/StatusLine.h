#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class TerminalLine;

// The status line every command-line front end shows on a terminal for the
// item it works on: the item's name, a bar with its percentage while the
// work has a measure, and a text after them, each part two spaces from the
// next ("clip.mov  [######..................]  25%  1.2 MB  3.4 MB/s").
// Drawn over itself at most ten times a second; a change that must show at
// once (a new stage, the end) says so. Nothing is drawn when the terminal
// line is no terminal. Free of Qt; not thread-safe.
class StatusLine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Draws on `line`, which must outlive it; `clock` tells the time between
    // drawings (a test's own clock, or the steady clock).
    explicit StatusLine(TerminalLine& line, Clock clock = &std::chrono::steady_clock::now);

    // Whether an item has started and not yet finished.
    bool isActive() const { return m_active; }
    const std::string& name() const { return m_name; }

    // A new item: the line of the one before, if any, is finished first.
    // Its line is drawn by the next set(). An empty name only finishes the
    // one before: a nameless item is not shown.
    void start(std::string name);
    // What the line shows after the name: the bar at `percent` (0 to 100,
    // clamped) or no bar, and `text` (left out when empty). Drawn at once
    // when `now`, else when a tenth of a second has passed since the last
    // drawing.
    void set(std::optional<double> percent, std::string text, bool now);
    // Whether set() with `now` would draw: an item is active on a terminal,
    // and `now` or a tenth of a second has passed. A caller whose text costs
    // something to make asks first, and then owes the line its last state
    // before finish().
    bool isDue(bool now) const;
    // Draws the line as it stands (when it shows something else), leaves it
    // standing and moves below it.
    void finish();
    // Wipes the line and forgets the item.
    void clear();

private:
    void draw(bool now);
    std::string text() const;

    TerminalLine& m_line;
    const Clock m_clock;
    bool m_active = false;
    std::string m_name;
    std::optional<double> m_percent;
    std::string m_text;
    std::optional<std::chrono::steady_clock::time_point> m_drawn;
    // A change that the line does not show yet.
    bool m_undrawn = false;
};
