#include "desktop/SingleInstance.h"

#include "core/Logging.h"

#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString interfaceName = QStringLiteral("com.fenwhist.Tarn.Application");

// "com.fenwhist.tarnapp" is served at "/com/fenwhist/tarnapp".
QString objectPathFor(const QString& name)
{
    QString path = QLatin1Char('/') + name;
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    return path;
}

} // namespace

SingleInstance::SingleInstance(const QString& name, const QDBusConnection& bus, const QString& lockFolder,
                               QObject* parent)
    : QObject(parent)
    , m_name(name)
    , m_objectPath(objectPathFor(name))
    , m_bus(bus)
{
    const QString folder = lockFolder.isEmpty() ? defaultFolder() : lockFolder;
    m_lockPath = QDir(folder).filePath(name + QStringLiteral(".lock"));
}

SingleInstance::~SingleInstance()
{
    if (m_registered) {
        m_bus.unregisterObject(m_objectPath);
        m_bus.unregisterService(m_name);
    }
}

QString SingleInstance::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/fenwhist");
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
        m_registered = m_bus.registerService(m_name)
            && m_bus.registerObject(m_objectPath, this, QDBusConnection::ExportScriptableSlots);
        if (!m_registered)
            tarnLog("Cannot take the name %s on the session bus", qUtf8Printable(m_name));
    }
    return true;
}

bool SingleInstance::activateRunningInstance(const QStringList& filePaths) const
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(m_name, m_objectPath, interfaceName, QStringLiteral("Open"));
    QStringList absolute;
    for (const QString& path : filePaths)
        absolute.append(QFileInfo(path).absoluteFilePath());
    call << absolute;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Open(const QStringList& filePaths)
{
    emit activationRequested(filePaths);
}
