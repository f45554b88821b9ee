#include "ui/SingleInstance.h"

#include "core/Logging.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

const QString SingleInstance::serviceName = QStringLiteral("com.fenwhist.tarnupload");
const QString SingleInstance::objectPath = QStringLiteral("/com/fenwhist/tarnupload");

SingleInstance::SingleInstance(const QDBusConnection& bus, const QString& lockFolder, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    QString folder = lockFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    m_lockPath = QDir(folder).filePath(serviceName + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance()
{
    if (m_registered) {
        // The name leaves the bus first; m_lock is destroyed after this body and releases the file
        // then.
        m_bus.unregisterObject(objectPath);
        m_bus.unregisterService(serviceName);
    }
}

bool SingleInstance::claim()
{
    QDir().mkpath(QFileInfo(m_lockPath).path());
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A lock left by a process that died is taken over (QLockFile checks
    // whether its owner still runs); a live one is never stale by age.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            m_lock.reset();
            return false;
        }
        // The folder cannot hold a lock: go on without one rather than refuse
        // to start.
        tarnLog("Cannot create the lock file %s", qUtf8Printable(m_lockPath));
    }
    if (m_bus.isConnected()) {
        m_registered = m_bus.registerService(serviceName)
            && m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
        if (!m_registered)
            tarnLog("Cannot take the name %s on the session bus", qUtf8Printable(serviceName));
    }
    return true;
}

bool SingleInstance::activateRunningInstance(const QStringList& filePaths) const
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName, objectPath, QStringLiteral("com.fenwhist.tarnupload.Application"), QStringLiteral("Open"));
    // The first process may run in another working directory, where a relative path would name
    // another file: "a.wav" given in /tmp goes out as "/tmp/a.wav".
    QStringList absolute;
    for (const QString& path : filePaths)
        absolute.append(QFileInfo(path).absoluteFilePath());
    call << absolute;
    // Blocks for up to 10 seconds; an error or a timeout comes back as a message of another type
    // and gives false.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Open(const QStringList& filePaths)
{
    emit activationRequested(filePaths);
}
