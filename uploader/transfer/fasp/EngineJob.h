#pragma once

#include "transfer/fasp/CallbackFunctor.h"
#include "transfer/fasp/JobOrder.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace Aspera::FaspManager {

class Manager;

// One job on the engine's thread: rsync sending the source file to an rsync
// daemon, its connection encrypted by stunnel run as rsync's remote shell
// (no port of its own is opened), the passphrase handed to rsync on its
// standard input. Its progress output becomes progress events; its end a file
// stop and a session stop, or a session error with rsync's exit code (or
// userCancelledErrorCode after a cancel).
class EngineJob : public QObject {
    Q_OBJECT

public:
    EngineJob(Manager& manager, const QString& jobId, const JobOrder& order, std::shared_ptr<Callback> callback);
    ~EngineJob() override;

    // On the engine's thread.
    void start();
    // From any thread.
    bool pause();
    bool cancel();
    void kill();

    // The TLS port of a host named without one.
    static constexpr quint16 defaultPort = 874;
    // The daemon module the remote paths are in.
    static inline const QString moduleName = QStringLiteral("upload");

    // The arguments rsync is run with, for `source`, `destinationUrl` and the
    // parameters; never the passphrase.
    static QStringList rsyncArguments(const XferParams& params, const QString& source, const QString& destinationUrl);
    // The written bytes of one line of `--info=progress2` output, or -1 when
    // the line is not one.
    static qint64 progressBytes(const QString& line);

private:
    void report(int eventCode);
    void readOutput();
    void finished(int exitCode, QProcess::ExitStatus status);
    void fail(quint32 code, const QString& description);
    QString writeConnectConfig(const QString& host, quint16 port, QString* error);

    Manager& m_manager;
    JobOrder m_order;
    std::shared_ptr<Callback> m_callback;
    JobStats m_job;
    FileStats m_file;
    QProcess* m_process = nullptr;
    QTemporaryDir m_folder;
    QElapsedTimer m_clock;
    QByteArray m_outputBuffer;
    QString m_lastError;
    std::atomic<qint64> m_pid{0};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_ended{false};
};

} // namespace Aspera::FaspManager
