#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <memory>

// Stands between tarn-upload and the stand-in's upload server as a network
// that stalls: control commands and answers pass (each answer announcing a
// data port of the proxy's own in place of the server's), and a data
// connection passes the first `allowance` bytes and then holds the rest, so
// that the transfer stands still part of the way through, for as long as the
// test wants.
class StallingUploadProxy : public QObject {
public:
    StallingUploadProxy(quint16 serverControlPort, qint64 allowance)
        : m_serverControlPort(serverControlPort)
        , m_allowance(allowance)
    {
        m_control.listen(QHostAddress::LocalHost, 0);
        connect(&m_control, &QTcpServer::newConnection, this, &StallingUploadProxy::acceptControl);
    }

    quint16 port() const { return m_control.serverPort(); }
    qint64 dataPassed() const { return m_dataPassed; }

    // Ends the held data connection towards the server after what has
    // passed, as the sender's end of the connection would.
    void endHeldData()
    {
        if (m_heldUpstream)
            m_heldUpstream->disconnectFromHost();
    }

private:
    // Both ends of one connection: what one side sends before the other is
    // connected waits.
    static void relay(QTcpSocket* from, QTcpSocket* to, const std::function<QByteArray(const QByteArray&)>& change)
    {
        auto pending = std::make_shared<QByteArray>();
        const auto pass = [from, to, pending, change] {
            pending->append(from->readAll());
            if (to->state() != QAbstractSocket::ConnectedState)
                return;
            to->write(change ? change(*pending) : *pending);
            pending->clear();
        };
        connect(from, &QTcpSocket::readyRead, to, pass);
        connect(to, &QTcpSocket::connected, from, pass);
        connect(from, &QTcpSocket::disconnected, to, &QTcpSocket::disconnectFromHost);
    }

    void acceptControl()
    {
        while (QTcpSocket* client = m_control.nextPendingConnection()) {
            auto* server = new QTcpSocket(client);
            relay(client, server, {});
            // Answers come whole ("...ENDMSG"); the data port in one is
            // replaced by the proxy's.
            auto answer = std::make_shared<QByteArray>();
            relay(server, client, [this, answer](const QByteArray& bytes) {
                answer->append(bytes);
                QByteArray whole;
                for (qsizetype end = answer->indexOf("ENDMSG"); end >= 0; end = answer->indexOf("ENDMSG")) {
                    whole += withOwnDataPort(answer->left(end + 6));
                    answer->remove(0, end + 6);
                }
                return whole;
            });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            server->connectToHost(QHostAddress::LocalHost, m_serverControlPort);
        }
    }

    QByteArray withOwnDataPort(const QByteArray& answer)
    {
        static const QRegularExpression dataPort(QStringLiteral("DynamicPort - (\\d+)"));
        const QRegularExpressionMatch match = dataPort.match(QString::fromLatin1(answer));
        if (!match.hasMatch())
            return answer;
        auto* listener = new QTcpServer(this);
        listener->listen(QHostAddress::LocalHost, 0);
        const quint16 serverPort = quint16(match.captured(1).toUInt());
        connect(listener, &QTcpServer::newConnection, this,
                [this, listener, serverPort] { acceptData(listener->nextPendingConnection(), serverPort); });
        return QString::fromLatin1(answer)
            .replace(match.capturedStart(1), match.capturedLength(1), QString::number(listener->serverPort()))
            .toLatin1();
    }

    void acceptData(QTcpSocket* client, quint16 serverPort)
    {
        // Read no further ahead than this: what is not read stays in the
        // sender's socket, and the sender stalls.
        client->setReadBufferSize(64 * 1024);
        auto* server = new QTcpSocket(client);
        m_heldUpstream = server;
        m_dataPassed = 0;
        const auto pass = [this, client, server] {
            while (server->state() == QAbstractSocket::ConnectedState && client->bytesAvailable() > 0) {
                const qint64 room = std::min(client->bytesAvailable(), m_allowance - m_dataPassed);
                if (room <= 0)
                    return;
                const QByteArray bytes = client->read(room);
                server->write(bytes);
                m_dataPassed += bytes.size();
            }
        };
        connect(client, &QTcpSocket::readyRead, server, pass);
        connect(server, &QTcpSocket::connected, client, pass);
        connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
        connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::disconnectFromHost);
        connect(server, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        server->connectToHost(QHostAddress::LocalHost, serverPort);
    }

    QTcpServer m_control;
    const quint16 m_serverControlPort;
    const qint64 m_allowance;
    qint64 m_dataPassed = 0;
    QPointer<QTcpSocket> m_heldUpstream;
};
