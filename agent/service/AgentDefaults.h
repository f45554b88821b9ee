#pragma once

#include <QVariantMap>

class ApplicationBundle;
class Defaults;

// The agent's initial preference values, registered by every front end that
// runs the agent's logic (the tray application and the command-line
// receiver) before it reads a preference: the service host falls back to the
// information file's "TARNDefaultHost", the folders to the user's Downloads
// folder.
namespace AgentDefaults {

QVariantMap registeredValues(const ApplicationBundle& bundle);
void registerDefaults(Defaults& defaults, const ApplicationBundle& bundle);

} // namespace AgentDefaults
