#pragma once

#include <QHostAddress>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTcpServer>

class DevServerState;
class FaultSwitches;
class QTcpSocket;

// The receiving side of Aspera uploads: an rsync daemon with one module,
// "upload", rooted in the inbox (so "U/T/T.ext" lands beside the socket
// uploads), reached through stunnel, which speaks TLS on the port the
// configuration reply names. The daemon's user is "tarnAspera"; its secrets
// file (mode 0600) and the TLS certificate live in the state folder's
// "aspera/". Between stunnel and the daemon a relay of ours carries each
// connection, so that the fault switches can refuse a login, drop a transfer
// after some bytes or stall it; each connection is journalled in
// "aspera-transfers" with the bytes it carried.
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
    bool writeFiles(QString* error);
    bool writeSecrets(bool refuse);
    bool startChild(QProcess& process, const QString& program, const QStringList& arguments, QString* error);
    void relayConnection();
    void pump(Connection* connection, QTcpSocket* from, QTcpSocket* to, bool fromClient);
    void finish(Connection* connection);

    DevServerState& m_state;
    FaultSwitches& m_faults;
    QString m_folder;
    QProcess m_daemon;
    QProcess m_stunnel;
    QTcpServer m_relay;
    quint16 m_daemonPort = 0;
    quint16 m_tlsPort = 0;
    int m_refusing = 0;
};
