#include "tarn-upload/CommandLineUpload.h"

#include "app/ResumeFile.h"
#include "app/TARNUpload_AppDelegate.h"
#include "app/UploadProgressWindowController.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "catalogue/ManagedObjectContext.h"
#include "common/CommonOptions.h"
#include "common/Console.h"
#include "common/SignalWatcher.h"
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/FileUtilities.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/SafePaths.h"
#include "core/SettingsKeys.h"
#include "core/VariantValues.h"
#include "import/TARNImportController.h"
#include "tarn-upload/DictionaryFile.h"
#include "tarn-upload/JsonReportFormatter.h"
#include "tarn-upload/MetadataFields.h"
#include "tarn-upload/TextReportFormatter.h"
#include "transfer/TARNUploadController.h"
#include "transfer/UploadCancelCommand.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = CommonOptions::exitUsage;
// How long the agent may take to answer a login request.
constexpr int agentAnswerMilliseconds = 30 * 1000;

const QString logName = QStringLiteral("tarn-upload.log");

// An organisation's "id" as text, whether the credentials carry a number
// (JSON gives a real) or a text.
QString idText(const QVariant& id)
{
    if (id.metaType().id() == QMetaType::Double) {
        const double real = id.toDouble();
        // A whole number is written without fraction or exponent, 1234567.0 as "1234567"; 1.5
        // falls through to toString().
        if (real == double(qint64(real)))
            return QString::number(qint64(real));
    }
    return id.toString();
}

} // namespace

