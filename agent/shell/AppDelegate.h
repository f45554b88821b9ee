#pragma once

#include "core/AlertPresenter.h"
#include "core/ApplicationBundle.h"
#include "core/DistributedNotificationCenter.h"
#include "core/NotificationCenter.h"
#include "core/PrivateFolder.h"
#include "service/TARNAgentServiceClient.h"
#include "shell/ProgramLocations.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>

#include <memory>

class AppController;
class CredentialStore;
class Defaults;
class DownloadWindowController;
class LoginDocumentController;
class LoginItemsController;
class PrefsController;

// The agent's application delegate: it holds the session dictionary and the
// agent token, the temporary directory and the background queue, decides
// whether a quit or a logoff may go ahead, and ties the agent to the uploader
// over the session bus. It makes the menu controller, the login window's
// controller, the downloads window and the preferences window, and lives as
// long as the application.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // Where the agent finds what lies outside its own process.
    struct Environment {
        // The uploader's program; started by the Upload command.
        QString uploaderProgram;
        // The decrypt tool the engine runs.
        QString decryptTool;
        // The helper that shows the web pages (ProgramLocations).
        QString webWindowProgram = ProgramLocations::webWindowProgram();
        // The folder the temporary directory is made in.
        QString temporaryRoot;
        // The bus the notifications to and from the uploader travel on.
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Null: the desktop's autostart folder and this program.
        LoginItemsController* loginItems = nullptr;
        // Null: the Secret Service.
        CredentialStore* credentials = nullptr;
    };

    static inline const QString bundleIdentifier = QStringLiteral("com.fenwhist.tarnapp");
    static inline const QString uploaderBundleIdentifier = QStringLiteral("com.fenwhist.tarnupload");

    AppDelegate(Defaults& defaults, const ApplicationBundle& bundle, AlertPresenter& alerts,
                const Environment& environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Start-up, in its order: the background queue; the menu controller and
    // the windows (the main interface); the temporary directory and the
    // automatic login.
    void applicationWillFinishLaunching();
    void mainInterfaceDidLoad();
    void applicationDidFinishLaunching();
    // All three.
    void launch();

    // The Quit command: asks allowTerminateOrLogoff and quits only when it
    // agrees. Answers whether the application quits.
    bool terminate();
    // Ending the process: the temporary directory is emptied and removed.
    void applicationWillTerminate();

    // --- The session --------------------------------------------------------
    const QVariantMap& loginInfo() const { return m_loginInfo; }
    void setLoginInfo(const QVariantMap& loginInfo);
    void resetLoginInfo();
    bool hasSession() const { return m_loginInfo.contains(QStringLiteral("sessionId")); }
    QString sessionId() { return m_client.sessionId(); }
    bool isAutologinRequest() const { return m_isAutologinRequest; }
    void setAutologinRequest(bool request) { m_isAutologinRequest = request; }

    // Whether a quit or a logoff may go ahead; may ask the user, cancel the
    // transfer under way and tell the uploader to quit.
    bool allowTerminateOrLogoff();
    // The uploader's process owns its name on the session bus.
    bool isUploadAgentRunning() const;
    void postLoginCredentialsNotification(const QVariantMap& loginInfo);
    void postTARNAppQuittingNotification();

    // The help page's address on the service host, or an empty URL.
    QUrl safeWebsiteHelpUrl();
    // Makes the temporary directory afresh: private to the user (mode 0700),
    // emptied when it exists. False, logged, when it is not safe to use.
    bool prepareTemporaryDirectory();
    QString tempDirectory() const { return m_temporaryFolder.path(); }
    QThreadPool& appQueue() { return m_appQueue; }

    void showNetworkUnavailableAlert();
    // Brings the agent's windows to the front.
    void activateApplication();

    Defaults& defaults() { return m_defaults; }
    const ApplicationBundle& bundle() const { return m_bundle; }
    AlertPresenter& alerts() { return m_alerts; }
    TARNAgentServiceClient& client() { return m_client; }
    NotificationCenter& notifications() { return m_notifications; }
    DistributedNotificationCenter& distributedNotifications() { return m_distributed; }
    CredentialStore& credentials() { return *m_credentials; }
    LoginItemsController& loginItems() { return *m_loginItems; }
    const Environment& environment() const { return m_environment; }
    const QString& webWindowProgram() const { return m_environment.webWindowProgram; }

    AppController* appController() const { return m_appController.get(); }
    DownloadWindowController* downloadController() const { return m_downloadController.get(); }
    LoginDocumentController* loginController() const { return m_loginController.get(); }
    PrefsController* prefsController() const { return m_prefsController.get(); }

signals:
    void sessionChanged(bool hasSession);
    // The application should end its event loop now.
    void quitRequested();

private:
    Defaults& m_defaults;
    const ApplicationBundle m_bundle;
    AlertPresenter& m_alerts;
    const Environment m_environment;
    TARNAgentServiceClient m_client;
    NotificationCenter m_notifications;
    DistributedNotificationCenter m_distributed;
    std::unique_ptr<CredentialStore> m_ownCredentials;
    CredentialStore* m_credentials = nullptr;
    LoginItemsController* m_loginItems = nullptr;
    QVariantMap m_loginInfo;
    bool m_isAutologinRequest = false;
    PrivateFolder m_temporaryFolder;
    QThreadPool m_appQueue;

    // Made by mainInterfaceDidLoad, in this order, and destroyed in the
    // reverse order.
    std::unique_ptr<AppController> m_appController;
    std::unique_ptr<LoginDocumentController> m_loginController;
    std::unique_ptr<DownloadWindowController> m_downloadController;
    std::unique_ptr<PrefsController> m_prefsController;
};
