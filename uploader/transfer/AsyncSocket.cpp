#include "transfer/AsyncSocket.h"

AsyncSocket::AsyncSocket(QObject* parent)
    : QObject(parent)
{
    m_writeTimer.setSingleShot(true);
    m_readTimer.setSingleShot(true);
    connect(&m_writeTimer, &QTimer::timeout, this, [this] { fail(QStringLiteral("The write timed out")); });
    connect(&m_readTimer, &QTimer::timeout, this, [this] { fail(QStringLiteral("The read timed out")); });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_wasConnected = true;
        emit connected();
    });
    connect(&m_socket, &QTcpSocket::bytesWritten, this, &AsyncSocket::onBytesWritten);
    connect(&m_socket, &QTcpSocket::readyRead, this, &AsyncSocket::deliverReads);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (!m_endingLocally && m_error.isEmpty())
            m_error = m_socket.errorString();
    });
    connect(&m_socket, &QTcpSocket::disconnected, this, &AsyncSocket::scheduleFinish);
    // A connection attempt that fails never reaches "disconnected".
    connect(&m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            scheduleFinish();
    });
}

bool AsyncSocket::connectToHost(const QString& host, quint16 port)
{
    // A refusal changes nothing and emits nothing, so the caller has to act on the false itself.
    if (m_socket.state() != QAbstractSocket::UnconnectedState || host.isEmpty() || port == 0)
        return false;
    // An end report still waiting in the event loop carries the old number and is dropped, so it
    // cannot end the new connection.
    ++m_generation;
    m_writes.clear();
    m_reads.clear();
    m_queued = m_written = 0;
    m_endingLocally = m_disconnectAfterWriting = m_announced = m_wasConnected = m_finishScheduled = false;
    m_error.clear();
    m_socket.connectToHost(host, port);
    return true;
}

bool AsyncSocket::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void AsyncSocket::writeData(const QByteArray& data, int timeoutMilliseconds, long tag)
{
    if (m_endingLocally || m_announced)
        return;
    // Each entry notes the running total at which it is complete: writes of 100 and 50 bytes end
    // at 100 and 150, so 120 bytes sent complete only the first.
    m_queued += data.size();
    m_writes.push_back({m_queued, timeoutMilliseconds, tag});
    // Qt keeps what it cannot send yet; a write made while connecting goes
    // out once the connection is up.
    m_socket.write(data);
    if (m_writes.size() == 1)
        restartWriteTimer();
    // Qt reports no bytes for an empty write, so its completion is checked here; it is reported at
    // once when no earlier write is waiting.
    if (data.isEmpty())
        onBytesWritten(0);
}

void AsyncSocket::readData(int timeoutMilliseconds, long tag)
{
    m_reads.push_back({timeoutMilliseconds, tag});
    if (m_reads.size() == 1)
        m_readTimer.start(timeoutMilliseconds);
    // Bytes already buffered may bring no further readyRead, so delivery is asked for here; being
    // queued, it never calls the reader back from inside readData().
    if (m_socket.bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &AsyncSocket::deliverReads, Qt::QueuedConnection);
}

void AsyncSocket::cancelReads()
{
    m_reads.clear();
    m_readTimer.stop();
}

void AsyncSocket::restartWriteTimer()
{
    if (m_writes.empty())
        m_writeTimer.stop();
    else
        m_writeTimer.start(m_writes.front().timeout);
}

void AsyncSocket::onBytesWritten(qint64 bytes)
{
    m_written += bytes;
    while (!m_writes.empty() && m_writes.front().end <= m_written) {
        const long tag = m_writes.front().tag;
        m_writes.pop_front();
        restartWriteTimer();
        emit didWriteData(tag);
    }
    if (m_disconnectAfterWriting && m_writes.empty() && m_socket.bytesToWrite() == 0)
        disconnect();
}

void AsyncSocket::deliverReads()
{
    while (!m_reads.empty() && m_socket.bytesAvailable() > 0) {
        const PendingRead read = m_reads.front();
        // One read takes everything available, and the next waiting read gets its full time-out
        // from now.
        m_reads.pop_front();
        if (m_reads.empty())
            m_readTimer.stop();
        else
            m_readTimer.start(m_reads.front().timeout);
        emit didReadData(m_socket.readAll(), read.tag);
    }
}

void AsyncSocket::disconnect()
{
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return;
    // Set before abort(), whose signals can arrive during the call: it keeps their error text out
    // and makes finish() report an empty error.
    m_endingLocally = true;
    m_writeTimer.stop();
    m_readTimer.stop();
    m_socket.abort();
    scheduleFinish();
}

void AsyncSocket::disconnectAfterWriting()
{
    m_disconnectAfterWriting = true;
    if (m_writes.empty() && m_socket.bytesToWrite() == 0)
        disconnect();
}

void AsyncSocket::fail(const QString& error)
{
    // The first error is kept, so what abort() brings cannot replace the real cause.
    if (m_error.isEmpty())
        m_error = error;
    m_writeTimer.stop();
    m_readTimer.stop();
    m_socket.abort();
    scheduleFinish();
}

void AsyncSocket::scheduleFinish()
{
    // The end is reported from the event loop, never from inside the call
    // that caused it, so that a handler may start the next connection at
    // once; the report belongs to the connection it ended.
    if (m_finishScheduled || m_announced)
        return;
    m_finishScheduled = true;
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation == m_generation)
            finish();
    });
}

void AsyncSocket::finish()
{
    if (m_announced)
        return;
    m_announced = true;
    m_writeTimer.stop();
    m_readTimer.stop();
    // Bytes that came with the hang-up are still delivered to a waiting read.
    deliverReads();
    QString error;
    if (!m_endingLocally)
        error = m_error.isEmpty() ? QStringLiteral("The connection was closed by the server") : m_error;
    emit willDisconnectWithError(error);
    // Both queues are emptied before the last signal, whose handler may already start the next
    // connection and fill them again.
    m_writes.clear();
    m_reads.clear();
    emit disconnected();
}