// The import sheet and the upload view are given the same terminal view, so both phases draw
// through one object. m_importSheet keeps a reference to it, so m_terminalView has to outlive the
// sheet.
CommandLineUpload::CommandLineUpload(const UploadOptions& options, const ApplicationBundle& bundle, Console& console,
                                     QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_bundle(bundle)
    , m_console(console)
    , m_alerts(console)
    , m_terminalView(console)
    , m_importSheet(m_terminalView)
    , m_view(m_terminalView)
{
}

CommandLineUpload::~CommandLineUpload()
{
    // The window hands its session over to deleteLater when it closes; that
    // session still holds the window and the application state.
    m_window.reset();
    // Carries out the posted deletion now, while the application state still exists, instead of
    // leaving it to a later event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Reset here rather than with the other members, because it was given plain pointers to
    // m_defaults, m_distributedCenter, m_alerts and m_importSheet, which must all still exist
    // while it goes.
    m_application.reset();
}

int CommandLineUpload::exec()
{
    if (!m_signals) {
        m_signals = new SignalWatcher(this);
        connect(m_signals, &SignalWatcher::interrupted, this, &CommandLineUpload::interrupted);
    }

    if (m_options.pending)
        return listPending();
    if (!checkMedia() || !readSession() || !readMetadata())
        return exitUsage;
    if (!m_options.discard.isEmpty()) {
        if (!openLog())
            return m_options.logFile.isEmpty() ? exitFailure : exitUsage;
        return discardPending();
    }
    if (!openLog())
        return m_options.logFile.isEmpty() ? exitFailure : exitUsage;
    if (!m_options.release.isEmpty()) {
        tarnLog("Release \"%s\" named; the upload window clears it", qUtf8Printable(m_options.release));
        m_console.error(QStringLiteral("note: the release \"%1\" is not used: every session uploads plain assets")
                            .arg(m_options.release));
    }

    prepareDefaults();
    createApplication();
    m_application->start();
    // Starting with nothing to resume empties the caches folder, where the
    // default log lies.
    m_log.followRemoval();
    if (m_application->cachesDirectory().isEmpty() || m_quitRequested)
        return report(UploadReport::Outcome::Failed, failureMessage());

    if (!obtainCredentials()) {
        if (m_signals->wasInterrupted())
            return report(UploadReport::Outcome::Cancelled, interruptionMessage());
        return report(UploadReport::Outcome::Failed, failureMessage());
    }
    warnOfAnotherSocketHost();
    if (!chooseOrganization()) {
        cleanUpResumeState();
        return exitUsage;
    }

    int usageFailure = 0;
    if (!addAssets(&usageFailure)) {
        if (usageFailure) {
            cleanUpResumeState();
            return usageFailure;
        }
        if (m_signals->wasInterrupted())
            return report(UploadReport::Outcome::Cancelled, interruptionMessage());
        return report(UploadReport::Outcome::Failed, failureMessage());
    }

    if (m_options.importOnly) {
        for (const File& file : std::as_const(m_files)) {
            if (file.asset) {
                UploadReport::Asset outcome;
                outcome.outcome = UploadReport::Outcome::Imported;
                m_finished.insert(file.report.name, outcome);
            }
        }
        return report(UploadReport::Outcome::Failed, QStringLiteral("not imported"));
    }

    if (!requestUploadWindow()) {
        if (m_signals->wasInterrupted())
            return report(UploadReport::Outcome::Cancelled, interruptionMessage());
        return report(UploadReport::Outcome::Failed, failureMessage());
    }

    runUploadWindow();
    if (m_signals->wasInterrupted())
        return report(UploadReport::Outcome::Cancelled, interruptionMessage());
    if (m_window && m_window->isForceQuiting())
        return report(UploadReport::Outcome::Cancelled, QStringLiteral("cancelled: the agent quit"));
    return report(UploadReport::Outcome::Failed, QStringLiteral("the session ended before this file was sent"));
}

// --- Interrupted uploads kept for later ---------------------------------------------

QString CommandLineUpload::resumeFilePath() const
{
    const QString cacheHome = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir(cacheHome).filePath(TARNUpload_AppDelegate::bundleIdentifier + QStringLiteral("/data.plist"));
}

int CommandLineUpload::listPending()
{
    const std::optional<QVariantMap> data = ResumeFile(resumeFilePath()).read();
    nlohmann::ordered_json pending = nlohmann::ordered_json::array();
    QString text;
    if (data) {
        for (auto entry = data->cbegin(); entry != data->cend(); ++entry) {
            if (!ResumeFile::isAssetKey(entry.key()) || !VariantValues::isDictionary(entry.value()))
                continue;
            const QVariantMap record = entry.value().toMap();
            const QString token = record.value(ResumeFile::assetGUIDKey).toString();
            const bool copy = SafePaths::isPlainFileName(entry.key())
                && QFileInfo(QFileInfo(resumeFilePath()).dir().filePath(entry.key())).isFile();
            const bool commitSent = record.value(ResumeFile::commitSentKey).toBool();
            const bool committed = record.value(ResumeFile::committedKey).toBool();
            pending.push_back({{"name", entry.key().toStdString()},
                               {"token", token.toStdString()},
                               {"cachedCopy", copy},
                               {"commitSent", commitSent},
                               {"committed", committed}});
            text += QStringLiteral("pending %1 (token %2, %3%4)\n")
                        .arg(entry.key(), token,
                             copy ? QStringLiteral("cached copy kept") : QStringLiteral("no cached copy"),
                             committed        ? QStringLiteral(", committed")
                                 : commitSent ? QStringLiteral(", commit sent")
                                              : QString());
        }
    }
    if (m_options.json)
        m_console.result(QString::fromStdString(nlohmann::ordered_json{{"pending", pending}}.dump())
                         + QLatin1Char('\n'));
    else
        m_console.result(text.isEmpty() ? QStringLiteral("nothing pending\n") : text);
    return 0;
}

int CommandLineUpload::discardPending()
{
    const QString name = FileUtilities::lastPathComponent(m_options.discard);
    const std::optional<QVariantMap> before = ResumeFile(resumeFilePath()).read();
    if (!SafePaths::isPlainFileName(name) || !ResumeFile::isAssetKey(name) || !before
        || !VariantValues::isDictionary(before->value(name))) {
        m_console.error(QStringLiteral("%1: no interrupted upload of that name is kept (see --pending)").arg(name));
        return exitFailure;
    }
    prepareDefaults();
    createApplication();
    m_application->start();
    m_log.followRemoval();
    if (m_application->cachesDirectory().isEmpty() || m_quitRequested || !obtainCredentials())
        return exitFailure;
    const std::optional<QVariantMap> data = m_application->getPListData();
    const QString token = data ? data->value(name).toMap().value(ResumeFile::assetGUIDKey).toString() : QString();

    UploadCancelCommand cancel(*m_application, m_application->uploadToken(), token, name);
    std::optional<std::pair<bool, QString>> answer;
    connect(&cancel, &UploadCancelCommand::finished, this, [this, &answer](bool acknowledged, const QString& message) {
        answer = std::make_pair(acknowledged, message);
        wake();
    });
    cancel.start();
    waitFor([&answer] { return answer.has_value(); }, 0, false);
    if (!answer || !answer->first) {
        const QString reason = answer ? answer->second : interruptionMessage();
        // Kept, so that the server can still be told by a later run.
        m_console.error(QStringLiteral("%1: not discarded: %2").arg(name, reason));
        if (m_options.json)
            m_console.result(QString::fromStdString(nlohmann::ordered_json{
                                 {"discarded", false}, {"name", name.toStdString()}, {"message", reason.toStdString()}}
                                                        .dump())
                             + QLatin1Char('\n'));
        return exitFailure;
    }
    m_application->removePListObject(name);
    const QString copy = QDir(m_application->cachesDirectory()).filePath(name);
    if (QFileInfo(copy).isFile())
        m_application->removeOwnCopy(copy);
    tarnLog("Discarded the interrupted upload of %s", qUtf8Printable(name));
    const std::optional<QVariantMap> after = m_application->getPListData();
    bool resumable = false;
    if (after) {
        for (auto entry = after->cbegin(); entry != after->cend(); ++entry)
            resumable = resumable || ResumeFile::isAssetKey(entry.key());
    }
    if (!resumable)
        QFile::remove(m_application->dataPListPath());
    if (m_options.json)
        m_console.result(
            QString::fromStdString(nlohmann::ordered_json{{"discarded", true}, {"name", name.toStdString()}}.dump())
            + QLatin1Char('\n'));
    else
        m_console.result(QStringLiteral("discarded %1\n").arg(name));
    return 0;
}

// --- Usage checks -------------------------------------------------------------

bool CommandLineUpload::checkMedia()
{
    // The uploader empties these folders at start and removes its copies
    // from them after an upload: a file of the user's there would be lost.
    const QString cacheHome = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QStringList ownFolders{
        QDir(cacheHome).filePath(TARNUpload_AppDelegate::bundleIdentifier),
        QDir(cacheHome).filePath(TARNUpload_AppDelegate::bundleIdentifier + QStringLiteral(".temporary"))};
    QHash<QString, QString> byName;
    for (const QString& path : m_options.media) {
        const QFileInfo info(path);
        if (!info.exists()) {
            m_console.error(QStringLiteral("%1: no such file").arg(path));
            return false;
        }
        if (!info.isFile() || !info.isReadable()) {
            m_console.error(QStringLiteral("%1: not a file it can read").arg(path));
            return false;
        }
        const QString source = info.absoluteFilePath();
        const QString real = info.canonicalFilePath();
        for (const QString& folder : ownFolders) {
            if (SafePaths::isInside(source, folder)
                || SafePaths::isInside(real, QFileInfo(folder).canonicalFilePath())) {
                m_console.error(QStringLiteral("%1: inside the uploader's own folder %2, which it empties; "
                                               "upload it from elsewhere")
                                    .arg(path, folder));
                return false;
            }
        }
        File file;
        file.source = source;
        file.report.name = FileUtilities::lastPathComponent(source);
        file.report.size = info.size();
        // A file the import would refuse fails alone, with its reason; the
        // others go on.
        // The catalogue's copies and the resume records are keyed by the
        // file's name: a second file of one name would share them.
        const auto earlier = byName.constFind(file.report.name);
        if (!FileUtilities::fileTypeIsAcceptable(source))
            file.refusal = QStringLiteral("not a kind of file the catalogue accepts");
        else if (earlier != byName.cend() && *earlier == source)
            file.refusal = QStringLiteral("named twice; it is uploaded once");
        else if (earlier != byName.cend())
            file.refusal = QStringLiteral("has the same name as %1; upload it in another run").arg(*earlier);
        else
            byName.insert(file.report.name, source);
        if (!file.refusal.isEmpty())
            m_console.error(QStringLiteral("%1: %2").arg(path, file.refusal));
        m_files.append(file);
    }
    return true;
}

bool CommandLineUpload::readSession()
{
    if (m_options.sessionFile.isEmpty())
        return true;
    QString error;
    const std::optional<QVariantMap> session = DictionaryFile::read(m_options.sessionFile, &error);
    if (!session) {
        // The reason only: the file holds secrets, none of which is shown.
        m_console.error(QStringLiteral("cannot read the session file %1: %2").arg(m_options.sessionFile, error));
        return false;
    }
    // An empty dictionary is refused because an empty m_session is how obtainCredentials() and
    // requestUploadWindow() know to ask the agent, whereas createApplication() stays off the bus
    // as soon as a session file is named.
    if (session->isEmpty()) {
        m_console.error(QStringLiteral("the session file %1 holds no credentials").arg(m_options.sessionFile));
        return false;
    }
    m_session = *session;
    return true;
}

bool CommandLineUpload::readMetadata()
{
    if (m_options.metadataFile.isEmpty())
        return true;
    QString error;
    const std::optional<QVariantMap> metadata = DictionaryFile::read(m_options.metadataFile, &error);
    if (!metadata) {
        m_console.error(QStringLiteral("cannot read the metadata file %1: %2").arg(m_options.metadataFile, error));
        return false;
    }
    QStringList names;
    for (const File& file : std::as_const(m_files))
        names.append(file.report.name);
    // Refuses the names, shapes and keys that can be judged without a catalogue. Whether the
    // values suit the file is left to checkMetadataBeforeImport(), which has an asset to check
    // them against. A file the metadata does not mention is accepted and later gets an empty
    // dictionary.
    for (auto entry = metadata->cbegin(); entry != metadata->cend(); ++entry) {
        if (!names.contains(entry.key())) {
            m_console.error(
                QStringLiteral("the metadata file names \"%1\", which is none of the MEDIA").arg(entry.key()));
            return false;
        }
        if (entry.value().metaType().id() != QMetaType::QVariantMap) {
            m_console.error(QStringLiteral("the metadata of \"%1\" is not a dictionary").arg(entry.key()));
            return false;
        }
        const QVariantMap values = entry.value().toMap();
        for (auto value = values.cbegin(); value != values.cend(); ++value) {
            if (!MetadataFields::isKnownKey(value.key())) {
                m_console.error(
                    QStringLiteral("the metadata of \"%1\": unknown key \"%2\"").arg(entry.key(), value.key()));
                return false;
            }
        }
        m_metadata.insert(entry.key(), values);
    }
    return true;
}

bool CommandLineUpload::openLog()
{
    QString path = m_options.logFile;
    if (path.isEmpty()) {
        const QString cacheHome = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        path = QDir(cacheHome).filePath(TARNUpload_AppDelegate::bundleIdentifier + QLatin1Char('/') + logName);
    }
    QString error;
    if (!m_log.open(path, &error)) {
        m_console.error(error);
        return false;
    }
    tarnLogLine(QStringLiteral("____________________________________________"));
    tarnLog("tarn-upload %s: %lld file(s)", qUtf8Printable(QCoreApplication::applicationVersion()),
            static_cast<long long>(m_files.size()));
    return true;
}

// --- The application state --------------------------------------------------------

void CommandLineUpload::prepareDefaults()
{
    // The settings of this run: a copy of the user's own (the uploader's and
    // the agent's domains) in a folder of the run, with the command line's
    // host written into it. Nothing the run sets reaches the user's files.
    const QString defaultsFolder = m_defaultsFolder.path();
    for (const QString& domain :
         {TARNUpload_AppDelegate::bundleIdentifier, TARNUpload_AppDelegate::agentDefaultsDomain}) {
        const QString own = Defaults(domain).fileName();
        if (!own.isNull() && QFileInfo(own).isFile())
            QFile::copy(own, QDir(defaultsFolder).filePath(QFileInfo(own).fileName()));
    }
    m_defaults = std::make_unique<Defaults>(TARNUpload_AppDelegate::bundleIdentifier, defaultsFolder);
    TARNUpload_AppDelegate::registerDefaults(*m_defaults, m_bundle);
    if (!m_options.host.isEmpty()) {
        m_defaults->setString(SettingsKeys::tarnHost, m_options.host);
        m_defaults->setBool(SettingsKeys::useHttps, m_options.https);
    } else if (m_options.https) {
        m_defaults->setBool(SettingsKeys::useHttps, true);
    }
    if (m_options.noQA)
        m_defaults->setBool(SettingsKeys::bypassVideoQAChecks, true);
    // The catalogue's automatic metadata reads the process-wide defaults, as
    // in the uploader, where they are the application's own.
    Defaults::standardUserDefaults().addSuiteNamed(TARNUpload_AppDelegate::agentDefaultsDomain);
}

void CommandLineUpload::createApplication()
{
    // With a session file the run stays off the session bus: the agent is
    // neither asked nor heard, so it cannot replace the credentials given.
    m_distributedCenter = std::make_unique<DistributedNotificationCenter>(
        m_options.sessionFile.isEmpty()
            ? QDBusConnection::sessionBus()
            : QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tarn-upload-off-bus"),
                                            QStringLiteral("tarn-upload-off-bus")));

    TARNUpload_AppDelegate::Services services;
    services.defaults = m_defaults.get();
    services.distributedCenter = m_distributedCenter.get();
    services.alertPresenter = &m_alerts;
    services.importSheetPresenter = &m_importSheet;
    services.bundle = m_bundle;
    m_application = std::make_unique<TARNUpload_AppDelegate>(services);
    m_importSheet.setApplication(m_application.get());

    // These connections are made before exec() calls start(), so a quit or an error raised while
    // starting is not lost. The handlers only record what happened; the steps of exec() act on it
    // later.
    connect(m_application.get(), &TARNUpload_AppDelegate::quitRequested, this, [this] {
        m_quitRequested = true;
        wake();
    });
    // Emitted once handleLoginCredentials has taken credentials that may
    // upload.
    connect(m_application.get(), &TARNUpload_AppDelegate::windowRedisplayRequested, this, [this] {
        m_credentialsArrived = true;
        wake();
    });
    connect(m_application.get(), &TARNUpload_AppDelegate::uploadWindowRequested, this,
            [this](const QString& contactID, const QString& uploadToken, const QList<Asset*>& assets,
                   const QVariantMap& organization) {
                // Kept for runUploadWindow(), which creates the window after the request has
                // returned rather than inside the application's signal.
                m_windowRequest = WindowRequest{contactID, uploadToken, assets, organization};
                wake();
            });
    connect(m_application.get(), &TARNUpload_AppDelegate::errorPresentationRequested, this,
            [this](const QString& description) { fail(description); });
}

