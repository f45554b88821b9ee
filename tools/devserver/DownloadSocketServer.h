#pragma once

#include "devserver/DescriptorServer.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class DevServerState;
class FaultSwitches;
class Outbox;
class RawConnection;

// The socket download server: a client sends one request line carrying a
// "downloadAsset" file request and receives the delivered file's bytes from
// "fileOffset" on, the end marked by the server closing the connection.
// Lives on the main thread.
class DownloadSocketServer : public QObject {
    Q_OBJECT

public:
    // `lastOffered` names the delivery last offered to an agent token, for a
    // request whose file name the outbox does not know (a URL without a
    // query names its file "download.tmp").
    DownloadSocketServer(DevServerState& state, Outbox& outbox, FaultSwitches& faults,
                         std::function<QString(const QString& token)> lastOffered, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return m_server.serverPort(); }

private:
    friend class DownloadConnection;

    DescriptorServer m_server;
    DevServerState& m_state;
    Outbox& m_outbox;
    FaultSwitches& m_faults;
    std::function<QString(const QString&)> m_lastOffered;
};

// One client of the download server, from its request to the last byte.
class DownloadConnection : public QObject {
    Q_OBJECT

public:
    DownloadConnection(DownloadSocketServer& server, int descriptor);
    ~DownloadConnection() override;

private:
    void readRequest();
    bool startSending(const QByteArray& request);
    void send();
    void finish(bool abortively);

    DownloadSocketServer& m_server;
    QPointer<RawConnection> m_connection;
    QByteArray m_request;
    int m_file = -1;
    off_t m_position = 0;
    off_t m_end = 0;
    qint64 m_sent = 0;
    qint64 m_dropAfter = -1;
    QString m_fileName;
    qint64 m_startOffset = 0;
};
