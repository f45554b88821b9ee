#include "common/Console.h"

#include "common/CommonOptions.h"
#include "common/FileDescriptor.h"
#include "core/StringAdditions.h"

#include <fcntl.h>
#include <unistd.h>

Console::Console(const QString& program, StatusOnError statusOnError)
    : m_program(program)
    , m_statusOnError(statusOnError)
    , m_descriptor(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3))
    , m_resultDescriptor(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3))
    , m_statusLine(m_descriptor)
{
}

Console::~Console()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (m_resultDescriptor >= 0)
        ::close(m_resultDescriptor);
}

void Console::write(const QString& text) const
{
    writeAll(m_descriptor >= 0 ? m_descriptor : STDERR_FILENO, text.toStdString());
}

void Console::error(const QString& message)
{
    if (m_statusOnError == StatusOnError::Keep)
        m_statusLine.keep();
    else
        m_statusLine.wipe();
    // Messages name files and quote the service: one line, whatever they hold.
    write(m_program + QStringLiteral(": ") + escapedControlCharacters(message) + QLatin1Char('\n'));
    if (m_errorListener)
        m_errorListener(message);
}

int Console::usageError(const QString& message, const QString& usage)
{
    error(message);
    write(usage + QStringLiteral("Try '%1 --help'.\n").arg(m_program));
    return CommonOptions::exitUsage;
}

void Console::result(const QString& text)
{
    m_statusLine.keep();
    // Standard output is written without stdio's buffer, so that nothing of
    // a result waits for the end of the run.
    writeAll(m_resultDescriptor >= 0 ? m_resultDescriptor : STDOUT_FILENO, text.toStdString());
}