bool CommandLineUpload::obtainCredentials()
{
    if (!m_session.isEmpty()) {
        m_application->handleLoginCredentials(m_session);
        return m_credentialsArrived && !m_quitRequested;
    }
    if (!m_distributedCenter->isListening()) {
        fail(QStringLiteral("no credentials: the session bus, on which the agent is asked for them, "
                            "cannot be reached; give --session FILE"));
        return false;
    }
    // The agent owns its name on the bus while it runs (its single
    // instance): without an owner no answer can come, and the bus says so
    // at once.
    const QString agentName = TARNUpload_AppDelegate::agentDefaultsDomain;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.interface() && !bus.interface()->isServiceRegistered(agentName).value()) {
        fail(QStringLiteral("the agent (%1) is not running: start TarnApp and sign in, or give --session FILE")
                 .arg(agentName));
        return false;
    }
    // start() has asked the agent already.
    m_console.error(QStringLiteral("asking the agent for the credentials..."));
    waitFor([this] { return m_credentialsArrived || m_quitRequested; }, agentAnswerMilliseconds, false);
    if (m_credentialsArrived && !m_quitRequested)
        return true;
    if (!m_quitRequested && !m_signals->wasInterrupted())
        fail(QStringLiteral("the agent did not send the credentials within %1 seconds: is it running "
                            "and signed in? (--session FILE gives them directly)")
                 .arg(agentAnswerMilliseconds / 1000));
    return false;
}

