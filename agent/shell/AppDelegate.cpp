#include "shell/AppDelegate.h"

#include "app/DeliveryNotices.h"
#include "app/DownloadService.h"
#include "app/SessionRenewal.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/NotificationNames.h"
#include "core/SettingsKeys.h"
#include "desktop/DesktopNotifier.h"
#include "desktop/FileManager.h"
#include "download/DownloadPollScheduler.h"
#include "download/TARNDownloadController.h"
#include "launch/LoginItemsController.h"
#include "shell/AppController.h"
#include "ui/DownloadWindowController.h"
#include "ui/LoginDocumentController.h"
#include "ui/PrefsController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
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
    m_notices.reset();
    m_renewal.reset();
    m_notifier.reset();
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
    m_notifier = std::make_unique<DesktopNotifier>(m_environment.bus);
    TARNDownloadController& engine = m_downloadController->downloads().engine();
    m_renewal = std::make_unique<SessionRenewal>(m_application, engine);
    m_renewal->setAutomaticSignIn([this] {
        activateApplication();
        m_loginController->newDocument();
    });
    connect(m_loginController.get(), &LoginDocumentController::windowClosed, m_renewal.get(),
            &SessionRenewal::automaticSignInEnded);
    m_notices = std::make_unique<DeliveryNotices>(m_application.defaults(), engine, m_renewal.get());
    connect(m_notices.get(), &DeliveryNotices::noticeDue, this, &AppDelegate::showDeliveryNotice);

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
    // Hidden windows stay hidden; with no window visible this does nothing.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            window->raise();
            window->activateWindow();
        }
    }
}

void AppDelegate::showDeliveryNotice(const DeliveryNotice& notice)
{
    const QString open = QStringLiteral("open");
    const QString showInFolder = QStringLiteral("show-in-folder");
    const QString signIn = QStringLiteral("sign-in");
    QList<DesktopNotifier::Action> actions;
    switch (notice.kind) {
    case DeliveryNotice::Kind::Filed:
        if (!notice.path.isEmpty())
            actions = {{open, tarnLocalizedString(QStringLiteral("OpenNotificationAction"))},
                       {showInFolder, tarnLocalizedString(QStringLiteral("ShowInFolderNotificationAction"))}};
        break;
    case DeliveryNotice::Kind::Failed:
        break;
    case DeliveryNotice::Kind::SessionExpired:
        actions = {{signIn, tarnLocalizedString(QStringLiteral("SignInNotificationAction"))}};
        break;
    }
    const QString path = notice.path;
    m_notifier->notify(notice.summary, notice.body, actions, {},
                       [this, path, open, showInFolder, signIn](const QString& key) {
                           if (key == open)
                               QDesktopServices::openUrl(QUrl::fromLocalFile(path));
                           else if (key == showInFolder)
                               showInFileManager(path);
                           else if (key == signIn && !session().hasSession())
                               m_appController->showLoginWindow();
                       });
}
