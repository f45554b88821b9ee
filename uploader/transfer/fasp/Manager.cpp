#include "transfer/fasp/Manager.h"

#include "transfer/fasp/EngineJob.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>

namespace Aspera::FaspManager {

namespace {

QMutex instanceMutex;
Manager* instance = nullptr;

} // namespace

Manager::Manager()
    : m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("fasp-engine"));
    m_thread->start();
}

Manager::~Manager()
{
    // Jobs still there end with the thread, on it.
    QObject::connect(
        m_thread, &QThread::finished, m_thread,
        [this] {
            QMutexLocker lock(&m_mutex);
            qDeleteAll(m_jobs);
            m_jobs.clear();
        },
        Qt::DirectConnection);
    m_thread->quit();
    // A callback of the engine's thread may be waiting for this thread: let
    // such calls through (their receivers decide whether they still matter)
    // until the engine's thread has ended.
    while (!m_thread->wait(10)) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    delete m_thread;
}

Manager* Manager::GetInstance()
{
    QMutexLocker lock(&instanceMutex);
    if (!instance)
        instance = new Manager;
    return instance;
}

void Manager::Destroy()
{
    Manager* manager = nullptr;
    {
        QMutexLocker lock(&instanceMutex);
        std::swap(manager, instance);
    }
    if (!manager)
        return;
    manager->m_destroyed = true;
    {
        QMutexLocker lock(&manager->m_mutex);
        for (EngineJob* job : std::as_const(manager->m_jobs))
            job->kill();
    }
    delete manager;
}

QString Manager::LaunchJob(const JobOrder& order, std::shared_ptr<Callback> callback)
{
    const QString jobId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto* job = new EngineJob(*this, jobId, order, std::move(callback));
    job->moveToThread(m_thread);
    {
        QMutexLocker lock(&m_mutex);
        m_jobs.insert(jobId, job);
    }
    QMetaObject::invokeMethod(
        job, [job] { job->start(); }, Qt::QueuedConnection);
    return jobId;
}

void Manager::ControlJob(int control, const QString& jobId)
{
    QMutexLocker lock(&m_mutex);
    EngineJob* job = m_jobs.value(jobId);
    if (!job)
        throw ManagerError("no such job");
    const bool done = control == Pause ? job->pause() : control == Cancel ? job->cancel() : false;
    if (!done)
        throw ManagerError(control == Pause || control == Cancel ? "the job has ended" : "unknown control");
}

void Manager::jobEnded(const QString& jobId)
{
    QMutexLocker lock(&m_mutex);
    if (EngineJob* job = m_jobs.take(jobId))
        job->deleteLater();
}

} // namespace Aspera::FaspManager
