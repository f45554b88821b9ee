#include "tarn-upload/LogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Opened for reading as well, so that followRemoval can read back what the
// removed file holds.
int openForAppending(const QString& path)
{
    // Without O_TRUNC an existing log is added to. A new one can be read and written by its owner
    // only.
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

bool writeAll(int descriptor, const char* data, size_t size)
{
    // write() may take less than asked: if 4096 of 65536 bytes go out, the next round sends the
    // remaining 61440.
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

} // namespace

bool LogFile::open(const QString& path, QString* error)
{
    // Made absolute so that followRemoval() finds the same place even if the working directory has
    // changed since.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!QDir().mkpath(QFileInfo(absolute).path())) {
        *error = QStringLiteral("cannot make the folder of the log file %1").arg(absolute);
        return false;
    }
    const int descriptor = openForAppending(absolute);
    if (descriptor < 0) {
        *error
            = QStringLiteral("cannot open the log file %1: %2").arg(absolute, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // dup2 leaves the new descriptors without close-on-exec, as the
    // standard ones always are.
    const bool moved
        = ::dup2(descriptor, STDERR_FILENO) == STDERR_FILENO && ::dup2(descriptor, STDOUT_FILENO) == STDOUT_FILENO;
    ::close(descriptor);
    if (!moved) {
        *error = QStringLiteral("cannot write the log to %1").arg(absolute);
        return false;
    }
    m_path = absolute;
    return true;
}

void LogFile::followRemoval()
{
    struct stat status {};
    // A link count of 0 means the file has no name left, though the open descriptor can still read
    // it. A renamed file keeps its link and is left alone.
    if (m_path.isEmpty() || ::fstat(STDERR_FILENO, &status) != 0 || status.st_nlink > 0)
        return;
    const int descriptor = openForAppending(m_path);
    if (descriptor < 0)
        return;
    std::vector<char> buffer(64 * 1024);
    for (off_t offset = 0;;) {
        // pread() takes its own offset, so the position of the shared descriptor stays untouched.
        const ssize_t count = ::pread(STDERR_FILENO, buffer.data(), buffer.size(), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0 || !writeAll(descriptor, buffer.data(), size_t(count)))
            break;
        offset += count;
    }
    ::dup2(descriptor, STDERR_FILENO);
    ::dup2(descriptor, STDOUT_FILENO);
    ::close(descriptor);
}
