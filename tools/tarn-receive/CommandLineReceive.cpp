#include "tarn-receive/CommandLineReceive.h"

#include "common/Console.h"
#include "common/SignalWatcher.h"
#include "core/BackgroundExecution.h"
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/NotificationCenter.h"
#include "core/ServiceSettings.h"
#include "core/SettingsKeys.h"
#include "download/DownloadPollScheduler.h"
#include "download/DownloadPollTriggers.h"
#include "download/MediaAsset.h"
#include "download/StandardDownloadHandlers.h"
#include "download/TARNDownloadController.h"
#include "service/LoginDocument.h"
#include "service/SecretServiceCredentialStore.h"
#include "service/TARNAgentServiceClient.h"
#include "tarn-receive/ConsoleDownloadWindow.h"
#include "tarn-receive/JsonResultFormatter.h"
#include "tarn-receive/LoginPagePresenter.h"
#include "tarn-receive/TextResultFormatter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

constexpr int restCheckMilliseconds = 50;

// The decrypt tool the agent ships with: beside this program once installed,
// else the one this build made, else the installed one.
QString decryptToolPath()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/tarndecrypt");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString built = QStringLiteral(TARN_RECEIVE_BUILD_DECRYPT_TOOL);
    if (QFileInfo(built).isExecutable())
        return built;
    return QStringLiteral(TARN_RECEIVE_INSTALLED_DECRYPT_TOOL);
}

QString logFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/tarn-receive/tarn-receive.log");
}

} // namespace

