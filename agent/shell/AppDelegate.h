#pragma once

#include "app/AgentApplication.h"
#include "core/ApplicationBundle.h"
#include "shell/ProgramLocations.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class AlertPresenter;
class AppController;
class DeliveryNotices;
class SessionRenewal;
class DesktopNotifier;
struct DeliveryNotice;
class CredentialStore;
class Defaults;
class DownloadWindowController;
class LoginDocumentController;
class LoginItemsController;
class PrefsController;

// The tray application's delegate: it owns the agent's headless application
// layer (AgentApplication: the session, the quit and logoff rules, the
// temporary folder, the uploader's notifications) and connects it to the
// windows it makes: the menu controller, the login window's controller, the
// downloads window and the preferences window. It lives as long as the
// application, on the main thread.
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

    static inline const QString bundleIdentifier = AgentApplication::bundleIdentifier;
    static inline const QString uploaderBundleIdentifier = AgentApplication::uploaderBundleIdentifier;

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

    // The Quit command: asks the quit rules and quits only when they agree.
    // Answers whether the application quits.
    bool terminate();
    // Ending the process: no more polls, the temporary directory emptied and
    // removed.
    void applicationWillTerminate();

    // Brings the agent's windows to the front.
    void activateApplication();

    AgentApplication& application() { return m_application; }
    AgentSession& session() { return m_application.session(); }
    LoginItemsController& loginItems() { return *m_loginItems; }
    const Environment& environment() const { return m_environment; }
    const QString& webWindowProgram() const { return m_environment.webWindowProgram; }

    AppController* appController() const { return m_appController.get(); }
    DownloadWindowController* downloadController() const { return m_downloadController.get(); }
    LoginDocumentController* loginController() const { return m_loginController.get(); }
    PrefsController* prefsController() const { return m_prefsController.get(); }
    DesktopNotifier* desktopNotifier() const { return m_notifier.get(); }
    SessionRenewal* sessionRenewal() const { return m_renewal.get(); }

signals:
    // The application should end its event loop now.
    void quitRequested();

private:
    const Environment m_environment;
    AgentApplication m_application;
    LoginItemsController* m_loginItems = nullptr;

    // Made by mainInterfaceDidLoad, in this order, and destroyed in the
    // reverse order.
    std::unique_ptr<AppController> m_appController;
    std::unique_ptr<LoginDocumentController> m_loginController;
    std::unique_ptr<DownloadWindowController> m_downloadController;
    std::unique_ptr<PrefsController> m_prefsController;
    // The desktop notifications: when (the headless rules) and how.
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<DeliveryNotices> m_notices;
    // Signs in again by itself after the session expired, when it may.
    std::unique_ptr<SessionRenewal> m_renewal;

    void showDeliveryNotice(const DeliveryNotice& notice);
};
