#pragma once

#include "app/AgentSession.h"
#include "core/AlertPresenter.h"
#include "core/ApplicationBundle.h"
#include "core/DistributedNotificationCenter.h"
#include "core/NotificationCenter.h"
#include "core/PrivateFolder.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <memory>

class CredentialStore;
class Defaults;
class DownloadService;

// The agent's headless application layer, which the tray application (its
// AppDelegate) and tarn-receive both own: the session, the in-process and
// distributed notification centres, the stored sign-ins, the private
// temporary folder the transports write to, the background queue, what may
// stop a quit or a logoff, and the announcements to the uploader over the
// session bus. Windows come in only through the alert presenter and the
// activation hook. Lives on, and is called from, the main thread, as long
// as its owner; the defaults and the alert presenter must outlive it.
class AgentApplication : public QObject {
    Q_OBJECT

public:
    struct Environment {
        // The decrypt tool the download engine runs.
        QString decryptTool;
        // The folder the agent's own temporary folder, "tarn-<uid>", is made
        // in; the platform's temporary folder when empty.
        QString temporaryRoot;
        // A private folder the owner has opened already and keeps
        // (tarn-receive's, which holds its settings too): used as the
        // temporary folder as it is, never opened or removed here.
        QString workingFolder;
        // A private folder the owner has opened already, whose contents
        // outlive the run (tarn-receive's): the partial downloads and the
        // download journal go there. When empty the agent opens its own, in
        // its state folder (PrivateFolder::defaultStatePath), or in
        // temporaryRoot when that is given.
        QString downloadFolder;
        // The bus the notifications to and from the uploader travel on.
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Null: the Secret Service.
        CredentialStore* credentials = nullptr;
    };

    static inline const QString bundleIdentifier = QStringLiteral("com.fenwhist.tarnapp");
    static inline const QString uploaderBundleIdentifier = QStringLiteral("com.fenwhist.tarnupload");

    AgentApplication(Defaults& defaults, const ApplicationBundle& bundle, AlertPresenter& alerts,
                     const Environment& environment, QObject* parent = nullptr);
    ~AgentApplication() override;

    // Start-up, before any window: the service's time-out and the
    // background queue.
    void willFinishLaunching();
    // Makes the temporary folder afresh: private to the user (mode 0700),
    // emptied when it exists; and opens the download folder, private too but
    // kept as it is. False, logged, when either is not safe to use.
    bool prepareTemporaryDirectory();
    QString temporaryDirectory() const;
    // The kept folder of the partial downloads and the download journal;
    // empty until prepareTemporaryDirectory has opened it (or the owner gave
    // one).
    QString downloadDirectory() const;
    // Ending the process: no more polls, the temporary folder emptied and
    // removed.
    void willTerminate();

    // --- Quit and logoff ------------------------------------------------------
    // Whether a quit or a logoff may go ahead. With a session the user is
    // asked, told of a transfer under way and of a running uploader; on yes
    // the transfer is cancelled (cancelTransferRequested) and the uploader
    // told to quit. The question names what is asked for: quitting the agent
    // or signing out.
    enum class Ending { logoff, quit };
    bool allowTerminateOrLogoff(Ending ending = Ending::logoff);
    // The login window closed: without a session the uploader waiting for
    // the sign-in is told that none comes.
    void loginWindowDidClose();

    // --- The uploader ---------------------------------------------------------
    // The uploader's process owns its name on the session bus.
    bool isUploadAgentRunning() const;
    void postLoginCredentialsNotification(const QVariantMap& loginInfo);
    void postTARNAppQuittingNotification();

    // The help page's address on the service host, or an empty URL.
    QUrl safeWebsiteHelpUrl();
    void showNetworkUnavailableAlert();

    // Brings the front end's windows forward before an alert; nothing by
    // default.
    void setActivation(std::function<void()> activate) { m_activate = std::move(activate); }
    void activate() const;

    // The download service whose transfer a quit asks about; set by the
    // service itself for its life.
    void setDownloadService(DownloadService* service) { m_downloads = service; }
    DownloadService* downloadService() const { return m_downloads; }

    Defaults& defaults() { return m_defaults; }
    const ApplicationBundle& bundle() const { return m_bundle; }
    AlertPresenter& alerts() { return m_alerts; }
    const Environment& environment() const { return m_environment; }
    AgentSession& session() { return *m_session; }
    const AgentSession& session() const { return *m_session; }
    TARNAgentServiceClient& client() { return m_session->client(); }
    NotificationCenter& notifications() { return m_notifications; }
    DistributedNotificationCenter& distributedNotifications() { return m_distributed; }
    CredentialStore& credentials() { return *m_credentials; }
    QThreadPool& appQueue() { return m_appQueue; }

signals:
    // A quit or a logoff the user confirmed stops the transfer under way;
    // the downloads window cancels it as its own Cancel does.
    void cancelTransferRequested();

private:
    Defaults& m_defaults;
    const ApplicationBundle m_bundle;
    AlertPresenter& m_alerts;
    const Environment m_environment;
    NotificationCenter m_notifications;
    DistributedNotificationCenter m_distributed;
    std::unique_ptr<CredentialStore> m_ownCredentials;
    CredentialStore* m_credentials = nullptr;
    std::unique_ptr<AgentSession> m_session;
    PrivateFolder m_temporaryFolder;
    PrivateFolder m_downloadFolder;
    QThreadPool m_appQueue;
    std::function<void()> m_activate;
    DownloadService* m_downloads = nullptr;
};
