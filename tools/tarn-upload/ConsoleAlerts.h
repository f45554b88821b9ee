#pragma once

#include "core/AlertPresenter.h"

#include <QStringList>

class Console;

// The uploader's alerts without a window. The questions a command line has
// answered by being run are answered at once: resume an interrupted upload
// (yes, so that its resume records survive), cancel (yes: a signal asked for
// it), quit with files left (yes), keep a sound file shorter than 30 seconds
// (yes, with a note). Every other alert reports a failure: its text goes to
// the console as an error and is kept for the report.
class ConsoleAlerts : public AlertPresenter {
public:
    explicit ConsoleAlerts(Console& console);

    int runAlert(const Alert& request) override;

    // The texts of the failure alerts shown so far.
    const QStringList& errors() const { return m_errors; }
    // The message and the informative text, filled in and localised.
    static QString text(const Alert& request);

private:
    Console& m_console;
    QStringList m_errors;
};
