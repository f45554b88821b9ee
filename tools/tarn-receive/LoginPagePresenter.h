#pragma once

#include "service/LoginPresenter.h"

#include <QNetworkAccessManager>
#include <QObject>

#include <chrono>
#include <functional>

// The login window's part for the command line. Instead of showing the
// service's login page, it fetches the page the login logic hands it and
// takes one that closes itself (window.close()) as signed in: what the
// page does once it has tied the agent token to the user of the stored
// sign-in appended to its address. That address carries the password, so it
// is fetched over https only, and never shown, logged or kept (a transport
// error's own text names the address, so it is not passed on either).
// Alerts become lines of text.
class LoginPagePresenter : public QObject, public LoginPresenter {
    Q_OBJECT

public:
    enum class Outcome {
        SignedIn,
        // The page answered without closing itself: the service refused the
        // stored sign-in.
        Refused,
        // The address carries no stored sign-in: the keyring holds none for
        // the user, or could not be reached.
        NoStoredSignIn,
        // The address is not https; nothing was sent.
        NotSecure,
        // The page could not be fetched.
        Unreachable,
    };
    Q_ENUM(Outcome)

    // `report` receives each alert as one line of localised text.
    explicit LoginPagePresenter(std::function<void(const QString& line)> report, QObject* parent = nullptr);

    // How long the page may take without sending anything.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    void loadLoginPage(const QUrl& url) override;
    void openInBrowser(const QUrl& url) override;
    void showAlert(const QString& messageKey, const QString& informativeKey, const QStringList& informativeArguments,
                   const QStringList& buttonKeys) override;

signals:
    // How the page given to loadLoginPage ended, always after that call has
    // returned; `detail` says why it did not sign in.
    void pageLoaded(LoginPagePresenter::Outcome outcome, const QString& detail);

private:
    std::function<void(const QString&)> m_report;
    QNetworkAccessManager m_network;
    std::chrono::milliseconds m_timeout{std::chrono::seconds(180)};
};
