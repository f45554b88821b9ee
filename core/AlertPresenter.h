#pragma once

#include "core/Alert.h"

// Shows an application's alerts: a message box for a person, the console for
// a command line, a recording double in tests. Every alert brings the
// application to the front before it is shown.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // The index in `alert.buttonKeys` of the button chosen; 0, the default
    // button, confirms the alert. Closing the alert without a button is the
    // last (the cancelling) one.
    virtual int runAlert(const Alert& alert) = 0;
};