void CommandLineUpload::warnOfAnotherSocketHost()
{
    if (m_options.host.isEmpty())
        return;
    // --host is the web services' host; the data goes where the session's
    // credentials send it, which --host does not change.
    const QVariantMap credentials = m_application->loginCredentials();
    const QString socketHost = credentials.value(QStringLiteral("uploadSocketHost2")).toString();
    const QString webHost = QUrl(QStringLiteral("//") + m_options.host).host();
    if (socketHost.isEmpty() || socketHost.compare(webHost, Qt::CaseInsensitive) == 0)
        return;
    const QString message
        = QStringLiteral("warning: --host names only the web services (%1); the files go to the "
                         "upload server the session names, %2:%3")
              .arg(m_options.host, socketHost, credentials.value(QStringLiteral("uploadSocketPort2")).toString());
    tarnLog("%s", qUtf8Printable(message));
    m_console.error(message);
}

bool CommandLineUpload::chooseOrganization()
{
    if (m_options.organization.isEmpty())
        return true;
    QStringList known;
    for (const QVariant& organization : m_application->organizations()) {
        const QVariantMap entry = organization.toMap();
        // Compared as text, so an id that JSON gives as 42.0 matches 42 on the command line. Ids
        // that do not match are gathered with their names for the message below.
        const QString id = idText(entry.value(QStringLiteral("id")));
        if (id == m_options.organization) {
            m_application->setSelectedOrganization(entry);
            return true;
        }
        known.append(QStringLiteral("%1 (%2)").arg(id, entry.value(QStringLiteral("name")).toString()));
    }
    m_console.error(
        known.isEmpty()
            ? QStringLiteral("--organization %1: the credentials name no organisation").arg(m_options.organization)
            : QStringLiteral("--organization %1: not one of the credentials' organisations: %2")
                  .arg(m_options.organization, known.join(QStringLiteral(", "))));
    return false;
}

