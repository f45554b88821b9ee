#pragma once

#include <QString>

// The log of a run: standard error (descriptor 2, where the libraries'
// tarnLog lines and Qt's own messages go) reopened in append mode on a file,
// and standard output with it (the QA engine writes its log lines there too).
// The person running the program is spoken to through Console, which holds
// a copy of the original standard error, and the report goes to a copy of
// the original standard output taken before the log is opened.
//
// The default log lies in the uploader's caches folder, which the
// application state empties at start when there is nothing to resume:
// followRemoval() then carries what was written so far over to a new file at
// the same path, so that no line of the run is lost.
class LogFile {
public:
    // Answers false, leaving standard error and output as they were (or
    // either moved), when the file cannot be opened; `error` says why.
    bool open(const QString& path, QString* error);
    // Call after anything that may have removed the file.
    void followRemoval();

    const QString& path() const { return m_path; }

private:
    QString m_path;
};
