#pragma once

#include "transfer/fasp/XferParams.h"

#include <QMutex>
#include <QString>

#include <atomic>

class UploadEnvironment;

// The process's one holder of the transfer engine's settings (server, user,
// the engine's path) that builds a job and starts, pauses or stops it. Made on
// the first call, never freed; the environment of the latest lookup is the
// one it reads (a session looks it up with its own). Main thread, except that
// lookup and creation are serialised.
class FASPMangerController {
public:
    static FASPMangerController& sharedFASPManagerController(UploadEnvironment& environment);

    // Starts a job sending `path` to `destination` on the server as `user`
    // with `passphrase`, at `maxRate` kilobits per second (10000 when 0).
    // `identity` is not used.
    void uploadFile(const QString& path, const QString& destination, const QString& identity, const QString& passphrase,
                    quint64 maxRate);
    // Pauses the job last started; nothing when there is none or it has ended.
    void pauseCurrentJob();
    // Cancels the job last started; true when it was running, so that its end
    // (a cancelled session error) follows.
    bool stopJobs();
    // Ends every job and the manager.
    void destroyManager();
    static bool isJobRunning() { return jobRunning.load(); }

    // The parameters of a job at `maxRate`.
    static Aspera::FaspManager::XferParams transferParameters(quint64 maxRate);

    const QString& server() const { return m_server; }
    const QString& ascpClientPath() const { return m_ascpClientPath; }
    const QString& user() const { return m_user; }
    const QString& currentJobId() const { return m_currentJobId; }

    // The shared-support folder's "ascp", beside the program's helper
    // programs.
    static QString defaultAscpClientPath();

private:
    FASPMangerController(UploadEnvironment& environment);
    void readServer();

    UploadEnvironment* m_environment;
    QString m_ascpClientPath;
    QString m_server;
    QString m_currentJobId;
    QString m_user;
    static std::atomic<bool> jobRunning;
};