// --- The catalogue ------------------------------------------------------------------

bool CommandLineUpload::checkMetadataBeforeImport(int* usageFailure)
{
    // Each file's metadata is checked against a record of its kind made on a
    // scratch context and thrown away, so that a mistake in the metadata
    // file is found before gigabytes are copied.
    ManagedObjectContext scratch(m_application->persistentStoreCoordinator());
    for (const File& file : std::as_const(m_files)) {
        if (!file.refusal.isEmpty())
            continue;
        Asset* asset
            = Asset::insertInManagedObjectContext(scratch, file.source, m_application->productType(), *m_application);
        if (!asset) {
            fail(QStringLiteral("%1: the catalogue has no place for it").arg(file.report.name));
            return false;
        }
        asset->setAssetType(Asset::calculateAssetTypeWithPath(file.source));
        if (!m_metadataDefaults.isEmpty()) {
            QVariantMap values = MetadataFields::fitting(*asset, m_metadataDefaults);
            values.insert(m_metadata.value(file.report.name));
            m_metadata.insert(file.report.name, values);
        }
        QString error;
        if (!MetadataFields::check(*asset, m_metadata.value(file.report.name), &error)) {
            m_console.error(QStringLiteral("the metadata of \"%1\": %2").arg(file.report.name, error));
            *usageFailure = exitUsage;
            return false;
        }
    }
    return true;
}

