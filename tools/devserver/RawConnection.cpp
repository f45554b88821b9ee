#include "devserver/RawConnection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

RawConnection::RawConnection(int descriptor, int idleTimeoutMilliseconds, QObject* parent)
    : QObject(parent)
    , m_descriptor(descriptor)
    , m_reader(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read))
    , m_writer(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Write))
{
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    // A socket with room to send counts as writable at once, so this notifier stays off until an
    // owner asks for it.
    m_writer->setEnabled(false);
    connect(m_reader.get(), &QSocketNotifier::activated, this, &RawConnection::readable);
    connect(m_writer.get(), &QSocketNotifier::activated, this, &RawConnection::writable);
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleTimeoutMilliseconds);
    connect(&m_idle, &QTimer::timeout, this, [this] { close(true); });
    m_idle.start();
}

RawConnection::~RawConnection()
{
    m_reader->setEnabled(false);
    m_writer->setEnabled(false);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

void RawConnection::setReadEnabled(bool enabled)
{
    if (m_descriptor >= 0)
        m_reader->setEnabled(enabled);
}

void RawConnection::setWriteEnabled(bool enabled)
{
    if (m_descriptor >= 0)
        m_writer->setEnabled(enabled);
}

void RawConnection::touch()
{
    m_idle.start();
}

void RawConnection::close(bool abortively)
{
    if (m_descriptor < 0)
        return;
    // The notifiers may be emitting right now: they are disabled here and
    // deleted with the connection.
    m_reader->setEnabled(false);
    m_writer->setEnabled(false);
    m_idle.stop();
    if (abortively) {
        // Lingering for zero seconds makes close() drop unsent data and send a reset.
        const linger reset{1, 0};
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    } else {
        ::shutdown(m_descriptor, SHUT_WR);
    }
    ::close(m_descriptor);
    // The system may give the old number to another file, so the destructor and the setters must
    // not use it again.
    m_descriptor = -1;
    deleteLater();
}
