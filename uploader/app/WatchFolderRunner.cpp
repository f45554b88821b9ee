#include "app/WatchFolderRunner.h"

#include "core/Defaults.h"
#include "core/Logging.h"
#include "core/SettingsKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <csignal>

WatchFolderRunner::WatchFolderRunner(const QString& program, QObject* parent)
    : QObject(parent)
    , m_program(program)
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &WatchFolderRunner::readLines);
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { m_errors = (m_errors + m_process.readAllStandardError()).right(4096); });
    connect(&m_process, &QProcess::finished, this, &WatchFolderRunner::ended);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            setStatus(tr("Watch folder: %1 cannot be started (%2)").arg(m_program, m_process.errorString()));
    });
}

WatchFolderRunner::~WatchFolderRunner()
{
    if (isRunning()) {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished();
    }
}

QString WatchFolderRunner::findProgram(const QString& applicationFolder)
{
    const QString named = qEnvironmentVariable("TARN_UPLOAD_PROGRAM");
    if (!named.isEmpty())
        return named;
    for (const QString& candidate :
         {QDir(applicationFolder).filePath(QStringLiteral("tarn-upload")),
          QDir(applicationFolder).filePath(QStringLiteral("../../tools/tarn-upload/tarn-upload"))}) {
        if (QFileInfo(candidate).isExecutable())
            return QDir::cleanPath(candidate);
    }
    return QStandardPaths::findExecutable(QStringLiteral("tarn-upload"));
}

void WatchFolderRunner::start(const QString& folder)
{
    if (isRunning()) {
        if (folder == m_folder && m_pendingFolder.isEmpty())
            return;
        m_pendingFolder = folder;
        stop();
        return;
    }
    m_folder = folder;
    m_errors.clear();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Caches of its own, beside the window's.
    const QString cacheHome = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                       QDir(cacheHome).filePath(QStringLiteral("com.fenwhist.tarnupload.watch")));
    m_process.setProcessEnvironment(environment);
    m_process.start(m_program,
                    m_extraArguments
                        + QStringList{QStringLiteral("--watch"), folder, QStringLiteral("--settle"),
                                      QString::number(m_settleSeconds), QStringLiteral("--json")});
    tarnLog("Watch folder: started %s for %s", qUtf8Printable(m_program), qUtf8Printable(folder));
    setStatus(tr("Watching %1").arg(QDir::toNativeSeparators(folder)));
}

void WatchFolderRunner::stop()
{
    if (!isRunning())
        return;
    setStatus(tr("Stopping the watch of %1 once the file under way has ended").arg(QDir::toNativeSeparators(m_folder)));
    ::kill(pid_t(m_process.processId()), SIGTERM);
}

void WatchFolderRunner::applySettings(const Defaults& defaults)
{
    const QString folder = defaults.stringForKey(SettingsKeys::TARNWatchFolder);
    if (defaults.boolForKey(SettingsKeys::TARNWatchFolderEnabled) && !folder.isEmpty())
        start(folder);
    else
        stop();
}

void WatchFolderRunner::readLines()
{
    while (m_process.canReadLine()) {
        const QJsonObject line = QJsonDocument::fromJson(m_process.readLine()).object();
        const QString name = line.value(QStringLiteral("name")).toString();
        const QString outcome = line.value(QStringLiteral("outcome")).toString();
        const QString reason = line.value(QStringLiteral("reason")).toString();
        if (name.isEmpty())
            continue;
        if (outcome == QLatin1String("sent"))
            ++m_sent;
        else if (outcome == QLatin1String("failed"))
            ++m_failed;
        emit fileFinished(name, outcome, reason);
        setStatus(outcome == QLatin1String("sent")
                      ? tr("Watch folder: sent %1 (%2 sent, %3 failed)").arg(name).arg(m_sent).arg(m_failed)
                      : tr("Watch folder: %1 %2: %3 (%4 sent, %5 failed)")
                            .arg(name, outcome, reason)
                            .arg(m_sent)
                            .arg(m_failed));
    }
}

void WatchFolderRunner::ended(int exitCode, QProcess::ExitStatus status)
{
    readLines();
    tarnLog("Watch folder: tarn-upload ended (%d)", exitCode);
    if (!m_pendingFolder.isEmpty()) {
        const QString next = m_pendingFolder;
        m_pendingFolder.clear();
        start(next);
        return;
    }
    if (status == QProcess::NormalExit && exitCode == 0) {
        setStatus(tr("Watch folder stopped"));
        return;
    }
    // Its last words say why (the folder cannot be used, no agent, ...).
    const QList<QByteArray> lines = m_errors.trimmed().split('\n');
    setStatus(tr("Watch folder stopped: %1").arg(QString::fromUtf8(lines.isEmpty() ? QByteArray() : lines.last())));
}

void WatchFolderRunner::setStatus(const QString& text)
{
    if (text == m_status)
        return;
    m_status = text;
    emit statusChanged(text);
}
