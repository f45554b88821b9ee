#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <pugixml.hpp>

#include <functional>
#include <optional>

class CredentialStore;
class Defaults;
class DistributedNotificationCenter;
class LoginPresenter;
class NotificationCenter;

// The logic behind the login window: which page it shows, how the agent
// configuration that follows a sign-in becomes the session dictionary, and
// the announcements of a completed login. The window, the web-service client
// and the secret store are reached through the interfaces given to it, so
// that it runs without widgets and without the network.
class LoginDocument : public QObject {
    Q_OBJECT
public:
    // Called on the main thread with the reply body and a transport error
    // text (null when the call went through).
    using ReplyHandler = std::function<void(const QByteArray& reply, const QString& error)>;
    // Sends "AutoDownload" to the agent download services and calls the
    // handler once the reply, whatever it is, has come.
    using AutoDownloadSender = std::function<void(ReplyHandler handler)>;
    // Whether the network is usable right now; may block for a host lookup.
    using NetworkCheck = std::function<bool()>;

    // `credentials` may be null: then no stored sign-in is ever offered. The
    // in-process centre must outlive any "AutoDownload" reply still on its way.
    LoginDocument(const Defaults& defaults, NotificationCenter& notifications,
                  DistributedNotificationCenter& distributedNotifications, LoginPresenter& presenter,
                  CredentialStore* credentials = nullptr, QObject* parent = nullptr);
    ~LoginDocument() override;

    // The agent token the login page hands to the server and the session
    // dictionary carries as "sessionId".
    void setSessionId(const QString& agentToken) { m_sessionId = agentToken; }
    QString sessionId() const { return m_sessionId; }
    // The agent's version string, as the login page query reports it.
    void setVersionString(const QString& versionString) { m_versionString = versionString; }
    // Set for the login window opened at start-up, the only one that may
    // offer the stored sign-in.
    void setAutologinRequest(bool autologinRequest) { m_isAutologinRequest = autologinRequest; }
    void setAutoDownloadSender(AutoDownloadSender sender) { m_autoDownloadSender = std::move(sender); }
    // The owner's network check (the web-service client's isNetworkAvailable).
    // It must be set: without one the network counts as unusable, so that a
    // document nobody wired up never sends anything.
    void setNetworkCheck(NetworkCheck check) { m_networkCheck = std::move(check); }

    // Whether the login page a start-up login loads would carry the stored
    // sign-in: automatic login on, a stored name with a password in
    // `credentials` (may be null), and the page over https.
    static bool offersStoredSignIn(const Defaults& defaults, CredentialStore* credentials);

    // "Login to TARN", localised.
    QString displayName() const;

    // Shows the service's login page in the window. The stored sign-in is
    // appended only when the page is loaded over https.
    void loadBioPasswordLoginForm();

    // False when the web view must not follow `url`: the password-reset page
    // opens in the user's browser instead.
    bool acceptNavigationTo(const QUrl& url);

    // Where the agent configuration for the current token is fetched (a GET).
    QUrl agentConfigurationUrl() const;

    // Fetches the configuration for the current token and applies it (below),
    // after the page has closed itself. When the network is not usable the
    // network alert shows instead and nothing is sent. The GET blocks the
    // calling thread (without running its event loop) for at most the
    // "URLTimeoutInterval" without data. A transport failure, a reply longer
    // than "maximumServiceReplySize" (the fetch ends there) or an answer
    // other than 2xx counts as no reply, except an "Error" document, which
    // is shown whatever the status. Answers whether the login succeeded.
    bool loadAgentConfiguration();

    // Applies the configuration reply: `reply` is its body, empty when the
    // fetch failed. On success the session dictionary is replaced and
    // announced (loginInfoLoaded, the credentials to the uploader, then the
    // login notifications, after "AutoDownload" when automatic downloads are
    // on). On failure the error is logged and alerted, and nothing of the
    // reply is kept. Answers whether the login succeeded.
    bool loadAgentConfigurationFromData(const QByteArray& reply);

    // The session dictionary built from the configuration reply's root
    // element, or nothing with `failure` set to the message for the login
    // error alert when a required element is missing.
    std::optional<QVariantMap> loadLoginInfofromXMLElement(const pugi::xml_node& root,
                                                           QString* failure = nullptr) const;

    // The session dictionary of the last successful load; empty before.
    const QVariantMap& loginInfo() const { return m_loginInfo; }

    void enableAutoDownloads();
    void postSuccessfullLoginNotifications();
    void showLoginErrorAlert(const QString& message);

signals:
    // A new session dictionary, emitted before anything is announced, so that
    // the application delegate holds it when the observers run.
    void loginInfoLoaded(const QVariantMap& loginInfo);

private:
    QUrl loginPageUrl();
    QString autoLoginToken();

    const Defaults& m_defaults;
    NotificationCenter& m_notifications;
    DistributedNotificationCenter& m_distributedNotifications;
    LoginPresenter& m_presenter;
    CredentialStore* m_credentials;
    QString m_sessionId;
    QString m_versionString;
    bool m_isAutologinRequest = false;
    AutoDownloadSender m_autoDownloadSender;
    NetworkCheck m_networkCheck;
    QVariantMap m_loginInfo;
};