void CommandLineUpload::replaceLeftoverCopies()
{
    // An interrupted run of the same files left its copies in the caches
    // folder, where the import would find a file of each name already. They
    // are this program's own, made from these files: they go, and the import
    // copies afresh. The resume records stay, so the upload still resumes.
    for (const File& file : std::as_const(m_files)) {
        if (!file.refusal.isEmpty())
            continue;
        const QString leftover = QDir(m_application->cachesDirectory()).filePath(file.report.name);
        if (QFileInfo(leftover).isFile()
            && QFileInfo(leftover).canonicalFilePath() != QFileInfo(file.source).canonicalFilePath()) {
            tarnLog("Replacing the copy left by an earlier run at %s", qUtf8Printable(leftover));
            QFile::remove(leftover);
        }
    }
}

bool CommandLineUpload::addAssets(int* usageFailure)
{
    if (!checkMetadataBeforeImport(usageFailure))
        return false;
    replaceLeftoverCopies();

    // The way into the import: the catalogue's admission test and the count
    // and size limits, whose alerts stop the run before anything is copied;
    // then the import sheet's work, file by file.
    QStringList sources;
    for (const File& file : std::as_const(m_files)) {
        if (file.refusal.isEmpty())
            sources.append(file.source);
    }
    if (sources.isEmpty()) {
        fail(QStringLiteral("none of the files could be imported"));
        return false;
    }
    m_importSheet.clear();
    m_importEnded = false;
    m_importSheet.importOnNextOpening([this](TARNImportController* import) {
        connect(import, &TARNImportController::assetDropped, this,
                [this](const QString& path, const QString& reason) { m_dropped.insert(path, reason); });
        connect(import, &TARNImportController::sheetEnded, this, [this] {
            m_importEnded = true;
            wake();
        });
    });
    m_application->openImportSheetWithFilePaths(sources);
    if (m_importSheet.openedWith() != sources) {
        if (m_alerts.errors().isEmpty())
            fail(QStringLiteral("the catalogue did not take the files"));
        return false;
    }
    // Through signals: a signal cancels the import, which then ends soon.
    waitFor([this] { return m_importEnded; }, 0, true);
    if (m_signals->wasInterrupted())
        return false;

    // The catalogue merges the import's saves from the event loop; the last
    // ones are still queued.
    QCoreApplication::sendPostedEvents();
    ManagedObjectContext& context = m_application->managedObjectContext();
    context.processPendingChanges();
    qsizetype imported = 0;
    for (File& file : m_files) {
        if (!file.refusal.isEmpty())
            continue;
        for (Asset* asset : m_application->assetController().assets()) {
            if (asset->filePath() == file.source)
                file.asset = asset;
        }
        if (!file.asset) {
            UploadReport::Asset outcome;
            outcome.outcome = UploadReport::Outcome::Failed;
            outcome.message = m_dropped.value(file.source, QStringLiteral("the import did not take it"));
            m_finished.insert(file.report.name, outcome);
            continue;
        }
        ++imported;
        file.copy = file.asset->finalFilePath();
        file.report.token = file.asset->assetToken();
        file.report.md5 = file.asset->assetHash();
        QString error;
        if (!MetadataFields::apply(*file.asset, m_metadata.value(file.report.name), &error)) {
            m_console.error(QStringLiteral("the metadata of \"%1\": %2").arg(file.report.name, error));
            *usageFailure = exitUsage;
            return false;
        }
        file.report.probe = UploadReport::probeValues(*file.asset);
        file.report.qa = UploadReport::qaValues(*file.asset);
        if (const QAReport* engineReport = m_importSheet.engineReport(file.report.name))
            file.report.qaVerdicts = engineReport->verdicts;
        tarnLog("Added %s", qUtf8Printable(file.asset->description()));
    }
    context.processPendingChanges();
    if (!m_application->saveAction())
        return false;
    if (imported == 0) {
        fail(QStringLiteral("none of the files could be imported"));
        return false;
    }
    return true;
}

