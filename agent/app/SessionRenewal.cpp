#include "app/SessionRenewal.h"

#include "app/AgentApplication.h"
#include "core/Logging.h"
#include "download/TARNDownloadController.h"
#include "service/LoginDocument.h"

SessionRenewal::SessionRenewal(AgentApplication& application, TARNDownloadController& engine, QObject* parent)
    : QObject(parent)
    , m_application(application)
{
    connect(&engine, &TARNDownloadController::sessionDidExpire, this, &SessionRenewal::sessionDidExpire);
    connect(&engine, &TARNDownloadController::pollFoundNothing, this, [this] { m_spent = false; });
    connect(&engine, &TARNDownloadController::assetEnded, this,
            [this](const std::shared_ptr<MediaAsset>& asset, bool completed, const QString&, const QString&) {
                assetEnded(asset, completed);
            });
}

void SessionRenewal::sessionDidExpire()
{
    if (m_spent || m_renewing || !m_signIn
        || !LoginDocument::offersStoredSignIn(m_application.defaults(), &m_application.credentials())) {
        if (m_spent)
            tarnLogLine(QStringLiteral("The renewed session expired before it was used; asking the user to sign in"));
        emit signInNeeded();
        return;
    }
    tarnLogLine(QStringLiteral("Signing in again with the stored sign-in"));
    m_spent = true;
    m_renewing = true;
    AgentSession& session = m_application.session();
    session.setAutologinRequest(true);
    m_signIn();
    // The login document took the flag when it was made; no later login
    // (one opened from the menu) may offer the stored sign-in.
    session.setAutologinRequest(false);
}

void SessionRenewal::automaticSignInEnded()
{
    if (!m_renewing)
        return;
    m_renewing = false;
    if (m_application.session().hasSession())
        return;
    tarnLogLine(QStringLiteral("Signing in again with the stored sign-in failed"));
    emit signInNeeded();
}

void SessionRenewal::assetEnded(const std::shared_ptr<MediaAsset>& asset, bool completed)
{
    if (asset && completed)
        m_spent = false;
}
