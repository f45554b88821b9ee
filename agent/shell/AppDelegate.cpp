#include "shell/AppDelegate.h"

#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/NotificationNames.h"
#include "core/ServiceSettings.h"
#include "core/SettingsKeys.h"
#include "download/DownloadPollScheduler.h"
#include "download/TARNDownloadController.h"
#include "launch/LoginItemsController.h"
#include "service/SecretServiceCredentialStore.h"
#include "shell/AppController.h"
#include "ui/DownloadWindowController.h"
#include "ui/LoginDocumentController.h"
#include "ui/PrefsController.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

AppDelegate::AppDelegate(Defaults& defaults, const ApplicationBundle& bundle, AlertPresenter& alerts,
                         const Environment& environment, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_bundle(bundle)
    , m_alerts(alerts)
    , m_environment(environment)
    , m_client(defaults, bundle)
    , m_distributed(environment.bus)
{
    if (environment.credentials) {
        m_credentials = environment.credentials;
    } else {
        m_ownCredentials = std::make_unique<SecretServiceCredentialStore>();
        m_credentials = m_ownCredentials.get();
    }
    m_loginItems = environment.loginItems ? environment.loginItems : &LoginItemsController::sharedInstance();
    resetLoginInfo();
}

AppDelegate::~AppDelegate()
{
    m_prefsController.reset();
    m_downloadController.reset();
    m_loginController.reset();
    m_appController.reset();
    m_appQueue.waitForDone();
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
    m_client.setTimeoutInterval(ServiceSettings::urlTimeoutSeconds(m_defaults));
    m_appQueue.setMaxThreadCount(1);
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
    m_distributed.addObserver(this, NotificationNames::preferencesRequest,
                              [this](const QString&, const QVariantMap&) { m_prefsController->showWindow(); });
    // The help page request needs no answer: the uploader opens it itself.
    m_distributed.addObserver(this, NotificationNames::helpPageRequest, [](const QString&, const QVariantMap&) {});
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (qEnvironmentVariableIsSet("NSZombieEnabled")
        || qEnvironmentVariableIsSet("NSAutoreleaseFreedObjectCheckEnabled"))
        tarnLogLine(QStringLiteral("NSZombieEnabled/NSAutoreleaseFreedObjectCheckEnabled enabled!"));
    prepareTemporaryDirectory();
    m_downloadController->setTemporaryDirectory(m_temporaryFolder.path());
    if (!m_defaults.boolForKey(SettingsKeys::TARNHideLaunchHintWindow))
        m_appController->openLaunchHint();
    if (m_defaults.boolForKey(SettingsKeys::tarnUseAutoLogin) && m_client.isNetworkAvailable()) {
        activateApplication();
        m_isAutologinRequest = true;
        m_loginController->newDocument();
    }
    m_defaults.setBool(SettingsKeys::NSQuitAlwaysKeepsWindows, false);
}

bool AppDelegate::terminate()
{
    if (!allowTerminateOrLogoff())
        return false;
    applicationWillTerminate();
    emit quitRequested();
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    if (m_downloadController)
        m_downloadController->stopPolling();
    m_temporaryFolder.remove();
}

void AppDelegate::setLoginInfo(const QVariantMap& loginInfo)
{
    m_loginInfo = loginInfo;
    m_client.setLoginInfo(loginInfo);
    emit sessionChanged(hasSession());
}

void AppDelegate::resetLoginInfo()
{
    m_loginInfo = {{QStringLiteral("loginMenuItemText"), tarnLocalizedString(QStringLiteral("LoginMenuItemText"))}};
    m_client.setLoginInfo({});
    emit sessionChanged(false);
}

bool AppDelegate::allowTerminateOrLogoff()
{
    if (!hasSession())
        return true;
    const bool busy = m_downloadController && m_downloadController->engine().downloadIsActive();
    const bool uploaderRunning = isUploadAgentRunning();

    QString informative;
    if (busy)
        informative += tarnLocalizedString(QStringLiteral("LogoutWarningTransfersInProgressText")) + QLatin1Char('\r');
    if (uploaderRunning)
        informative += tarnLocalizedString(QStringLiteral("LogoutWarningUploadAgentRunningText")) + QLatin1Char('\r');
    if (busy || uploaderRunning)
        informative += tarnLocalizedString(QStringLiteral("LogoutWarningFinalText"));

    activateApplication();
    Alert alert;
    alert.messageKey = QStringLiteral("LogoutWarningMessageText");
    alert.informativeText = informative;
    alert.buttonKeys = {QStringLiteral("YesButtonText"), QStringLiteral("NoButtonText")};
    if (m_alerts.runAlert(alert) != 0)
        return false;

    if (busy)
        m_downloadController->cancelDownload(false);
    if (uploaderRunning)
        postTARNAppQuittingNotification();
    return true;
}

bool AppDelegate::isUploadAgentRunning() const
{
    const QDBusConnection& bus = m_environment.bus;
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(uploaderBundleIdentifier);
}

void AppDelegate::postLoginCredentialsNotification(const QVariantMap& loginInfo)
{
    m_distributed.postNotificationName(NotificationNames::loginCredentials, loginInfo, true);
}

void AppDelegate::postTARNAppQuittingNotification()
{
    m_distributed.postNotificationName(NotificationNames::appIsQuitting, {}, true);
}

QUrl AppDelegate::safeWebsiteHelpUrl()
{
    UrlError error;
    const TARNAgentOperation operation = TARNAgentOperation::GetUnsecureWebsiteHelpUrl;
    const auto document = m_client.webRequestWithUrlString(pathForOperation(operation),
                                                           m_client.formBodyForOperation(operation), &error);
    if (!document)
        return {};
    const QString path = QString::fromUtf8(document->document_element().text().get()).trimmed();
    // Only a path on the service host is opened: never another site's
    // address or a scheme of the reply's choosing.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QStringLiteral("//")))
        return {};
    return m_client.urlForPath(path);
}

bool AppDelegate::prepareTemporaryDirectory()
{
    // One folder per user: the platform's temporary folder is shared by all
    // users, so the name carries the user's id and the folder must be a real
    // folder of this user's, which nobody else may enter.
    const QString root = m_environment.temporaryRoot.isEmpty() ? QDir::tempPath() : m_environment.temporaryRoot;
    const QString path = QDir(root).filePath(QStringLiteral("tarn-%1").arg(::getuid()));
    QString error;
    if (!m_temporaryFolder.open(path, &error)) {
        tarnLog("The temporary directory is not used: %s", qUtf8Printable(error));
        return false;
    }
    return true;
}

void AppDelegate::showNetworkUnavailableAlert()
{
    activateApplication();
    m_alerts.runAlert({QStringLiteral("NetworkUnavailableMessageText"),
                       {},
                       QStringLiteral("NetworkUnavailableInformativeText"),
                       {},
                       {QStringLiteral("OKButtonText")},
                       {}});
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
