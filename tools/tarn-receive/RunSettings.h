#pragma once

#include "core/Defaults.h"

#include <QString>

#include <memory>

class ApplicationBundle;

// The agent's settings as one run sees them. The run writes into a domain of
// its own in `folder` (the private folder), searched first; the user's agent
// domain ("com.fenwhist.tarnapp") comes next, read live like every default,
// through a link in the same folder to the user's file; the agent's initial
// values come last. What the command line sets for the run therefore wins,
// and never reaches the user's file.
class RunSettings {
public:
    static inline const QString agentDomain = QStringLiteral("com.fenwhist.tarnapp");

    // False, with `error` set, when the folder cannot hold the run's domain.
    bool open(const QString& folder, const ApplicationBundle& bundle, QString* error);

    Defaults& defaults() { return *m_defaults; }

private:
    std::unique_ptr<Defaults> m_defaults;
};
