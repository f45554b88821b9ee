#pragma once

#include <QString>

// The applications' log: every line goes to standard error headed by a time
// stamp, the program's name and its process id, as the platform's log call
// writes it. Each application reopens standard error on its log file at start
// (redirectStandardErrorTo), so the lines end up there. Every line is one
// line of the file: its control characters, which a name or a message from
// the service may carry, are written as visible escapes (\n, \x1b, ...;
// escapedControlCharacters), so that no text can end a line early, make up one
// of its own or steer the terminal the log is read on.

// Writes one printf-style line. Pass QStrings through qUtf8Printable.
void tarnLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes one line as it is.
void tarnLogLine(const QString& line);

// Reopens standard error in append mode on `path`, creating the file and its
// folder when missing. Answers false, leaving standard error as it was, when
// the file cannot be opened.
bool redirectStandardErrorTo(const QString& path);
