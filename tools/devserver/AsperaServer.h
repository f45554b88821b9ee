#pragma once

#include <QHostAddress>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <list>

class DevServerState;
class FaultSwitches;
class QTcpSocket;

// The receiving side of Aspera uploads: an rsync daemon with one module,
// "upload", rooted in the inbox (so "U/T/T.ext" lands beside the socket
// uploads), reached through stunnel, which speaks TLS on the port the
// configuration reply names. The daemon's user is "tarnAspera"; its secrets
// file (mode 0600) and the TLS certificate live in the state folder's
// "aspera/". stunnel hands each connection to the stand-in, which looks at the
// fault switches once: a connection none of them touches is given to an rsync
// daemon of its own (the socket is its standard input and output, as inetd
// would), so that its bytes cross no copy of ours; one that a switch refuses,
// drops after some bytes or stalls is carried by a relay of ours to the
// listening daemon. Each connection is journalled in "aspera-transfers" with
// the bytes it carried (for a handed-over one, what its socket received).
//
// Needs rsync, stunnel and openssl; without them it does not start, and the
// configuration reply names the configured host. Main thread.
class AsperaServer : public QObject {
    Q_OBJECT

public:
    AsperaServer(DevServerState& state, FaultSwitches& faults, QObject* parent = nullptr);
    ~AsperaServer() override;

    // Starts the daemon, the relay and stunnel on `address`; false with
    // `error` set when it cannot.
    bool start(const QHostAddress& address, QString* error);
    void stop();
    // The TLS port, 0 when not running.
    quint16 port() const { return m_tlsPort; }
    QString certificatePath() const;

private:
    struct Connection;
    // Gives each accepted socket's descriptor to the server before Qt reads
    // anything from it.
    class Listener : public QTcpServer {
    public:
        std::function<void(qintptr)> accepted;

    protected:
        void incomingConnection(qintptr descriptor) override { accepted(descriptor); }
    };
    bool writeFiles(QString* error);
    bool writeSecrets(bool refuse);
    bool startChild(QProcess& process, const QString& program, const QStringList& arguments, QString* error);
    void acceptConnection(qintptr descriptor);
    void handOver(int descriptor);
    void relayConnection(qintptr descriptor, qint64 dropAfter, bool stalled, bool refused);
    void pump(Connection* connection, QTcpSocket* from, QTcpSocket* to, bool fromClient);
    void finish(Connection* connection);

    DevServerState& m_state;
    FaultSwitches& m_faults;
    QString m_folder;
    QProcess m_daemon;
    QProcess m_stunnel;
    Listener m_relay;
    QString m_rsync;
    std::list<QProcess*> m_handedOver;
    quint16 m_daemonPort = 0;
    quint16 m_tlsPort = 0;
    int m_refusing = 0;
};
