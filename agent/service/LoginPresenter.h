#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// What the login logic needs from its window: the web view that shows the
// service's login page, the user's browser and the login error alert. The
// widgets implement it for a person, a recording double in tests.
class LoginPresenter {
public:
    virtual ~LoginPresenter() = default;

    // Loads `url` into the window's web view. The URL may carry the stored
    // sign-in password: it must not be logged, shown or kept beyond the load.
    virtual void loadLoginPage(const QUrl& url) = 0;

    // Opens `url` in the user's default browser instead of the window.
    virtual void openInBrowser(const QUrl& url) = 0;

    // Brings the agent to the front and runs one modal alert: localisation
    // keys, the values the informative format is filled with, in order, and
    // the button keys (the first is the default).
    virtual void showAlert(const QString& messageKey, const QString& informativeKey,
                           const QStringList& informativeArguments, const QStringList& buttonKeys)
        = 0;
};
