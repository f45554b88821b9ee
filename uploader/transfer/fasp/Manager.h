#pragma once

#include "transfer/fasp/CallbackFunctor.h"
#include "transfer/fasp/JobOrder.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>
#include <stdexcept>

class QThread;

namespace Aspera::FaspManager {

class EngineJob;

// Refused control of a job: unknown, or ended.
class ManagerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs transfer jobs on a thread of its own, each job an engine program run as
// a child process. Every event of a job reaches its callback on that thread;
// a callback may block it (the engine waits meanwhile). Launch, control and
// destruction may be called from any thread and never wait for a callback.
class Manager {
public:
    enum Control { Pause = 1, Cancel = 3 };

    // The manager, created on first use (again after Destroy).
    static Manager* GetInstance();
    // Every job ends at once without reporting further, and the manager is
    // gone. Callbacks that are waiting on the calling thread are let go.
    static void Destroy();

    void SetDebugLevel(int level) { m_debugLevel = level; }
    int debugLevel() const { return m_debugLevel; }

    // Starts the job and answers its identifier; its events follow, the first
    // one its session start (or its session error, when the engine is not
    // there).
    QString LaunchJob(const JobOrder& order, std::shared_ptr<Callback> callback);
    // Pauses (the job holds where it is) or cancels (a session error with
    // userCancelledErrorCode follows) a running job. Throws ManagerError for
    // a job that is unknown or has ended.
    void ControlJob(int control, const QString& jobId);

    bool isDestroyed() const { return m_destroyed.load(); }

private:
    Manager();
    ~Manager();
    friend class EngineJob;
    void jobEnded(const QString& jobId);

    QThread* m_thread = nullptr;
    QMutex m_mutex;
    QHash<QString, EngineJob*> m_jobs;
    std::atomic<bool> m_destroyed{false};
    int m_debugLevel = 0;
};

} // namespace Aspera::FaspManager
