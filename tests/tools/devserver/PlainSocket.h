#pragma once

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A blocking TCP client on plain descriptors, so that a test can tell a
// connection the server reset (a broken transfer) from one it closed in
// order (the end of a file). Every wait gives up after ten seconds.
class PlainSocket {
public:
    PlainSocket(const QString& host, quint16 port)
    {
        m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval wait{10, 0};
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
        m_connected = ::connect(m_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~PlainSocket() { close(); }
    PlainSocket(const PlainSocket&) = delete;
    PlainSocket& operator=(const PlainSocket&) = delete;

    bool isConnected() const { return m_connected; }

    // False when the server broke the connection before all was sent.
    bool send(const QByteArray& data)
    {
        for (qsizetype done = 0; done < data.size();) {
            const ssize_t count
                = ::send(m_descriptor, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            done += count;
        }
        return true;
    }

    // Reads until `end` has arrived (when given) or the server closes.
    QByteArray receive(const QByteArray& end = QByteArray())
    {
        QByteArray data;
        char buffer[65536];
        while (end.isEmpty() || !data.contains(end)) {
            const ssize_t count = ::recv(m_descriptor, buffer, sizeof buffer, 0);
            if (count < 0) {
                m_reset = errno == ECONNRESET;
                m_timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
                break;
            }
            if (count == 0) {
                m_closed = true;
                break;
            }
            data.append(buffer, count);
        }
        return data;
    }

    // How the last receive ended.
    bool wasReset() const { return m_reset; }
    bool wasClosed() const { return m_closed; }
    bool timedOut() const { return m_timedOut; }

    void shutdownSending() { ::shutdown(m_descriptor, SHUT_WR); }
    void close()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
    }

private:
    int m_descriptor = -1;
    bool m_connected = false;
    bool m_reset = false;
    bool m_closed = false;
    bool m_timedOut = false;
};
