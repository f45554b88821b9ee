#include "core/PrivateFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QString lockName = QStringLiteral(".lock");

} // namespace

bool PrivateFolder::makeOwnFolder(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot make %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        *error = QStringLiteral("%1 is not a folder (a link or a file is in its place)").arg(path);
        return false;
    }
    if (status.st_uid != ::geteuid()) {
        *error = QStringLiteral("%1 belongs to another user").arg(path);
        return false;
    }
    if ((status.st_mode & 0077) != 0 && ::chmod(name.constData(), 0700) != 0) {
        *error = QStringLiteral("cannot make %1 private: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

PrivateFolder::~PrivateFolder()
{
    if (!m_lock)
        return;
    if (m_contents == Contents::Emptied)
        empty();
    m_lock->unlock();
}

QString PrivateFolder::defaultPath(const QString& name)
{
    // The variable counts only as an absolute path, as the XDG base
    // directories take it.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime) + QLatin1Char('/') + name;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/') + name
        + QStringLiteral("/tmp");
}

QString PrivateFolder::defaultStatePath(const QString& name)
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return QDir::cleanPath(state) + QLatin1Char('/') + name;
    return QDir::homePath() + QStringLiteral("/.local/state/") + name;
}

bool PrivateFolder::open(const QString& path, QString* error, Contents contents)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString parent = QFileInfo(clean).path();
    if (!QDir().mkpath(parent)) {
        *error = QStringLiteral("cannot make %1").arg(parent);
        return false;
    }
    if (!makeOwnFolder(clean, error))
        return false;

    auto lock = std::make_unique<QLockFile>(clean + QLatin1Char('/') + lockName);
    // A run that died leaves a stale lock, which QLockFile takes over.
    if (!lock->tryLock(0)) {
        *error = lock->error() == QLockFile::LockFailedError
            ? QStringLiteral("another %1 is running with %2").arg(QCoreApplication::applicationName(), clean)
            : QStringLiteral("cannot lock %1").arg(clean);
        return false;
    }
    m_lock = std::move(lock);
    m_path = clean;
    m_contents = contents;
    if (contents == Contents::Emptied)
        empty();
    return true;
}

void PrivateFolder::remove()
{
    if (!m_lock)
        return;
    empty();
    m_lock->unlock();
    m_lock.reset();
    QDir().rmdir(m_path);
    m_path.clear();
}

void PrivateFolder::empty() const
{
    if (m_path.isEmpty())
        return;
    const QFileInfoList entries
        = QDir(m_path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(lockName))
            continue;
        // A link is removed, never what it points at.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}
