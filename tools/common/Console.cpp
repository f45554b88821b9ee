#include "common/Console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

void writeAll(int descriptor, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(descriptor, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += written;
    }
}

} // namespace

Console::Console(const QString& program, StatusOnError statusOnError)
    : m_program(program)
    , m_statusOnError(statusOnError)
    , m_descriptor(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3))
    , m_resultDescriptor(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3))
    , m_isTerminal(m_descriptor >= 0 && ::isatty(m_descriptor) == 1)
{
}

Console::~Console()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (m_resultDescriptor >= 0)
        ::close(m_resultDescriptor);
}

int Console::columns() const
{
    winsize size{};
    if (m_isTerminal && ::ioctl(m_descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void Console::write(const QString& text) const
{
    writeAll(m_descriptor >= 0 ? m_descriptor : STDERR_FILENO, text.toUtf8());
}

void Console::error(const QString& message)
{
    QString text = m_program + QStringLiteral(": ") + message + QLatin1Char('\n');
    if (m_statusOnError == StatusOnError::Keep) {
        keepStatus();
    } else if (m_statusShown) {
        text.prepend(QStringLiteral("\r\x1b[K"));
        m_statusShown = false;
    }
    write(text);
}

void Console::result(const QString& text)
{
    keepStatus();
    // Standard output is written without stdio's buffer, so that nothing of
    // a result waits for the end of the run.
    writeAll(m_resultDescriptor >= 0 ? m_resultDescriptor : STDOUT_FILENO, text.toUtf8());
}

void Console::showStatus(const QString& text)
{
    if (!m_isTerminal)
        return;
    // The line is cut to the terminal's width: a wrapped line could not be
    // drawn over by the next update.
    const QString line = text.left(std::max(columns() - 1, 1));
    write(QStringLiteral("\r") + line + QStringLiteral("\x1b[K"));
    m_statusShown = true;
}

void Console::keepStatus()
{
    if (!m_statusShown)
        return;
    write(QStringLiteral("\n"));
    m_statusShown = false;
}
