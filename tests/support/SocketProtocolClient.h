#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A small client of the socket upload protocol, written from its rules
// alone, to try a server with: it keeps one control connection for the
// asset's session, sends the data on the port the server assigns, and when a
// connection breaks it waits until both connections are closed before it
// connects again and resumes at the offset the server answers. Blocking, on
// plain descriptors; every wait gives up after `patienceSeconds`.
class SocketProtocolClient {
public:
    struct Asset {
        QByteArray agentToken;
        QByteArray uploadGuid;
        QByteArray assetGuid;
        QByteArray extension; // ".wav"
    };
    struct Result {
        bool committed = false;
        int sessions = 0; // control connections made
        QList<qint64> offsets; // the server's offset in each session
        QString failure; // why it gave up
    };

    SocketProtocolClient(const QString& host, quint16 controlPort, int patienceSeconds = 10)
        : m_host(host)
        , m_controlPort(controlPort)
        , m_patience(patienceSeconds)
    {
    }

    // Uploads `data` as `asset`, through at most `attempts` sessions.
    Result upload(const Asset& asset, const QByteArray& data, int attempts = 6)
    {
        Result result;
        qint64 sent = 0;
        while (result.sessions < attempts) {
            ++result.sessions;
            Connection control(connectTo(m_controlPort));
            if (control.descriptor < 0) {
                result.failure = QStringLiteral("the control port does not answer");
                return result;
            }
            const QByteArray reply = command(control, uploadAsset(asset, sent, data.size()));
            if (!reply.contains("ACK: Success")) {
                result.failure = QStringLiteral("upload refused: ") + QString::fromLatin1(reply);
                return result;
            }
            const qint64 offset = field(reply, "FileOffset").toLongLong();
            result.offsets.append(offset);
            if (offset > 0)
                sent = offset;
            Connection channel(connectTo(quint16(field(reply, "DynamicPort").toUInt())));
            bool broken = channel.descriptor < 0;
            for (qint64 at = sent; !broken && at < data.size(); at += chunk) {
                broken = !send(channel, data.mid(at, chunk));
                if (!broken)
                    sent = std::min<qint64>(at + chunk, data.size());
            }
            broken = broken || !send(channel, "ENDMSG");
            const QByteArray acknowledgement = broken ? QByteArray() : receive(channel, "ENDMSG");
            if (broken || !acknowledgement.contains("ACK: Success")) {
                // A broken connection: the client reconnects once both are
                // closed, and not before.
                channel.close();
                if (!waitForClose(control)) {
                    result.failure = QStringLiteral("the control connection stayed open after the data "
                                                    "connection broke");
                    return result;
                }
                continue;
            }
            channel.close();
            const QByteArray verified = command(control, shortCommand("fileVerification", asset));
            if (!verified.contains("ACK: Success")) {
                result.failure = QStringLiteral("verification refused: ") + QString::fromLatin1(verified);
                return result;
            }
            const QByteArray committed = command(control, commitAsset(asset));
            result.committed = committed.contains("ACK: Success");
            if (!result.committed)
                result.failure = QStringLiteral("commit refused: ") + QString::fromLatin1(committed);
            return result;
        }
        result.failure = QStringLiteral("too many broken sessions");
        return result;
    }

private:
    static constexpr qint64 chunk = 65536;

    struct Connection {
        explicit Connection(int d)
            : descriptor(d)
        {
        }
        ~Connection() { close(); }
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        void close()
        {
            if (descriptor >= 0)
                ::close(descriptor);
            descriptor = -1;
        }
        int descriptor;
    };

    int connectTo(quint16 port) const
    {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval wait{m_patience, 0};
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, m_host.toLatin1().constData(), &address.sin_addr);
        if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(descriptor);
            return -1;
        }
        return descriptor;
    }

    static bool send(const Connection& connection, const QByteArray& data)
    {
        for (qsizetype done = 0; done < data.size();) {
            const ssize_t count
                = ::send(connection.descriptor, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
            if (count <= 0)
                return false;
            done += count;
        }
        return true;
    }

    static QByteArray receive(const Connection& connection, const QByteArray& end)
    {
        QByteArray data;
        char buffer[4096];
        while (!data.contains(end)) {
            const ssize_t count = ::recv(connection.descriptor, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            data.append(buffer, count);
        }
        return data;
    }

    // Whether the peer closes the connection (in order or by a reset)
    // within the patience.
    bool waitForClose(const Connection& connection) const
    {
        pollfd watched{connection.descriptor, POLLIN, 0};
        if (::poll(&watched, 1, m_patience * 1000) <= 0)
            return false;
        char byte = 0;
        return ::recv(connection.descriptor, &byte, 1, MSG_DONTWAIT) <= 0;
    }

    QByteArray frame(const QByteArray& xml) const
    {
        QByteArray text = "POST http://" + m_host.toLatin1() + ':' + QByteArray::number(m_controlPort) + '/' + xml
            + " HTTP/1.0ENDMSG";
        text.append(QByteArray((2048 - text.size() % 2048) % 2048, '\0'));
        return text;
    }

    QByteArray command(const Connection& control, const QByteArray& xml) const
    {
        return send(control, frame(xml)) ? receive(control, "ENDMSG") : QByteArray();
    }

    static QByteArray element(const char* name, const QByteArray& value)
    {
        return '<' + QByteArray(name) + '>' + value + "</" + QByteArray(name) + '>';
    }

    static QByteArray identity(const Asset& asset)
    {
        return element("agentToken", asset.agentToken) + element("managerVersion", "1.0.0")
            + element("managerType", "1") + element("uploadGUID", asset.uploadGuid)
            + element("assetGUID", asset.assetGuid);
    }

    static QByteArray uploadAsset(const Asset& asset, qint64 offset, qint64 size)
    {
        return element("uploadAsset",
                       identity(asset) + element("fileOffset", QByteArray::number(offset))
                           + element("extension", asset.extension) + element("fileSize", QByteArray::number(size))
                           + element("dataSize", QByteArray::number(chunk)));
    }

    static QByteArray shortCommand(const char* name, const Asset& asset)
    {
        return element(name, identity(asset) + element("extension", asset.extension));
    }

    static QByteArray commitAsset(const Asset& asset)
    {
        return element("commitAsset",
                       element("uploadGUID", asset.uploadGuid) + element("assetGUID", asset.assetGuid)
                           + element("extension", asset.extension)
                           + element("managerContact",
                                     element("agentToken", asset.agentToken) + element("schemaVersion", "1")
                                         + element("managerVersion", "1.0.0") + element("managerType", "1")
                                         + element("contactID", "1001") + element("contactListID", "2001"))
                           + "<asset><title>T</title></asset>");
    }

    static QByteArray field(const QByteArray& reply, const char* label)
    {
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(" - ([0-9]*)"));
        return pattern.match(QString::fromLatin1(reply)).captured(1).toLatin1();
    }

    QString m_host;
    quint16 m_controlPort;
    int m_patience;
};
