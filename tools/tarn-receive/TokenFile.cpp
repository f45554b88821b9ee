#include "tarn-receive/TokenFile.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Reads up to `limit` + 1 bytes, so that a text over the limit shows as one.
bool readUpTo(int descriptor, qint64 limit, QByteArray* text)
{
    char buffer[1024];
    while (text->size() <= limit) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        text->append(buffer, count);
    }
    return true;
}

} // namespace

std::optional<QString> TokenFile::read(const QString& path, QString* error)
{
    const bool standardInput = path == QLatin1String("-");
    const QString name = standardInput ? QStringLiteral("standard input") : QStringLiteral("the token file ") + path;
    const int descriptor
        = standardInput ? STDIN_FILENO : ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        *error = QStringLiteral("cannot open the token file %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    if (!standardInput) {
        // Checked on what was opened, not on a name that may change meanwhile.
        struct stat status {};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(descriptor);
            *error = QStringLiteral("%1 is not a regular file").arg(name);
            return std::nullopt;
        }
        if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            ::close(descriptor);
            *error = QStringLiteral("%1 can be read or changed by other users (mode %2): the token in it is as good "
                                    "as theirs; make it yours alone with: chmod 600 %3")
                         .arg(name)
                         .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'))
                         .arg(path);
            return std::nullopt;
        }
    }
    QByteArray text;
    const bool readable = readUpTo(descriptor, sizeLimit, &text);
    const int readError = errno;
    if (!standardInput)
        ::close(descriptor);
    if (!readable) {
        *error = QStringLiteral("cannot read %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(readError)));
        return std::nullopt;
    }
    if (text.size() > sizeLimit) {
        *error = QStringLiteral("%1 is larger than %2 bytes: it holds no agent token").arg(name).arg(sizeLimit);
        return std::nullopt;
    }
    const QByteArray line = text.trimmed();
    if (line.isEmpty()) {
        *error = QStringLiteral("%1 holds no token").arg(name);
        return std::nullopt;
    }
    if (line.contains('\n') || line.contains('\r')) {
        *error = QStringLiteral("%1 holds more than one line: give it the agent token alone").arg(name);
        return std::nullopt;
    }
    return QString::fromUtf8(line);
}