CommandLineReceive::CommandLineReceive(const ReceiveOptions& options, const ApplicationBundle& bundle, Console& console,
                                       QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_bundle(bundle)
    , m_console(console)
{
    if (options.json)
        m_formatter = std::make_unique<JsonResultFormatter>();
    else
        m_formatter = std::make_unique<TextResultFormatter>();
    m_restWatch.setInterval(restCheckMilliseconds);
    connect(&m_restWatch, &QTimer::timeout, this, &CommandLineReceive::checkRest);
}

CommandLineReceive::~CommandLineReceive() = default;

int CommandLineReceive::exec()
{
    m_signals = new SignalWatcher(this);
    connect(m_signals, &SignalWatcher::interrupted, this, &CommandLineReceive::interrupted);

    int status = exitFailure;
    if (!prepare(&status) || !signIn())
        return status;
    createEngine();
    if (!m_options.once) {
        // The agent's own polling: at once after the login, then on the
        // timer, and when the machine or the user comes back.
        const TARNAgentServiceClient* client = m_client.get();
        TARNDownloadController* engine = m_engine.get();
        m_scheduler = std::make_unique<DownloadPollScheduler>(
            m_settings.defaults(),
            [client] {
                const QVariantMap& session = client->loginInfo();
                return DownloadPollScheduler::Session{session.contains(QStringLiteral("sessionId")),
                                                      session.value(QStringLiteral("canDownload")).toBool()};
            },
            [engine] { engine->downloadAssetXML(false); });
        m_triggers = std::make_unique<DownloadPollTriggers>(*m_scheduler, QDBusConnection::sessionBus(),
                                                            QDBusConnection::systemBus(), *m_notifications);
    }
    // A configuration that did not load has shown its alert.
    if (m_signals->wasInterrupted() || !m_login->loadAgentConfiguration())
        return exitFailure;
    if (m_options.once) {
        m_engine->downloadAssetXML(false);
        m_restWatch.start();
    }
    return m_loop.exec();
}

bool CommandLineReceive::prepare(int* status)
{
    QString error;
    if (!m_folder.open(PrivateFolder::defaultPath(QStringLiteral("tarn-receive")), &error)) {
        m_console.error(error);
        return false;
    }
    if (!openLog())
        m_console.error(QStringLiteral("cannot open the log %1; its lines go to standard error").arg(logFilePath()));
    // Hidden, so that no delivery's name (which never starts with ".") can
    // meet it in the folder the transports write to.
    if (!m_settings.open(m_folder.path() + QStringLiteral("/.settings"), m_bundle, &error)) {
        m_console.error(error);
        return false;
    }
    applyOptions();
    if (ServiceSettings::host(m_settings.defaults()).isEmpty()) {
        m_console.error(QStringLiteral("no service host: give --host HOST[:PORT], or set the agent's \"tarnHost\""));
        *status = exitUsage;
        return false;
    }
    return true;
}

bool CommandLineReceive::openLog()
{
    // The agent's log lines (standard error) go to a file of the user's
    // alone: they name deliveries and folders.
    const QString path = logFilePath();
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    const bool moved = ::dup2(descriptor, STDERR_FILENO) == STDERR_FILENO;
    ::close(descriptor);
    return moved;
}

void CommandLineReceive::applyOptions()
{
    Defaults& defaults = m_settings.defaults();
    // A host given names its scheme too: http unless --https.
    if (!m_options.host.isEmpty()) {
        defaults.setString(SettingsKeys::tarnHost, m_options.host);
        defaults.setBool(SettingsKeys::useHttps, m_options.https);
        defaults.setBool(SettingsKeys::useHttpsForLogin, m_options.https);
    } else if (m_options.https) {
        defaults.setBool(SettingsKeys::useHttps, true);
        defaults.setBool(SettingsKeys::useHttpsForLogin, true);
    }
    if (!m_options.folder.isEmpty()) {
        defaults.setString(SettingsKeys::audioDownloadFolder, m_options.folder);
        defaults.setString(SettingsKeys::videoDownloadFolder, m_options.folder);
    }
}

bool CommandLineReceive::signIn()
{
    Defaults& defaults = m_settings.defaults();
    m_client = std::make_unique<TARNAgentServiceClient>(defaults, m_bundle);
    m_client->setTimeoutInterval(ServiceSettings::urlTimeoutSeconds(defaults));
    if (!m_options.token.isEmpty())
        m_client->setSessionId(m_options.token);

    m_notifications = std::make_unique<NotificationCenter>();
    // The run's session stays its own: a connection that is never opened
    // keeps it from reaching an uploader on the session bus.
    m_distributedNotifications
        = std::make_unique<DistributedNotificationCenter>(QDBusConnection(QStringLiteral("tarn-receive-off-bus")));
    m_credentials = std::make_unique<SecretServiceCredentialStore>();
    m_loginPresenter = std::make_unique<LoginPagePresenter>([this](const QString& line) { m_console.error(line); });
    m_loginPresenter->setTimeout(
        std::chrono::milliseconds(qint64(ServiceSettings::urlTimeoutSeconds(defaults) * 1000)));
    m_login = std::make_unique<LoginDocument>(defaults, *m_notifications, *m_distributedNotifications,
                                              *m_loginPresenter, m_credentials.get());
    TARNAgentServiceClient* client = m_client.get();
    m_login->setSessionId(client->sessionId());
    m_login->setVersionString(client->versionString());
    m_login->setNetworkCheck([client] { return client->isNetworkAvailable(); });
    m_login->setAutoDownloadSender([client](const LoginDocument::ReplyHandler& handler) {
        client->sendOperation(TARNAgentOperation::AutoDownload, {}, [handler](const TARNServiceReply& reply) {
            handler(reply.body(), reply.error() ? reply.error()->description : QString());
        });
    });
    connect(m_login.get(), &LoginDocument::loginInfoLoaded, this,
            [client](const QVariantMap& loginInfo) { client->setLoginInfo(loginInfo); });

    return m_options.user.isEmpty() || signInWithStoredPassword();
}

bool CommandLineReceive::signInWithStoredPassword()
{
    // The agent's automatic login at start-up, for this run's user.
    Defaults& defaults = m_settings.defaults();
    defaults.setBool(SettingsKeys::tarnUseAutoLogin, true);
    defaults.setString(SettingsKeys::tarnManagerUsername, m_options.user);
    m_login->setAutologinRequest(true);

    std::optional<LoginPagePresenter::Outcome> outcome;
    QString detail;
    QEventLoop loop;
    connect(m_loginPresenter.get(), &LoginPagePresenter::pageLoaded, &loop,
            [&](LoginPagePresenter::Outcome loaded, const QString& why) {
                outcome = loaded;
                detail = why;
                loop.quit();
            });
    connect(m_signals, &SignalWatcher::interrupted, &loop, &QEventLoop::quit);
    m_login->loadBioPasswordLoginForm();
    if (!outcome && !m_signals->wasInterrupted())
        loop.exec();
    // As in the agent, only the first login of a run may offer the stored
    // sign-in.
    m_login->setAutologinRequest(false);

    if (!outcome) {
        m_console.error(QStringLiteral("interrupted while signing in"));
        return false;
    }
    switch (*outcome) {
    case LoginPagePresenter::Outcome::SignedIn:
        return true;
    case LoginPagePresenter::Outcome::NoStoredSignIn:
        m_console.error(QStringLiteral("the keyring holds no sign-in for \"%1\" (service \"%2\"), or cannot be "
                                       "reached; store one with the agent's preferences")
                            .arg(m_options.user, CredentialStore::loginService));
        return false;
    case LoginPagePresenter::Outcome::Refused:
        m_console.error(QStringLiteral("the service refused the sign-in stored for \"%1\"").arg(m_options.user));
        return false;
    case LoginPagePresenter::Outcome::NotSecure:
    case LoginPagePresenter::Outcome::Unreachable:
        m_console.error(QStringLiteral("signing in as \"%1\" failed: %2").arg(m_options.user, detail));
        return false;
    }
    return false;
}

void CommandLineReceive::createEngine()
{
    Defaults& defaults = m_settings.defaults();
    m_window = std::make_unique<ConsoleDownloadWindow>(m_console);
    m_transports = std::make_unique<StandardDownloadHandlers>(defaults);
    m_engine
        = std::make_unique<TARNDownloadController>(*m_client, defaults, DownloadViews::of(*m_window), *m_transports);
    m_engine->setTemporaryDirectory(m_folder.path());
    m_engine->setDecryptToolPath(decryptToolPath());

    ConsoleDownloadWindow* window = m_window.get();
    connect(m_engine.get(), &TARNDownloadController::assetTransferFinished, this, [this, window] {
        m_transferUnderWay = false;
        window->transferFinished();
    });
    connect(m_engine.get(), &TARNDownloadController::assetEnded, this, &CommandLineReceive::assetEnded);
    connect(window, &ConsoleDownloadWindow::pollStarted, this, [this] { m_failedSinceLastPoll = false; });
    connect(window, &ConsoleDownloadWindow::transferStarted, this, [this] {
        m_transferUnderWay = true;
        // A transfer the engine starts while the run winds down (the poll
        // that follows an asset finished meanwhile) is stopped at once; not
        // from inside the engine's own call, which goes on after this.
        if (m_stopping)
            QTimer::singleShot(0, this, &CommandLineReceive::cancelTransferUnderWay);
    });
    connect(window, &ConsoleDownloadWindow::nothingWaiting, this, [this] {
        m_drained = true;
        if (m_options.once)
            stop();
    });
    connect(window, &ConsoleDownloadWindow::pollingFailed, this, [this] {
        if (m_options.once)
            fail(QStringLiteral("checking for deliveries failed: the service did not answer"));
        else
            m_console.error(QStringLiteral("checking for deliveries failed; the next poll tries again"));
    });
    connect(window, &ConsoleDownloadWindow::sessionEnded, this, [this] {
        fail(QStringLiteral("the service ended the session (its token has expired or was never signed in): sign in "
                            "again with --user, or use a new --token"));
    });
    connect(window, &ConsoleDownloadWindow::destinationRefused, this, &CommandLineReceive::destinationRefused);
}

void CommandLineReceive::assetEnded(const std::shared_ptr<MediaAsset>& asset, bool completed, const QString& finalPath,
                                    const QString& message)
{
    m_transferUnderWay = false;
    AssetResult result;
    result.name = asset->localFileName();
    result.type = asset->type;
    result.bytes = m_window->bytesReceived();
    result.transferSeconds = m_window->transferSeconds();
    // A video's hash is checked once its whole file has arrived.
    if (asset->isVideo() && result.transferSeconds)
        result.md5 = !asset->actualHash.isEmpty() && asset->actualHash == asset->expectedHash.toLower()
            ? AssetResult::HashCheck::Match
            : AssetResult::HashCheck::Mismatch;
    result.path = finalPath;
    if (completed) {
        result.outcome = AssetResult::Outcome::Completed;
    } else if (m_window->wasCancelled()) {
        result.outcome = AssetResult::Outcome::Cancelled;
        result.message
            = m_signals->wasInterrupted() ? QStringLiteral("interrupted (%1)").arg(m_signals->signalName()) : message;
    } else {
        result.outcome = AssetResult::Outcome::Failed;
        result.message = message;
        m_failedSinceLastPoll = true;
    }
    report(result);
}

void CommandLineReceive::destinationRefused(const QString& message)
{
    // The engine leaves the asset for the next poll without telling the
    // service; for this run it has failed.
    const std::shared_ptr<MediaAsset> asset = m_engine->currentAsset();
    AssetResult result;
    result.name = asset ? asset->localFileName() : QString();
    result.type = asset ? asset->type : QString();
    result.outcome = AssetResult::Outcome::Failed;
    result.message = message;
    m_failedSinceLastPoll = true;
    report(result);
}

void CommandLineReceive::report(const AssetResult& result)
{
    m_window->finishAsset();
    m_console.result(m_formatter->format(result));
    m_results.push_back(result);
}

void CommandLineReceive::stop()
{
    if (!m_stopping) {
        m_stopping = true;
        if (m_scheduler)
            m_scheduler->invalidateAutoPollTimer();
        m_triggers.reset();
    }
    cancelTransferUnderWay();
    m_quietChecks = 0;
    if (!m_restWatch.isActive())
        m_restWatch.start();
}

void CommandLineReceive::cancelTransferUnderWay()
{
    // The completion chain of an asset whose file is in is left to finish.
    if (m_engine && m_transferUnderWay)
        m_engine->cancelDownload();
}

void CommandLineReceive::fail(const QString& message)
{
    m_console.error(message);
    m_failed = true;
    stop();
}

void CommandLineReceive::interrupted()
{
    // Before the engine exists the sign-in asks wasInterrupted itself.
    if (!m_engine)
        return;
    m_console.error(QStringLiteral("%1: stopping once what is under way has ended").arg(m_signals->signalName()));
    stop();
}

bool CommandLineReceive::engineAtRest() const
{
    // The engine keeps its transport until the status call's reply drops
    // it; a reply still on its way (a status report, a sidecar) would be cut
    // off by the end.
    return m_engine && !m_engine->downloadIsActive() && !m_engine->downloadHandler()
        && asynchronousRequestsPending() == 0;
}

void CommandLineReceive::checkRest()
{
    // Two checks in a row, so that a reply that has just been handed to the
    // event loop has run.
    if (!engineAtRest()) {
        m_quietChecks = 0;
        return;
    }
    if (++m_quietChecks < 2)
        return;
    if (!m_stopping) {
        // Only a --once run watches before it stops. The engine rests without
        // the service having said that nothing more is waiting: it left a
        // failed asset for a later poll, or skipped its poll because the
        // service host does not resolve.
        if (!m_failedSinceLastPoll)
            fail(QStringLiteral("could not check for deliveries: %1 cannot be resolved")
                     .arg(m_client->reachabilityHost()));
        m_stopping = true;
    }
    m_restWatch.stop();
    m_loop.exit(exitStatus());
}

int CommandLineReceive::exitStatus() const
{
    const bool anyFailed = std::any_of(m_results.begin(), m_results.end(), [](const AssetResult& result) {
        return result.outcome == AssetResult::Outcome::Failed;
    });
    if (m_failed || anyFailed)
        return exitFailure;
    // An interrupted --once run has not seen the end of what was waiting.
    if (m_options.once && !m_drained)
        return exitFailure;
    return exitSuccess;
}
