#pragma once

#include "core/BackgroundExecution.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

inline QByteArray httpAnswer(const QByteArray& status, const QByteArray& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A service stand-in on 127.0.0.1 with an ephemeral port. It runs on a thread
// of its own, because the synchronous call blocks the main thread while it
// waits. Every complete request is recorded as it came; the answer is written
// as given and the connection closed. `Silent` never answers, `Hang up`
// closes without answering.
class CannedServer {
public:
    enum class Behaviour { Answer, Silent, HangUp };

    // An answer chosen for one request, written after a pause when
    // `delayMilliseconds` is set.
    struct Answer {
        QByteArray data;
        int delayMilliseconds = 0;
    };
    using Responder = std::function<Answer(const QByteArray& request)>;

    explicit CannedServer(
        QByteArray answer = QByteArray(), Behaviour behaviour = Behaviour::Answer,
        std::function<QTcpServer*()> makeServer = [] { return new QTcpServer; })
        : m_answer(std::move(answer))
        , m_behaviour(behaviour)
    {
        m_thread.start();
        RunOnThread(&m_thread, true, [this, makeServer] {
            m_server = makeServer();
            QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, m_server, [this] { accept(); });
            m_server->listen(QHostAddress::LocalHost);
            m_port = m_server->serverPort();
        });
    }

    ~CannedServer()
    {
        RunOnThread(&m_thread, true, [this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
    }

    quint16 port() const { return m_port; }
    QString authority() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    QByteArrayList requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

    // The answer to the requests that come from now on.
    void setAnswer(const QByteArray& answer)
    {
        QMutexLocker lock(&m_mutex);
        m_answer = answer;
    }

    // Answers each request from now on with what `responder` makes of it;
    // called on the server's thread.
    void setResponder(Responder responder)
    {
        QMutexLocker lock(&m_mutex);
        m_responder = std::move(responder);
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (!isComplete(*buffer))
                    return;
                Answer answer;
                Responder responder;
                {
                    QMutexLocker lock(&m_mutex);
                    m_requests << *buffer;
                    answer.data = m_answer;
                    responder = m_responder;
                }
                if (responder)
                    answer = responder(*buffer);
                if (m_behaviour == Behaviour::Silent)
                    return;
                const auto respond = [this, socket, data = answer.data] {
                    if (m_behaviour == Behaviour::Answer)
                        socket->write(data);
                    socket->disconnectFromHost();
                };
                if (answer.delayMilliseconds > 0)
                    QTimer::singleShot(answer.delayMilliseconds, socket, respond);
                else
                    respond();
            });
        }
    }

    static bool isComplete(const QByteArray& data)
    {
        const qsizetype headerEnd = data.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return false;
        qsizetype length = 0;
        for (const QByteArray& line : data.left(headerEnd).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        return data.size() - (headerEnd + 4) >= length;
    }

    QByteArray m_answer;
    Responder m_responder;
    const Behaviour m_behaviour;
    QThread m_thread;
    QTcpServer* m_server = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QByteArrayList m_requests;
};

struct RecordedRequest {
    QByteArray requestLine;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;

    explicit RecordedRequest(const QByteArray& raw)
    {
        const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
        QByteArrayList lines = raw.left(headerEnd).split('\n');
        requestLine = lines.takeFirst().trimmed();
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        body = raw.mid(headerEnd + 4);
    }
};
