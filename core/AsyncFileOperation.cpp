#include "core/AsyncFileOperation.h"
#include "core/SafePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct AsyncFileOperation::Job {
    bool isMove = false;
    bool replaceExisting = false;
    QString source;
    QString destinationFolder;
    QString name;
    std::function<void(quint64)> chunkHook;

    std::atomic<quint64> bytesCompleted{0};
    std::atomic<bool> cancelRequested{false};

    // Written by the worker, read by the owner once the worker has ended.
    Outcome outcome = Outcome::Failed;
    QString error;
};

namespace {

constexpr size_t kChunkSize = 1024 * 1024;

using Job = AsyncFileOperation::Job;
using Outcome = AsyncFileOperation::Outcome;

QString describe(const char* path, int error)
{
    return QStringLiteral("%1: %2").arg(QFile::decodeName(path), qt_error_string(error));
}

void fail(Job& job, const QString& error)
{
    job.outcome = Outcome::Failed;
    job.error = error;
}

// Puts `from` at `to` in one step. Without `replace` an existing `to` fails
// with EEXIST, also when it appears while we work.
int placeFile(const char* from, const char* to, bool replace)
{
    if (replace)
        return ::rename(from, to);
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without no-replace renames: a hard link refuses an
    // existing name just as well.
    if (::link(from, to) != 0)
        return -1;
    if (::unlink(from) != 0) {
        const int error = errno;
        ::unlink(to);
        errno = error;
        return -1;
    }
    return 0;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The copy is written under a hidden temporary name in the destination folder
// and renamed into place only when complete, so a broken or cancelled copy
// never leaves a half file under the final name; being in the same folder
// keeps that rename on one file system. The file is locked while it is
// written and placed, so that one left by a killed process can be told from
// one being written (removeAbandonedPartials).
class PartialFile {
public:
    explicit PartialFile(const QByteArray& folder)
        : m_path(folder + "/.tarn-partial-XXXXXX")
    {
        m_fd = ::mkostemp(m_path.data(), O_CLOEXEC);
        m_exists = m_fd >= 0;
        // The lock lives as long as this second descriptor, past finish().
        if (m_fd >= 0) {
            m_lock = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
            if (m_lock >= 0)
                ::flock(m_lock, LOCK_EX | LOCK_NB);
        }
    }
    ~PartialFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_exists)
            ::unlink(m_path.constData());
        if (m_lock >= 0)
            ::close(m_lock);
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const char* path() const { return m_path.constData(); }

    // Flushes and closes; close can be the first to report a failed write.
    bool finish()
    {
        const bool synced = ::fsync(m_fd) == 0;
        const int syncError = errno;
        const bool closed = ::close(m_fd) == 0;
        m_fd = -1;
        if (!synced)
            errno = syncError;
        return synced && closed;
    }
    // The file now lives under its final name.
    void markPlaced() { m_exists = false; }

private:
    QByteArray m_path;
    int m_fd = -1;
    int m_lock = -1;
    bool m_exists = false;
};

void copyThroughPartialFile(Job& job, const QByteArray& source, const struct stat& sourceInfo, const QByteArray& folder,
                            const QByteArray& destination)
{
    const int input = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return fail(job, describe(source.constData(), errno));
    const auto closeInput = qScopeGuard([input] { ::close(input); });

    PartialFile partial(folder);
    if (!partial.isOpen())
        return fail(job, describe(folder.constData(), errno));

    std::vector<char> buffer(kChunkSize);
    quint64 copied = 0;
    for (;;) {
        if (job.cancelRequested) {
            job.outcome = Outcome::Cancelled;
            return;
        }
        const ssize_t got = ::read(input, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(job, describe(source.constData(), errno));
        if (got == 0)
            break;
        if (!writeAll(partial.fd(), buffer.data(), static_cast<size_t>(got)))
            return fail(job, describe(destination.constData(), errno));
        copied += static_cast<quint64>(got);
        job.bytesCompleted = copied;
        if (job.chunkHook)
            job.chunkHook(copied);
    }

    // A file system without permissions (FAT, some shares) still takes the
    // bytes; the copy is not refused for it. Set-id bits are not carried over.
    ::fchmod(partial.fd(), sourceInfo.st_mode & 0777);
    // On disk before the source of a move goes away, and before the name says
    // the file is complete.
    if (!partial.finish())
        return fail(job, describe(destination.constData(), errno));
    if (job.cancelRequested) {
        job.outcome = Outcome::Cancelled;
        return;
    }
    if (placeFile(partial.path(), destination.constData(), job.replaceExisting) != 0)
        return fail(job, describe(destination.constData(), errno));
    partial.markPlaced();

    if (job.isMove && ::unlink(source.constData()) != 0) {
        return fail(job,
                    QStringLiteral("Copied to %1 but could not remove the original %2")
                        .arg(QFile::decodeName(destination), describe(source.constData(), errno)));
    }
    job.outcome = Outcome::Succeeded;
}

void run(Job& job)
{
    const QString name = job.name.isEmpty() ? QFileInfo(job.source).fileName() : job.name;
    if (!SafePaths::isPlainFileName(name))
        return fail(job, QStringLiteral("Not a file name: \"%1\"").arg(name));

    const QByteArray source = QFile::encodeName(job.source);
    const QByteArray folder = QFile::encodeName(job.destinationFolder);
    const QByteArray destination = folder + '/' + QFile::encodeName(name);

    struct stat sourceInfo {};
    if (::stat(source.constData(), &sourceInfo) != 0)
        return fail(job, describe(source.constData(), errno));
    if (!S_ISREG(sourceInfo.st_mode))
        return fail(job, QStringLiteral("Not a regular file: %1").arg(job.source));
    struct stat folderInfo {};
    if (::stat(folder.constData(), &folderInfo) != 0)
        return fail(job, describe(folder.constData(), errno));
    if (!S_ISDIR(folderInfo.st_mode))
        return fail(job, QStringLiteral("Not a folder: %1").arg(job.destinationFolder));
    // Checked up front so that no bytes are copied in vain; the final
    // no-replace rename still guards against a file appearing meanwhile.
    struct stat existing {};
    if (!job.replaceExisting && ::lstat(destination.constData(), &existing) == 0)
        return fail(job, describe(destination.constData(), EEXIST));

    if (job.cancelRequested) {
        job.outcome = Outcome::Cancelled;
        return;
    }
    if (job.isMove) {
        if (placeFile(source.constData(), destination.constData(), job.replaceExisting) == 0) {
            job.bytesCompleted = static_cast<quint64>(sourceInfo.st_size);
            job.outcome = Outcome::Succeeded;
            return;
        }
        if (errno != EXDEV)
            return fail(job, describe(destination.constData(), errno));
    }
    copyThroughPartialFile(job, source, sourceInfo, folder, destination);
}

} // namespace

AsyncFileOperation::AsyncFileOperation(QObject* parent)
    : QObject(parent)
{
    connect(&m_statusTimer, &QTimer::timeout, this, &AsyncFileOperation::reportProgress);
}

AsyncFileOperation::~AsyncFileOperation()
{
    if (m_worker) {
        m_job->cancelRequested = true;
        m_worker->wait();
    }
}

bool AsyncFileOperation::copy(const QString& source, const QString& destinationFolder, const QString& newName)
{
    auto job = std::make_unique<Job>();
    job->source = source;
    job->destinationFolder = destinationFolder;
    job->name = newName;
    return start(std::move(job));
}

bool AsyncFileOperation::move(const QString& source, const QString& destinationFolder, const QString& newName,
                              bool replaceExisting)
{
    auto job = std::make_unique<Job>();
    job->isMove = true;
    job->replaceExisting = replaceExisting;
    job->source = source;
    job->destinationFolder = destinationFolder;
    job->name = newName;
    return start(std::move(job));
}

void AsyncFileOperation::cancel()
{
    if (m_worker)
        m_job->cancelRequested = true;
}

bool AsyncFileOperation::start(std::unique_ptr<Job> job)
{
    if (m_worker)
        return false;
    job->chunkHook = m_chunkHook;
    m_job = std::move(job);
    m_reportedBytes = 0;
    m_worker = QThread::create([job = m_job.get()] { run(*job); });
    m_worker->setParent(this);
    connect(m_worker, &QThread::finished, this, &AsyncFileOperation::workerFinished);
    m_statusTimer.start(m_statusInterval);
    m_worker->start();
    return true;
}

void AsyncFileOperation::reportProgress()
{
    const quint64 bytes = m_job->bytesCompleted;
    if (bytes == m_reportedBytes)
        return;
    m_reportedBytes = bytes;
    emit progress(bytes);
}

void AsyncFileOperation::workerFinished()
{
    m_statusTimer.stop();
    m_worker->wait();
    m_worker->deleteLater();
    m_worker = nullptr;
    reportProgress();
    // Taken before the signal: a receiver may start the next operation.
    const Outcome outcome = m_job->outcome;
    const QString error = m_job->error;
    emit finished(outcome, error);
}

int AsyncFileOperation::removeAbandonedPartials(const QString& folder)
{
    int removed = 0;
    const QStringList names
        = QDir(folder).entryList({QStringLiteral(".tarn-partial-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat status {};
        // Only a file no live copy holds: its writer died before placing it.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}
