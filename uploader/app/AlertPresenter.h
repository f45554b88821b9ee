#pragma once

#include <QString>
#include <QStringList>

// One alert the uploader asks for: localisation keys and the values their
// format texts are filled with, in order.
struct AlertRequest {
    QString messageKey;
    QStringList messageArguments;
    QString informativeKey;
    QStringList informativeArguments;
    // Button keys ("OKButtonText", ...); the first is the default button.
    QStringList buttonKeys;

    bool operator==(const AlertRequest&) const = default;
};

// Shows the uploader's alerts: a window-modal message box for a person, a
// recording double in tests. Every alert brings the application to the
// front before it is shown.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // The index in `request.buttonKeys` of the button chosen; 0, the default
    // button, confirms the alert.
    virtual int runAlert(const AlertRequest& request) = 0;
};
