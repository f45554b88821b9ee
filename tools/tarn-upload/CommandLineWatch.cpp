#include "tarn-upload/CommandLineWatch.h"

#include "app/TARNUpload_AppDelegate.h"
#include "common/Console.h"
#include "common/SignalWatcher.h"
#include "core/FileUtilities.h"
#include "core/Logging.h"
#include "tarn-upload/CommandLineUpload.h"
#include "tarn-upload/DictionaryFile.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

QString outcomeText(WatchFolder::Outcome outcome)
{
    switch (outcome) {
    case WatchFolder::Outcome::Sent:
        return QStringLiteral("sent");
    case WatchFolder::Outcome::Failed:
        return QStringLiteral("failed");
    case WatchFolder::Outcome::Unfinished:
        break;
    }
    return QStringLiteral("unfinished");
}

} // namespace

CommandLineWatch::CommandLineWatch(const UploadOptions& options, const ApplicationBundle& bundle, Console& console,
                                   QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_bundle(bundle)
    , m_console(console)
{
}

CommandLineWatch::~CommandLineWatch() = default;

int CommandLineWatch::exec()
{
    m_signals = new SignalWatcher(this);
    if (!m_options.sessionFile.isEmpty()) {
        QString error;
        if (!DictionaryFile::read(m_options.sessionFile, &error)) {
            m_console.error(QStringLiteral("cannot read the session file %1: %2").arg(m_options.sessionFile, error));
            return exitUsage;
        }
    }
    QString logPath = m_options.logFile;
    if (logPath.isEmpty()) {
        const QString cacheHome = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        logPath
            = QDir(cacheHome).filePath(TARNUpload_AppDelegate::bundleIdentifier + QStringLiteral("/tarn-upload.log"));
    }
    QString error;
    if (!m_log.open(logPath, &error)) {
        m_console.error(error);
        return exitFailure;
    }

    const QString folder = QFileInfo(m_options.watch).absoluteFilePath();
    m_watch = std::make_unique<WatchFolder>(
        folder, WatchFolder::defaultJournalPath(folder),
        [this](const QString& path, const QString& metadataFile, const WatchFolder::Finished& finished) {
            // From the event loop, not from within the watcher's scan.
            QTimer::singleShot(0, this, [this, path, metadataFile, finished] { send(path, metadataFile, finished); });
        });
    m_watch->setSettleMilliseconds(int(m_options.settleSeconds * 1000));
    connect(m_watch.get(), &WatchFolder::fileFinished, this, &CommandLineWatch::tell);

    QEventLoop loop;
    connect(m_watch.get(), &WatchFolder::stopped, &loop, &QEventLoop::quit);
    connect(m_signals, &SignalWatcher::interrupted, this, [this] {
        tarnLog("%s received", qUtf8Printable(m_signals->signalName()));
        if (m_watch->isBusy())
            m_console.error(QStringLiteral("%1: stopping once the file under way has ended (again to end at once)")
                                .arg(m_signals->signalName()));
        m_watch->stop();
    });
    if (!m_watch->start(&error)) {
        m_console.error(error);
        return exitFailure;
    }
    m_console.error(QStringLiteral("watching %1 (Ctrl-C to stop)").arg(folder));
    loop.exec();
    return 0;
}

void CommandLineWatch::send(const QString& path, const QString& metadataFile, const WatchFolder::Finished& finished)
{
    const QString name = FileUtilities::lastPathComponent(path);
    UploadOptions options = m_options;
    options.watch.clear();
    options.media = QStringList{path};
    options.metadataFile.clear();
    // The folder's defaults, read afresh for every file.
    QVariantMap defaults;
    if (!metadataFile.isEmpty()) {
        QString error;
        const std::optional<QVariantMap> read = DictionaryFile::read(metadataFile, &error);
        if (!read) {
            finished(WatchFolder::Outcome::Failed,
                     QStringLiteral("the folder's metadata file %1: %2").arg(WatchFolder::metadataFileName, error));
            return;
        }
        defaults = *read;
    }

    QStringList errors;
    m_console.setErrorListener([&errors](const QString& message) { errors.append(message); });
    bool reported = false;
    {
        CommandLineUpload upload(options, m_bundle, m_console);
        upload.setSignalWatcher(m_signals);
        upload.setMetadataDefaults(defaults);
        upload.setReportSink([&](const UploadReport& report) {
            for (const UploadReport::Asset& asset : report.assets) {
                if (asset.name != name)
                    continue;
                reported = true;
                m_reports.insert(name, asset);
                // Into the journal now, before the run forgets the commit.
                switch (asset.outcome) {
                case UploadReport::Outcome::Committed:
                    finished(WatchFolder::Outcome::Sent, QString());
                    break;
                case UploadReport::Outcome::Cancelled:
                    finished(WatchFolder::Outcome::Unfinished, asset.message);
                    break;
                case UploadReport::Outcome::Failed:
                case UploadReport::Outcome::Imported:
                    finished(WatchFolder::Outcome::Failed, asset.message);
                    break;
                }
            }
        });
        const int status = upload.exec();
        if (!reported) {
            // Refused before anything ran (the run's usage checks): its
            // errors say why.
            const QString reason = errors.isEmpty() ? QStringLiteral("refused (exit status %1)").arg(status)
                                                    : errors.join(QStringLiteral("; "));
            finished(status == exitUsage ? WatchFolder::Outcome::Failed : WatchFolder::Outcome::Unfinished, reason);
        }
    }
    m_console.setErrorListener({});
}

void CommandLineWatch::tell(const QString& name, WatchFolder::Outcome outcome, const QString& reason,
                            const QString& movedTo)
{
    const UploadReport::Asset report = m_reports.take(name);
    const QString movedName = movedTo.isEmpty() ? QString() : QDir(m_watch->folder()).relativeFilePath(movedTo);
    if (m_options.json) {
        nlohmann::ordered_json line{{"name", name.toStdString()}, {"outcome", outcomeText(outcome).toStdString()}};
        if (!reason.isEmpty())
            line["reason"] = reason.toStdString();
        if (!movedName.isEmpty())
            line["movedTo"] = movedName.toStdString();
        if (!report.token.isEmpty())
            line["token"] = report.token.toStdString();
        if (!report.md5.isEmpty())
            line["md5"] = report.md5.toStdString();
        m_console.result(QString::fromStdString(line.dump()) + QLatin1Char('\n'));
        return;
    }
    QString text = outcomeText(outcome) + QLatin1Char(' ') + name;
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason.simplified();
    if (!movedName.isEmpty())
        text += QStringLiteral(" -> ") + movedName;
    m_console.result(text + QLatin1Char('\n'));
}
