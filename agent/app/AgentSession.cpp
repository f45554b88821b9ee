#include "app/AgentSession.h"

#include "core/Localization.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "service/LoginDocument.h"
#include "service/TARNServiceReply.h"

AgentSession::AgentSession(Defaults& defaults, const ApplicationBundle& bundle, NotificationCenter& notifications,
                           DistributedNotificationCenter& distributedNotifications, CredentialStore* credentials,
                           QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_notifications(notifications)
    , m_distributedNotifications(distributedNotifications)
    , m_credentials(credentials)
    , m_client(defaults, bundle)
{
    resetLoginInfo();
    // Only the first login of a run may offer the stored sign-in.
    notifications.addObserver(this, NotificationNames::loginComplete, nullptr,
                              [this](const Notification&) { m_isAutologinRequest = false; });
}

AgentSession::~AgentSession() = default;

void AgentSession::setLoginInfo(const QVariantMap& loginInfo)
{
    m_loginInfo = loginInfo;
    m_client.setLoginInfo(loginInfo);
    emit sessionChanged(hasSession());
}

void AgentSession::resetLoginInfo()
{
    m_loginInfo = {{QStringLiteral("loginMenuItemText"), tarnLocalizedString(QStringLiteral("LoginMenuItemText"))}};
    m_client.setLoginInfo({});
    emit sessionChanged(false);
}

std::unique_ptr<LoginDocument> AgentSession::makeLoginDocument(LoginPresenter& presenter)
{
    auto document = std::make_unique<LoginDocument>(m_defaults, m_notifications, m_distributedNotifications, presenter,
                                                    m_credentials);
    TARNAgentServiceClient* client = &m_client;
    document->setSessionId(client->sessionId());
    document->setVersionString(client->versionString());
    document->setAutologinRequest(m_isAutologinRequest);
    document->setNetworkCheck([client] { return client->isNetworkAvailable(); });
    document->setAutoDownloadSender([client](const LoginDocument::ReplyHandler& handler) {
        client->sendOperation(TARNAgentOperation::AutoDownload, {}, [handler](const TARNServiceReply& reply) {
            handler(reply.body(), reply.error() ? reply.error()->description : QString());
        });
    });
    connect(document.get(), &LoginDocument::loginInfoLoaded, this,
            [this](const QVariantMap& loginInfo) { setLoginInfo(loginInfo); });
    return document;
}

void AgentSession::endSession()
{
    m_notifications.postNotification(NotificationNames::closeDownloadsWindow, this);
    m_notifications.postNotification(NotificationNames::logoff, this);
    resetLoginInfo();
    m_client.clearSessionId();
}