// --- The upload ------------------------------------------------------------------------

bool CommandLineUpload::requestUploadWindow()
{
    // The Upload command: its checks alert and stop, or it asks the agent
    // for fresh credentials, whose arrival opens the window.
    m_application->uploadAssets();
    // Still false when one of the command's checks stopped it; failureMessage() then takes the
    // reason from the alerts.
    if (!m_application->uploadRequested())
        return false;
    if (!m_session.isEmpty()) {
        // The session file's credentials are handed over a second time, in place of the agent's
        // answer. Nothing is waited for: either uploadWindowRequested comes within this call or
        // m_windowRequest stays empty and the run fails.
        m_application->handleLoginCredentials(m_session);
    } else {
        waitFor([this] { return m_windowRequest.has_value() || m_quitRequested; }, agentAnswerMilliseconds, false);
        if (!m_windowRequest && !m_signals->wasInterrupted() && !m_quitRequested)
            fail(QStringLiteral("the agent did not send fresh credentials within %1 seconds")
                     .arg(agentAnswerMilliseconds / 1000));
    }
    return m_windowRequest.has_value() && !m_signals->wasInterrupted();
}

void CommandLineUpload::runUploadWindow()
{
    m_window = std::make_unique<UploadProgressWindowController>(*m_application, m_view, m_alerts,
                                                                NotificationCenter::defaultCenter());
    m_window->setCurrentContactID(m_windowRequest->contactID);
    m_window->setUploadToken(m_windowRequest->uploadToken);
    m_window->setUploadingAssets(m_windowRequest->assets);
    m_window->setCurrentOrganization(m_windowRequest->organization);
    connect(m_window.get(), &UploadProgressWindowController::closed, this, [this] {
        m_windowClosed = true;
        wake();
    });

    QElapsedTimer session;
    session.start();
    m_window->windowDidLoad();
    // The session has just taken the tokens of interrupted uploads from the
    // resume file; nothing has been sent yet.
    for (const Asset* asset : m_window->uploadingAssets()) {
        for (File& file : m_files) {
            if (file.refusal.isEmpty() && file.report.name == asset->fileName())
                file.report.token = asset->assetToken();
        }
    }
    if (TARNUploadController* controller = m_window->uploadController()) {
        controller->setKeepsCommittedRecords(true);
        connect(controller, &TARNUploadController::assetFinished, this,
                [this](const QString& fileName, const QString& assetToken, bool committed, const QString& message) {
                    UploadReport::Asset outcome;
                    outcome.token = assetToken;
                    outcome.outcome = committed ? UploadReport::Outcome::Committed : UploadReport::Outcome::Failed;
                    outcome.message = message;
                    m_finished.insert(fileName, outcome);
                });
    }
    waitFor([this] { return m_windowClosed; }, 0, true);
    m_uploadSeconds = double(session.nsecsElapsed()) / 1e9;
}

void CommandLineUpload::cleanUpResumeState()
{
    if (!m_application || m_application->dataPListPath().isEmpty())
        return;
    const std::optional<QVariantMap> data = m_application->getPListData();
    // Each file's record and copy belong to it: this run's files whose
    // records are gone leave no copy behind; the records of files this run
    // did not name, and their copies, stay for the run that names them.
    for (const File& file : std::as_const(m_files)) {
        if (!file.copy.isEmpty() && file.copy != file.source && !(data && data->contains(file.report.name)))
            m_application->removeOwnCopy(file.copy);
    }
    bool resumable = false;
    if (data) {
        for (auto entry = data->cbegin(); entry != data->cend(); ++entry)
            resumable = resumable || ResumeFile::isAssetKey(entry.key());
    }
    // Nothing is left to resume: the next run starts afresh, as after the
    // uploader quit.
    if (!resumable)
        QFile::remove(m_application->dataPListPath());
}

