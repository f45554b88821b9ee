#pragma once

#include "service/TARNAgentServiceClient.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class ApplicationBundle;
class CredentialStore;
class Defaults;
class DistributedNotificationCenter;
class LoginDocument;
class LoginPresenter;
class NotificationCenter;

// One station's session with the service for the life of a login: the agent
// token and the session dictionary ("loginInfo") the login's configuration
// reply made, the web-service client that carries both, the login logic
// wired to that client, and the logoff that ends it all. The tray
// application and tarn-receive each own one through AgentApplication. Lives
// on, and is called from, the main thread; the centres and the credential
// store are not owned and must outlive it.
class AgentSession : public QObject {
    Q_OBJECT

public:
    // `credentials` may be null: then no stored sign-in is ever offered.
    AgentSession(Defaults& defaults, const ApplicationBundle& bundle, NotificationCenter& notifications,
                 DistributedNotificationCenter& distributedNotifications, CredentialStore* credentials,
                 QObject* parent = nullptr);
    ~AgentSession() override;

    TARNAgentServiceClient& client() { return m_client; }
    const TARNAgentServiceClient& client() const { return m_client; }

    // The session dictionary: before a login (and after a logoff) it holds
    // only the login menu item's text.
    const QVariantMap& loginInfo() const { return m_loginInfo; }
    void setLoginInfo(const QVariantMap& loginInfo);
    void resetLoginInfo();
    bool hasSession() const { return m_loginInfo.contains(QStringLiteral("sessionId")); }
    bool canDownload() const { return m_loginInfo.value(QStringLiteral("canDownload")).toBool(); }
    QString sessionId() { return m_client.sessionId(); }

    // Set for the login at start-up (and the automatic sign-in after an
    // expired session), the only ones that may offer the stored sign-in;
    // opening that login's window, or a completed login, clears it.
    bool isAutologinRequest() const { return m_isAutologinRequest; }
    void setAutologinRequest(bool request) { m_isAutologinRequest = request; }

    // The login logic for one login window (or one command-line sign-in),
    // tied to this session: its configuration reply becomes loginInfo before
    // anything is announced.
    std::unique_ptr<LoginDocument> makeLoginDocument(LoginPresenter& presenter);

    // The logoff: the downloads window closed and the logoff announced (the
    // poll timer stops on it), the session dictionary reset and the agent
    // token dropped, so that the next login makes a new one.
    void endSession();

signals:
    void sessionChanged(bool hasSession);

private:
    Defaults& m_defaults;
    NotificationCenter& m_notifications;
    DistributedNotificationCenter& m_distributedNotifications;
    CredentialStore* m_credentials;
    TARNAgentServiceClient m_client;
    QVariantMap m_loginInfo;
    bool m_isAutologinRequest = false;
};
