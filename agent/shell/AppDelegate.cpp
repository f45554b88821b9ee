#include "shell/AppDelegate.h"

#include "app/DownloadService.h"
#include "core/Defaults.h"
#include "core/Logging.h"
#include "core/NotificationNames.h"
#include "core/SettingsKeys.h"
#include "download/DownloadPollScheduler.h"
#include "launch/LoginItemsController.h"
#include "shell/AppController.h"
#include "ui/DownloadWindowController.h"
#include "ui/LoginDocumentController.h"
#include "ui/PrefsController.h"

#include <QApplication>
#include <QWidget>

namespace {

AgentApplication::Environment applicationEnvironment(const AppDelegate::Environment& environment)
{
    AgentApplication::Environment layer;
    layer.decryptTool = environment.decryptTool;
    layer.temporaryRoot = environment.temporaryRoot;
    layer.bus = environment.bus;
    layer.credentials = environment.credentials;
    return layer;
}

} // namespace

AppDelegate::AppDelegate(Defaults& defaults, const ApplicationBundle& bundle, AlertPresenter& alerts,
                         const Environment& environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_application(defaults, bundle, alerts, applicationEnvironment(environment))
{
    m_loginItems = environment.loginItems ? environment.loginItems : &LoginItemsController::sharedInstance();
    m_application.setActivation([this] { activateApplication(); });
}

AppDelegate::~AppDelegate()
{
    m_prefsController.reset();
    m_downloadController.reset();
    m_loginController.reset();
    m_appController.reset();
}

void AppDelegate::launch()
{
    applicationWillFinishLaunching();
    mainInterfaceDidLoad();
    applicationDidFinishLaunching();
}

void AppDelegate::applicationWillFinishLaunching()
{
    // The software-update component has no counterpart here: the packages
    // come from the distribution's or the station's own repository.
    m_application.willFinishLaunching();
}

void AppDelegate::mainInterfaceDidLoad()
{
    m_appController = std::make_unique<AppController>(*this);
    m_loginController = std::make_unique<LoginDocumentController>(*this);
    m_downloadController = std::make_unique<DownloadWindowController>(*this);
    m_prefsController = std::make_unique<PrefsController>(*this);
    m_appController->awakeFromNib();
    // A new polling interval takes effect at once: the timer restarts on it
    // (it runs only with a session).
    connect(m_prefsController.get(), &PrefsController::pollingIntervalChanged, this,
            [this] { m_downloadController->pollScheduler().startAutoPollTimer(); });

    // The uploader's requests.
    DistributedNotificationCenter& distributed = m_application.distributedNotifications();
    distributed.addObserver(this, NotificationNames::preferencesRequest,
                            [this](const QString&, const QVariantMap&) { m_prefsController->showWindow(); });
    // The help page request needs no answer: the uploader opens it itself.
    distributed.addObserver(this, NotificationNames::helpPageRequest, [](const QString&, const QVariantMap&) {});
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (qEnvironmentVariableIsSet("NSZombieEnabled")
        || qEnvironmentVariableIsSet("NSAutoreleaseFreedObjectCheckEnabled"))
        tarnLogLine(QStringLiteral("NSZombieEnabled/NSAutoreleaseFreedObjectCheckEnabled enabled!"));
    m_application.prepareTemporaryDirectory();
    Defaults& defaults = m_application.defaults();
    if (!defaults.boolForKey(SettingsKeys::TARNHideLaunchHintWindow))
        m_appController->openLaunchHint();
    if (defaults.boolForKey(SettingsKeys::tarnUseAutoLogin) && m_application.client().isNetworkAvailable()) {
        activateApplication();
        session().setAutologinRequest(true);
        m_loginController->newDocument();
    }
    defaults.setBool(SettingsKeys::NSQuitAlwaysKeepsWindows, false);
}

bool AppDelegate::terminate()
{
    if (!m_application.allowTerminateOrLogoff(AgentApplication::Ending::quit))
        return false;
    applicationWillTerminate();
    emit quitRequested();
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    m_application.willTerminate();
}

void AppDelegate::activateApplication()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    }
}
