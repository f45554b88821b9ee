#pragma once

#include <string>

// The last line of a terminal, which each drawing replaces: the status line
// of the command-line front ends draws on it. Free of Qt, for qatester draws
// on it too. Nothing is written when the descriptor is no terminal. Not
// thread-safe: one thread draws, or the caller holds a lock.
class TerminalLine {
public:
    // Draws on `descriptor`, which stays the caller's (a negative one is no
    // terminal).
    explicit TerminalLine(int descriptor);

    // Whether a person watches: the line is drawn only then.
    bool isTerminal() const { return m_isTerminal; }
    // Whether the line shows something that the next output must deal with.
    bool isShown() const { return m_shown; }

    // Shows `text` (UTF-8, one line) in place of what the line showed,
    // cut to the terminal's width: a wrapped line could not be drawn over.
    void show(const std::string& text);
    // Leaves the line as it stands and moves below it.
    void keep();
    // Wipes the line; the cursor stays at its start.
    void wipe();
    // The terminal's width in columns, 80 when it cannot be told.
    int columns() const;

private:
    const int m_descriptor;
    const bool m_isTerminal;
    bool m_shown = false;
};