int CommandLineUpload::report(UploadReport::Outcome unfinished, const QString& message)
{
    UploadReport report;
    report.release = m_options.release;
    report.uploadSeconds = m_uploadSeconds;
    if (m_uploadSeconds)
        report.transferSeconds = m_view.seconds();
    for (const File& file : std::as_const(m_files)) {
        UploadReport::Asset asset = file.report;
        if (!file.refusal.isEmpty()) {
            asset.outcome = UploadReport::Outcome::Failed;
            asset.message = file.refusal;
        } else if (const auto finished = m_finished.constFind(asset.name); finished != m_finished.cend()) {
            asset.outcome = finished->outcome;
            asset.message = finished->message;
            if (!finished->token.isEmpty())
                asset.token = finished->token;
        } else {
            asset.outcome = unfinished;
            asset.message = message;
        }
        report.assets.append(asset);
    }

    if (m_reportSink)
        m_reportSink(report);
    else
        m_console.result(m_options.json ? JsonReportFormatter().format(report) : TextReportFormatter().format(report));
    // Only now that their commit has been reported do the records of the
    // committed files go.
    if (m_application && !m_application->dataPListPath().isEmpty()) {
        const std::optional<QVariantMap> data = m_application->getPListData();
        for (const UploadReport::Asset& asset : std::as_const(report.assets)) {
            if (asset.outcome == UploadReport::Outcome::Committed && data
                && data->value(asset.name).toMap().value(ResumeFile::committedKey).toBool())
                m_application->removePListObject(asset.name);
        }
    }
    cleanUpResumeState();
    return (m_options.importOnly ? report.allImported() : report.allCommitted()) ? 0 : exitFailure;
}

QString CommandLineUpload::failureMessage() const
{
    // The alerts come first, then the run's own reasons, joined with spaces into one text. The
    // fixed sentence covers a stop for which neither holds a reason.
    const QStringList reasons = m_alerts.errors() + m_failures;
    return reasons.isEmpty() ? QStringLiteral("the upload did not start") : reasons.join(QLatin1Char(' '));
}

void CommandLineUpload::fail(const QString& reason)
{
    // Printed at once and also kept, because failureMessage() repeats it in the report for files
    // without an outcome.
    m_failures.append(reason);
    m_console.error(reason);
}

QString CommandLineUpload::interruptionMessage() const
{
    return QStringLiteral("cancelled by %1").arg(m_signals->signalName());
}

void CommandLineUpload::interrupted()
{
    tarnLog("%s received", qUtf8Printable(m_signals->signalName()));
    if (m_window && !m_windowClosed) {
        // What the Cancel button does, said as it happens: at once, the
        // file under way abandoned on the server, its resume record gone.
        m_console.error(QStringLiteral("%1: cancelling the upload now: the file being sent is given up and the server "
                                       "drops what it has of it, no later file is sent, and nothing is left to "
                                       "resume (again to end at once)")
                            .arg(m_signals->signalName()));
        // As the Cancel button: the question it asks is answered yes.
        m_window->cancelUpload();
    } else if (TARNImportController* import = TARNImportController::shared()) {
        m_console.error(QStringLiteral("%1: cancelling the import now: the files not yet imported are dropped and "
                                       "nothing is sent (again to end at once)")
                            .arg(m_signals->signalName()));
        import->cancelImport();
    }
    wake();
}

// Runs a nested event loop until done() holds. The condition is tested before the first pass, so a
// flag already set returns without waiting, and again after each wake(), so a wake for some other
// reason goes back to waiting. A timeout of 0 means no limit. With `throughSignals` a signal does
// not end the wait; the cancellation it starts has to make done() true.
bool CommandLineUpload::waitFor(const std::function<bool()>& done, int timeoutMilliseconds, bool throughSignals)
{
    QEventLoop loop;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    if (timeoutMilliseconds > 0)
        timer.start(timeoutMilliseconds);
    // Put back at the end, so that a wait started by a handler inside another wait leaves wake()
    // acting on the outer loop again.
    QEventLoop* outer = m_waiting;
    m_waiting = &loop;
    while (!done() && !timedOut && (throughSignals || !m_signals->wasInterrupted()))
        loop.exec();
    m_waiting = outer;
    // Asked once more instead of returning !timedOut, so a condition met just as the time runs out
    // still counts.
    return done();
}

void CommandLineUpload::wake()
{
    // Ends one pass of the innermost wait, which then looks at its condition again. A handler
    // therefore has to set its flag before it calls this; outside a wait the call does nothing.
    if (m_waiting)
        m_waiting->quit();
}
