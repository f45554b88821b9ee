#pragma once

#include <QString>
#include <QStringList>

// One alert of the agent: localisation keys and the values the informative
// format is filled with, in order. An alert whose informative text is put
// together from several texts gives it whole in `informativeText` instead of
// a key.
struct AgentAlert {
    QString messageKey;
    QString informativeKey;
    QStringList informativeArguments;
    // Button keys ("OKButtonText", ...); the first is the default button.
    QStringList buttonKeys;
    QString informativeText;

    bool operator==(const AgentAlert&) const = default;
};

// Shows the agent's alerts: a modal message box for a person, a recording
// double in tests. Every alert brings the agent to the front first.
class AgentAlerts {
public:
    virtual ~AgentAlerts() = default;

    // The index in `alert.buttonKeys` of the button chosen; 0 is the default
    // button.
    virtual int runAlert(const AgentAlert& alert) = 0;
};
