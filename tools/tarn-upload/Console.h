#pragma once

#include <QString>

// Where tarn-upload speaks to the person running it: its own copy of the
// standard error it started with, kept apart from the log (which takes over
// descriptor 2 once it is redirected), so that the libraries' log lines
// never run through the progress bar and errors still reach the terminal.
class Console {
public:
    // Duplicates the current standard error; call it before the log is
    // redirected.
    Console();
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Whether a person watches: the progress bar is drawn only then.
    bool isTerminal() const { return m_isTerminal; }
    // The terminal's width in columns, 80 when it cannot be told.
    int columns() const;

    // Writes the text as it is.
    void write(const QString& text) const;
    // "tarn-upload: " + message, on a line of its own; a status line being
    // shown is wiped first and drawn again by its next update.
    void error(const QString& message);

    // On a terminal: shows `text` on the status line, in place of what it
    // showed before. Nothing otherwise.
    void showStatus(const QString& text);
    // Leaves the status line as it is and moves below it.
    void keepStatus();

private:
    int m_descriptor = -1;
    bool m_isTerminal = false;
    bool m_statusShown = false;
};
