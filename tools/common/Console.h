#pragma once

#include "common/TerminalLine.h"

#include <QString>

#include <functional>

// Where a command-line front end speaks to the person running it: a copy of
// the standard error it started with, kept apart from the log (which takes
// over descriptor 2), so that the libraries' log lines never run through the
// progress bar and errors still reach the terminal. Results go to a copy of
// the standard output it started with, through write(), so that a library
// printing to standard output never mixes with them.
class Console {
public:
    // What an error does to a status line being shown: wipes it (its next
    // update draws it again), or leaves it standing and goes below it.
    enum class StatusOnError { Wipe, Keep };

    // Duplicates the current standard error and output; call it before the
    // log is redirected. Errors are headed "<program>: ".
    Console(const QString& program, StatusOnError statusOnError);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // "<program>: " + message, on a line of its own: the message's control
    // characters are written as visible escapes (escapedControlCharacters).
    void error(const QString& message);
    // A usage error: the message, then `usage` and where the help is.
    // Returns the exit status of a usage error.
    int usageError(const QString& message, const QString& usage);
    // One result on standard output, flushed at once so that a reader of a
    // pipe sees each asset as it ends.
    void result(const QString& text);

    // Also hands every error's message to `listener` (none when empty), for a
    // front end that keeps the reasons a run gave.
    void setErrorListener(std::function<void(const QString&)> listener) { m_errorListener = std::move(listener); }

    // The status line, on the standard error it started with.
    TerminalLine& statusLine() { return m_statusLine; }

private:
    // Text as it is, to the person.
    void write(const QString& text) const;

    const QString m_program;
    const StatusOnError m_statusOnError;
    const int m_descriptor;
    const int m_resultDescriptor;
    TerminalLine m_statusLine;
    std::function<void(const QString&)> m_errorListener;
};
