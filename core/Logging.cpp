#include "core/Logging.h"

#include "core/StringAdditions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray programName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QByteArrayLiteral("tarn") : name.toUtf8();
}

} // namespace

void tarnLogLine(const QString& line)
{
    const QByteArray stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    const QByteArray text = stamp + ' ' + programName() + '[' + QByteArray::number(QCoreApplication::applicationPid())
        + "] " + escapedControlCharacters(line).toUtf8() + '\n';
    // One write per line, so that lines of several threads never interleave.
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

void tarnLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const QString line = QString::vasprintf(format, arguments);
    va_end(arguments);
    tarnLogLine(line);
}

bool redirectStandardErrorTo(const QString& path)
{
    const QFileInfo info(path);
    // A failure here is not checked, as it shows up when the file is opened.
    QDir().mkpath(info.absolutePath());
    const int fd = ::open(QFile::encodeName(info.absoluteFilePath()).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Text still buffered belongs to the old target and must leave before the descriptor changes.
    std::fflush(stderr);
    // The copy does not inherit O_CLOEXEC, so child processes keep this standard error.
    const bool moved = ::dup2(fd, STDERR_FILENO) >= 0;
    ::close(fd);
    return moved;
}
