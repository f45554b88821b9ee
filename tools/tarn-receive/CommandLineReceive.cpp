#include "tarn-receive/CommandLineReceive.h"

#include "app/AgentApplication.h"
#include "app/DownloadService.h"
#include "common/Console.h"
#include "common/SignalWatcher.h"
#include "core/BackgroundExecution.h"
#include "core/Defaults.h"
#include "core/ServiceSettings.h"
#include "core/SettingsKeys.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadController.h"
#include "service/CredentialStore.h"
#include "service/LoginDocument.h"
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
    , m_alerts(console)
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
    // The agent's own polling: at once after the login, then on the timer,
    // and when the machine or the user comes back.
    if (!m_options.once)
        m_downloads->startPolling(QDBusConnection::sessionBus());
    // A configuration that did not load has shown its alert.
    if (m_signals->wasInterrupted() || !m_login->loadAgentConfiguration())
        return exitFailure;
    if (m_options.once) {
        m_downloads->pollNow();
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
    // Partial files and the download journal outlive the run (and a
    // reboot), so that a killed run is finished and resumed by the next.
    if (!m_downloadFolder.open(PrivateFolder::defaultStatePath(QStringLiteral("tarn-receive")), &error,
                               PrivateFolder::Contents::Kept)) {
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
    AgentApplication::Environment environment;
    environment.decryptTool = decryptToolPath();
    environment.workingFolder = m_folder.path();
    environment.downloadFolder = m_downloadFolder.path();
    // The run's session stays its own: a connection that is never opened
    // keeps it from reaching an uploader on the session bus.
    environment.bus = QDBusConnection(QStringLiteral("tarn-receive-off-bus"));
    m_application = std::make_unique<AgentApplication>(defaults, m_bundle, m_alerts, environment);
    m_application->willFinishLaunching();
    if (!m_options.token.isEmpty())
        m_application->client().setSessionId(m_options.token);

    m_loginPresenter = std::make_unique<LoginPagePresenter>([this](const QString& line) { m_console.error(line); });
    m_loginPresenter->setTimeout(
        std::chrono::milliseconds(qint64(ServiceSettings::urlTimeoutSeconds(defaults) * 1000)));
    m_login = m_application->session().makeLoginDocument(*m_loginPresenter);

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
    m_window = std::make_unique<ConsoleDownloadWindow>(m_console);
    m_window->setCreatesMissingFolder(m_options.createFolder);
    m_downloads = std::make_unique<DownloadService>(*m_application, DownloadViews::of(*m_window));
    TARNDownloadController* engine = &m_downloads->engine();

    ConsoleDownloadWindow* window = m_window.get();
    connect(engine, &TARNDownloadController::assetTransferFinished, this, [this, window] {
        m_transferUnderWay = false;
        window->transferFinished();
    });
    connect(engine, &TARNDownloadController::assetEnded, this, &CommandLineReceive::assetEnded);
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
    connect(window, &ConsoleDownloadWindow::pollingFailed, this, [this](const QString& cause) {
        if (m_options.once)
            fail(QStringLiteral("checking for deliveries failed: ") + cause);
        else
            m_console.error(QStringLiteral("checking for deliveries failed: ") + cause
                            + QStringLiteral(" The next poll tries again."));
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
    result.resumedFrom = asset->resumedFromOffset;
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
    const std::shared_ptr<MediaAsset> asset = m_downloads->engine().currentAsset();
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
        if (m_downloads)
            m_downloads->stopPolling();
    }
    cancelTransferUnderWay();
    m_quietChecks = 0;
    if (!m_restWatch.isActive())
        m_restWatch.start();
}

void CommandLineReceive::cancelTransferUnderWay()
{
    // The completion chain of an asset whose file is in is left to finish.
    if (m_downloads && m_transferUnderWay)
        m_downloads->engine().cancelDownload();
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
    if (!m_downloads)
        return;
    m_console.error(QStringLiteral("%1: stopping once what is under way has ended").arg(m_signals->signalName()));
    stop();
}

bool CommandLineReceive::engineAtRest() const
{
    // The engine keeps its transport until the status call's reply drops
    // it; a reply still on its way (a status report, a sidecar) would be cut
    // off by the end.
    return m_downloads && !m_downloads->downloadIsActive() && !m_downloads->engine().downloadHandler()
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
                     .arg(m_application->client().reachabilityHost()));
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
