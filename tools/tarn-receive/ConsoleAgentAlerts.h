#pragma once

#include "core/AlertPresenter.h"

class Console;

// The agent application's alerts on the command line, where nobody can
// answer one: its text goes to the console as an error line and the
// cancelling (last) button is the answer, so that nothing a question guards
// goes ahead unasked.
class ConsoleAgentAlerts : public AlertPresenter {
public:
    explicit ConsoleAgentAlerts(Console& console)
        : m_console(console)
    {
    }

    int runAlert(const Alert& alert) override;

private:
    Console& m_console;
};
