#include "transfer/fasp/EngineJob.h"

#include "core/Logging.h"
#include "transfer/fasp/Environment.h"
#include "transfer/fasp/Manager.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <csignal>
#include <sys/types.h>

namespace Aspera::FaspManager {

namespace {

// rsync's remote shell, run with the names of the TLS program and of its
// configuration in its environment, so that no path needs quoting here. It
// ignores the host and the remote command rsync appends: stunnel knows where
// to connect, and the daemon at the other end is already running.
const QString tlsShell = QStringLiteral("/bin/sh -c 'exec \"$TARN_ENGINE_TLS_PROGRAM\" \"$TARN_ENGINE_TLS_CONFIG\"'");
const QString tlsProgramVariable = QStringLiteral("TARN_ENGINE_TLS_PROGRAM");
const QString tlsConfigVariable = QStringLiteral("TARN_ENGINE_TLS_CONFIG");

// The exit code of an engine that could not start or died of a signal.
constexpr quint32 engineMissingCode = 127;
constexpr quint32 engineCrashedCode = 255;

} // namespace

EngineJob::EngineJob(Manager& manager, const QString& jobId, const JobOrder& order, std::shared_ptr<Callback> callback)
    : m_manager(manager)
    , m_order(order)
    , m_callback(std::move(callback))
{
    m_job.jobId = jobId;
    m_job.sourcePath = order.source.paths().value(0);
    m_job.destinationPath = order.destination.paths().value(0);
    m_file.name = m_job.sourcePath;
}

EngineJob::~EngineJob()
{
    if (m_process) {
        m_process->disconnect(this);
        kill();
        m_process->waitForFinished(5000);
    }
}

QStringList EngineJob::rsyncArguments(const XferParams& params, const QString& source, const QString& destinationUrl)
{
    QStringList arguments{QStringLiteral("--info=progress2"), QStringLiteral("--stats"), QStringLiteral("--no-motd"),
                          QStringLiteral("--password-file=-")};
    if (params.resumeCheck != XferParams::ResumeOff) {
        // The partial file stays on the server when a job breaks; the next job
        // appends what is missing and compares whole-file checksums, sending
        // the file again when they differ.
        arguments << QStringLiteral("--partial") << QStringLiteral("--append-verify");
    }
    if (params.targetRateKbps > 0) {
        // rsync counts in units of 1024 bytes per second.
        const quint64 kibPerSecond = std::max<quint64>(1, params.targetRateKbps * 1000 / 8 / 1024);
        arguments << QStringLiteral("--bwlimit=%1").arg(kibPerSecond);
    }
    if (params.encryption) {
        // The daemon is reached through stunnel as rsync's remote shell: rsync
        // talks to it over a local socket pair, whose short writes nothing
        // holds back (the TCP socket pair of a connect program delays them by
        // the peer's delayed acknowledgement, 40 ms each time).
        arguments << QStringLiteral("--rsh=%1").arg(tlsShell);
    }
    if (params.ioTimeoutSeconds > 0) {
        arguments << QStringLiteral("--timeout=%1").arg(params.ioTimeoutSeconds);
        // Through the remote shell the connection's time-out is stunnel's.
        if (!params.encryption)
            arguments << QStringLiteral("--contimeout=%1").arg(params.ioTimeoutSeconds);
    }
    if (params.createDirectory)
        arguments << QStringLiteral("--mkpath");
    // A name that starts with "-" is a file, not an option.
    arguments << QStringLiteral("--") << source << destinationUrl;
    return arguments;
}

qint64 EngineJob::progressBytes(const QString& line)
{
    static const QRegularExpression progress(QStringLiteral("^\\s*([0-9][0-9,]*)\\s+[0-9]+%\\s"));
    const QRegularExpressionMatch match = progress.match(line);
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    const qint64 bytes = match.captured(1).remove(QLatin1Char(',')).toLongLong(&ok);
    return ok ? bytes : -1;
}

QString EngineJob::writeConnectConfig(const QString& host, quint16 port, QString* error)
{
    if (!m_folder.isValid()) {
        *error = QStringLiteral("No private folder for the transfer engine");
        return {};
    }
    const QString path = m_folder.filePath(QStringLiteral("connect.conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("Unable to write the transfer engine's configuration");
        return {};
    }
    // No accept: stunnel speaks TLS on the socket pair rsync hands it. The
    // server's certificate must chain to a trusted one and name the host.
    QString text = QStringLiteral("foreground = yes\npid =\nclient = yes\nconnect = %1:%2\nverifyChain = yes\n")
                       .arg(host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
                       .arg(port);
    const QString& trusted = m_order.params.trustedCertificates;
    if (!trusted.isEmpty())
        text += QStringLiteral("CAfile = %1\n").arg(trusted);
    else
        text += QStringLiteral("CApath = /etc/ssl/certs\n");
    text += QHostAddress(host).isNull() ? QStringLiteral("checkHost = %1\nsni = %1\n").arg(host)
                                        : QStringLiteral("checkIP = %1\n").arg(host);
    // rsync's protocol has its own end: once rsync has closed its side there
    // is nothing to wait for from the server.
    text += QStringLiteral("TIMEOUTclose = 0\n");
    if (m_order.params.ioTimeoutSeconds > 0)
        text += QStringLiteral("TIMEOUTconnect = %1\n").arg(m_order.params.ioTimeoutSeconds);
    text += QStringLiteral("debug = %1\n").arg(m_manager.debugLevel() > 2 ? 7 : 3);
    file.write(text.toUtf8());
    file.close();
    return path;
}

void EngineJob::start()
{
    m_clock.start();
    m_job.state = JobStats::Running;
    QFileInfo source(m_job.sourcePath);
    m_file.size = quint64(std::max<qint64>(0, source.size()));

    if (m_cancelled) {
        fail(userCancelledErrorCode, QStringLiteral("Cancelled by user"));
        return;
    }
    const QString rsync = Environment::engineProgram(QStringLiteral("rsync"));
    const QString stunnel = Environment::engineProgram(QStringLiteral("stunnel"));
    if (rsync.isEmpty() || (m_order.params.encryption && stunnel.isEmpty())) {
        fail(engineMissingCode, QStringLiteral("The transfer engine (rsync, stunnel) is not installed"));
        return;
    }
    if (!source.isFile()) {
        fail(engineMissingCode, QStringLiteral("The source file is missing"));
        return;
    }

    // "host" or "host:port" ("[v6]:port"), the port of the encrypted leg.
    const Location& remote = m_order.destination;
    const QUrl hostUrl(QStringLiteral("//") + remote.host());
    const QString host = hostUrl.host();
    const quint16 port = quint16(hostUrl.port(defaultPort));
    if (host.isEmpty()) {
        fail(engineMissingCode, QStringLiteral("No transfer server is known"));
        return;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The passphrase goes on standard input only.
    environment.remove(QStringLiteral("RSYNC_PASSWORD"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // Only the remote shell below may carry the connection.
    environment.remove(QStringLiteral("RSYNC_CONNECT_PROG"));
    environment.remove(QStringLiteral("RSYNC_RSH"));
    QString destination;
    if (m_order.params.encryption) {
        QString error;
        const QString config = writeConnectConfig(host, port, &error);
        if (config.isEmpty()) {
            fail(engineMissingCode, error);
            return;
        }
        environment.insert(tlsProgramVariable, stunnel);
        environment.insert(tlsConfigVariable, config);
        // "user@host::module/path": a daemon over the remote shell.
        destination = remote.user() + QLatin1Char('@')
            + (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
            + QStringLiteral("::") + moduleName + QLatin1Char('/') + m_job.destinationPath;
    } else {
        QUrl url;
        url.setScheme(QStringLiteral("rsync"));
        url.setUserName(remote.user());
        url.setHost(host);
        url.setPort(port);
        url.setPath(QLatin1Char('/') + moduleName + QLatin1Char('/') + m_job.destinationPath);
        destination = url.toString(QUrl::FullyEncoded);
    }

    m_process = new QProcess(this);
    m_process->setProcessEnvironment(environment);
    m_process->setProgram(rsync);
    m_process->setArguments(rsyncArguments(m_order.params, source.absoluteFilePath(), destination));
    connect(m_process, &QProcess::readyReadStandardOutput, this, &EngineJob::readOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, [this] {
        const QStringList lines = QString::fromUtf8(m_process->readAllStandardError()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            const QString text = line.trimmed();
            // The first error rsync names is the cause; what follows it is
            // rsync's summary of how it stopped.
            if (text.isEmpty())
                continue;
            if (m_manager.debugLevel() > 1)
                tarnLog("Transfer engine: %s", qUtf8Printable(text));
            if (m_lastError.isEmpty() || text.startsWith(QLatin1String("@ERROR")))
                m_lastError = text;
        }
    });
    connect(m_process, &QProcess::finished, this, &EngineJob::finished);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(engineMissingCode, QStringLiteral("The transfer engine could not be started"));
    });
    m_process->start();
    if (!m_process->waitForStarted(-1))
        return;
    m_pid = m_process->processId();
    m_process->write(remote.passphrase().toUtf8() + '\n');
    m_process->closeWriteChannel();
    if (m_cancelled)
        kill();
    report(SessionStartEvent);
}

void EngineJob::readOutput()
{
    m_outputBuffer += m_process->readAllStandardOutput();
    qsizetype start = 0;
    bool progressed = false;
    for (qsizetype i = 0; i < m_outputBuffer.size(); ++i) {
        const char c = m_outputBuffer.at(i);
        if (c != '\r' && c != '\n')
            continue;
        const QString line = QString::fromUtf8(m_outputBuffer.mid(start, i - start));
        start = i + 1;
        const qint64 bytes = progressBytes(line);
        if (bytes >= 0) {
            m_job.writtenBytes = std::min<quint64>(quint64(bytes), m_file.size);
            progressed = true;
            continue;
        }
        static const QRegularExpression sent(QStringLiteral("^Total bytes sent:\\s*([0-9,]+)"));
        const QRegularExpressionMatch match = sent.match(line.trimmed());
        if (match.hasMatch())
            m_job.transferredBytes = match.captured(1).remove(QLatin1Char(',')).toULongLong();
    }
    m_outputBuffer.remove(0, start);
    if (progressed && !m_ended)
        report(ProgressEvent);
}

void EngineJob::finished(int exitCode, QProcess::ExitStatus status)
{
    // The process is gone: its number may be another's from now on.
    m_pid = 0;
    readOutput();
    if (m_ended)
        return;
    if (m_cancelled) {
        m_job.state = JobStats::Cancelled;
        fail(userCancelledErrorCode, QStringLiteral("Cancelled by user"));
    } else if (status == QProcess::NormalExit && exitCode == 0) {
        m_job.writtenBytes = m_file.size;
        m_job.state = JobStats::Completed;
        m_ended = true;
        report(FileStopEvent);
        report(SessionStopEvent);
        m_manager.jobEnded(m_job.jobId);
    } else {
        const quint32 code = status == QProcess::NormalExit ? quint32(exitCode) : engineCrashedCode;
        fail(code,
             m_lastError.isEmpty() ? QStringLiteral("The transfer engine stopped with code %1").arg(code)
                                   : m_lastError);
    }
}

void EngineJob::fail(quint32 code, const QString& description)
{
    if (m_ended.exchange(true))
        return;
    if (m_job.state != JobStats::Cancelled)
        m_job.state = code == userCancelledErrorCode ? JobStats::Cancelled : JobStats::Failed;
    m_job.sessionErrorCode = code;
    m_job.errorDescription = description;
    report(SessionErrorEvent);
    m_manager.jobEnded(m_job.jobId);
}

void EngineJob::report(int eventCode)
{
    if (m_manager.isDestroyed())
        return;
    m_job.elapsedMilliseconds = quint64(m_clock.elapsed());
    if (m_job.elapsedMilliseconds > 0)
        m_job.measuredLinkRateKbps
            = quint32(double(m_job.writtenBytes) * 8.0 / double(m_job.elapsedMilliseconds)); // bits per ms = kbit/s
    m_file.writtenBytes = m_job.writtenBytes;
    (*m_callback)(eventCode, m_job, m_file);
}

bool EngineJob::pause()
{
    const qint64 pid = m_pid;
    if (m_ended || pid <= 0)
        return false;
    return ::kill(pid_t(pid), SIGSTOP) == 0;
}

bool EngineJob::cancel()
{
    if (m_ended || m_cancelled.exchange(true))
        return false;
    const qint64 pid = m_pid;
    if (pid > 0) {
        ::kill(pid_t(pid), SIGTERM);
        ::kill(pid_t(pid), SIGCONT);
    }
    return true;
}

void EngineJob::kill()
{
    m_cancelled = true;
    const qint64 pid = m_pid;
    if (pid > 0 && !m_ended) {
        ::kill(pid_t(pid), SIGKILL);
        ::kill(pid_t(pid), SIGCONT);
    }
}

} // namespace Aspera::FaspManager
