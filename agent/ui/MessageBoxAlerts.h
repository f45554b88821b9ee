#pragma once

#include "shell/AgentAlerts.h"

// The agent's alerts as modal message boxes, brought to the front.
class MessageBoxAlerts : public AgentAlerts {
public:
    int runAlert(const AgentAlert& alert) override;
};
