#include "app/AgentApplication.h"

#include "app/DownloadService.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/NotificationNames.h"
#include "core/ServiceSettings.h"
#include "service/SecretServiceCredentialStore.h"

#include <QDBusConnectionInterface>
#include <QDir>

#include <unistd.h>

AgentApplication::AgentApplication(Defaults& defaults, const ApplicationBundle& bundle, AlertPresenter& alerts,
                                   const Environment& environment, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_bundle(bundle)
    , m_alerts(alerts)
    , m_environment(environment)
    , m_distributed(environment.bus)
{
    if (environment.credentials) {
        m_credentials = environment.credentials;
    } else {
        m_ownCredentials = std::make_unique<SecretServiceCredentialStore>();
        m_credentials = m_ownCredentials.get();
    }
    m_session = std::make_unique<AgentSession>(defaults, m_bundle, m_notifications, m_distributed, m_credentials);
}

AgentApplication::~AgentApplication()
{
    m_appQueue.waitForDone();
}

void AgentApplication::willFinishLaunching()
{
    client().setTimeoutInterval(ServiceSettings::urlTimeoutSeconds(m_defaults));
    m_appQueue.setMaxThreadCount(1);
}

bool AgentApplication::prepareTemporaryDirectory()
{
    if (m_environment.downloadFolder.isEmpty() && m_downloadFolder.path().isEmpty()) {
        // Partial downloads and the journal must survive a quit and a reboot:
        // not the temporary folder, which is emptied at both ends.
        const QString path = m_environment.temporaryRoot.isEmpty()
            ? PrivateFolder::defaultStatePath(QStringLiteral("fenwhist/") + bundleIdentifier)
            : QDir(m_environment.temporaryRoot).filePath(QStringLiteral("tarn-%1-downloads").arg(::getuid()));
        QString error;
        if (!m_downloadFolder.open(path, &error, PrivateFolder::Contents::Kept)) {
            tarnLog("The download folder is not used: %s", qUtf8Printable(error));
            return false;
        }
        if (m_downloads)
            m_downloads->setDownloadFolder(m_downloadFolder.path());
    }
    if (!m_environment.workingFolder.isEmpty())
        return true;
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

QString AgentApplication::downloadDirectory() const
{
    return m_environment.downloadFolder.isEmpty() ? m_downloadFolder.path() : m_environment.downloadFolder;
}

QString AgentApplication::temporaryDirectory() const
{
    return m_environment.workingFolder.isEmpty() ? m_temporaryFolder.path() : m_environment.workingFolder;
}

void AgentApplication::willTerminate()
{
    if (m_downloads)
        m_downloads->stopPolling();
    m_temporaryFolder.remove();
}

bool AgentApplication::allowTerminateOrLogoff(Ending ending)
{
    if (!m_session->hasSession())
        return true;
    const bool busy = m_downloads && m_downloads->downloadIsActive();
    const bool uploaderRunning = isUploadAgentRunning();

    QString informative;
    if (busy)
        informative += tarnLocalizedString(QStringLiteral("LogoutWarningTransfersInProgressText")) + QLatin1Char('\r');
    if (uploaderRunning)
        informative += tarnLocalizedString(QStringLiteral("LogoutWarningUploadAgentRunningText")) + QLatin1Char('\r');
    if (busy || uploaderRunning)
        informative += tarnLocalizedString(QStringLiteral("LogoutWarningFinalText"));

    activate();
    Alert alert;
    alert.messageKey = ending == Ending::quit ? QStringLiteral("QuitWarningMessageText")
                                              : QStringLiteral("LogoutWarningMessageText");
    alert.informativeText = informative;
    alert.buttonKeys = {QStringLiteral("YesButtonText"), QStringLiteral("NoButtonText")};
    if (m_alerts.runAlert(alert) != 0)
        return false;

    if (busy)
        emit cancelTransferRequested();
    if (uploaderRunning)
        postTARNAppQuittingNotification();
    return true;
}

void AgentApplication::loginWindowDidClose()
{
    if (m_session->hasSession())
        return;
    tarnLogLine(QStringLiteral("The login window was closed without a completed sign-in"));
    if (isUploadAgentRunning())
        postTARNAppQuittingNotification();
}

bool AgentApplication::isUploadAgentRunning() const
{
    const QDBusConnection& bus = m_environment.bus;
    if (!bus.isConnected() || !bus.interface())
        return false;
    return bus.interface()->isServiceRegistered(uploaderBundleIdentifier);
}

void AgentApplication::postLoginCredentialsNotification(const QVariantMap& loginInfo)
{
    m_distributed.postNotificationName(NotificationNames::loginCredentials, loginInfo, true);
}

void AgentApplication::postTARNAppQuittingNotification()
{
    m_distributed.postNotificationName(NotificationNames::appIsQuitting, {}, true);
}

QUrl AgentApplication::safeWebsiteHelpUrl()
{
    TARNAgentServiceClient& service = client();
    UrlError error;
    const TARNAgentOperation operation = TARNAgentOperation::GetUnsecureWebsiteHelpUrl;
    const auto document
        = service.webRequestWithUrlString(pathForOperation(operation), service.formBodyForOperation(operation), &error);
    if (!document)
        return {};
    const QString path = QString::fromUtf8(document->document_element().text().get()).trimmed();
    // Only a path on the service host is opened: never another site's
    // address or a scheme of the reply's choosing.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QStringLiteral("//")))
        return {};
    return service.urlForPath(path);
}

void AgentApplication::showNetworkUnavailableAlert()
{
    activate();
    m_alerts.runAlert({QStringLiteral("NetworkUnavailableMessageText"),
                       {},
                       QStringLiteral("NetworkUnavailableInformativeText"),
                       {},
                       {QStringLiteral("OKButtonText")},
                       {}});
}

void AgentApplication::activate() const
{
    if (m_activate)
        m_activate();
}
