#include "devserver/AsperaServer.h"

#include "core/Logging.h"
#include "devserver/DevServerConfig.h"
#include "devserver/DevServerState.h"
#include "devserver/FaultSwitches.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include <csignal>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Held in a socket's buffers before the other side is read from again.
constexpr qint64 relayWindow = 4 * 1024 * 1024;

quint16 freePort(const QHostAddress& address)
{
    QTcpServer probe;
    return probe.listen(address, 0) ? probe.serverPort() : 0;
}

bool waitForPort(const QHostAddress& address, quint16 port, QProcess& process)
{
    for (int attempt = 0; attempt < 200 && process.state() == QProcess::Running; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(address, port);
        if (socket.waitForConnected(100)) {
            socket.abort();
            return true;
        }
        QThread::msleep(25);
    }
    return false;
}

} // namespace

struct AsperaServer::Connection {
    QTcpSocket* client = nullptr;
    QTcpSocket* daemon = nullptr;
    qint64 received = 0;
    qint64 dropAfter = -1;
    bool refused = false;
    bool stalled = false;
    bool dropped = false;
    bool finished = false;
};

AsperaServer::AsperaServer(DevServerState& state, FaultSwitches& faults, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_faults(faults)
    , m_folder(state.path(QStringLiteral("aspera")))
{
    m_relay.accepted = [this](qintptr descriptor) { acceptConnection(descriptor); };
}

AsperaServer::~AsperaServer()
{
    stop();
}

QString AsperaServer::certificatePath() const
{
    return m_folder + QStringLiteral("/cert.pem");
}

bool AsperaServer::writeSecrets(bool refuse)
{
    // Every Aspera user's passphrase opens the one account; a refused login
    // meets a passphrase nobody knows.
    QByteArray text;
    for (const DevServerUser& user : m_state.config().users)
        if (user.useAspera)
            text += "tarnAspera:"
                + (refuse ? QUuid::createUuid().toByteArray(QUuid::WithoutBraces) : user.asperaPassphrase.toUtf8())
                + '\n';
    QFile file(m_folder + QStringLiteral("/rsyncd.secrets"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // rsync refuses a secrets file others may read; so would any reviewer.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return file.write(text) == text.size();
}

bool AsperaServer::writeFiles(QString* error)
{
    QDir().mkpath(m_folder);
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(m_state.path(QStringLiteral("inbox")));
    if (!writeSecrets(false)) {
        *error = QStringLiteral("cannot write the Aspera secrets file");
        return false;
    }
    QFile config(m_folder + QStringLiteral("/rsyncd.conf"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write the Aspera daemon's configuration");
        return false;
    }
    // Uploads only: nothing may be listed or fetched, and nothing leaves the
    // inbox (rsync keeps a daemon's paths inside its module).
    // The daemon writes as the stand-in's own user (run as root, it would
    // become "nobody").
    config.write(QStringLiteral("use chroot = no\n"
                                "numeric ids = yes\n"
                                "uid = %3\n"
                                "gid = %4\n"
                                "[upload]\n"
                                "    path = %1\n"
                                "    read only = false\n"
                                "    write only = true\n"
                                "    list = false\n"
                                "    munge symlinks = yes\n"
                                "    auth users = tarnAspera\n"
                                "    strict modes = true\n"
                                "    secrets file = %2\n")
                     .arg(m_state.path(QStringLiteral("inbox")), m_folder + QStringLiteral("/rsyncd.secrets"))
                     .arg(::getuid())
                     .arg(::getgid())
                     .toUtf8());
    config.close();

    if (!QFile::exists(certificatePath())) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("30"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                       m_folder + QStringLiteral("/key.pem"), QStringLiteral("-out"), certificatePath()});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            *error = QStringLiteral("cannot make the Aspera server's TLS certificate");
            return false;
        }
        QFile::setPermissions(m_folder + QStringLiteral("/key.pem"), QFile::ReadOwner | QFile::WriteOwner);
    }
    return true;
}

bool AsperaServer::startChild(QProcess& process, const QString& program, const QStringList& arguments, QString* error)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    // The children end with the stand-in, however it ends.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start();
    if (!process.waitForStarted(5000)) {
        *error = QStringLiteral("cannot start %1").arg(program);
        return false;
    }
    return true;
}

bool AsperaServer::start(const QHostAddress& address, QString* error)
{
    const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    m_rsync = rsync;
    const QString stunnel = QStandardPaths::findExecutable(QStringLiteral("stunnel"));
    if (rsync.isEmpty() || stunnel.isEmpty()) {
        *error = QStringLiteral("rsync and stunnel are needed for the Aspera server");
        return false;
    }
    if (!writeFiles(error))
        return false;

    const QHostAddress loopback(QHostAddress::LocalHost);
    m_daemonPort = freePort(loopback);
    if (!startChild(m_daemon, rsync,
                    {QStringLiteral("--daemon"), QStringLiteral("--no-detach"), QStringLiteral("--address=127.0.0.1"),
                     QStringLiteral("--port=%1").arg(m_daemonPort),
                     QStringLiteral("--config=%1").arg(m_folder + QStringLiteral("/rsyncd.conf"))},
                    error)
        || !waitForPort(loopback, m_daemonPort, m_daemon)) {
        *error = QStringLiteral("the Aspera daemon did not start");
        stop();
        return false;
    }
    if (!m_relay.listen(loopback, 0)) {
        *error = QStringLiteral("the Aspera relay cannot listen");
        stop();
        return false;
    }
    const quint16 tlsPort = freePort(address);
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    QFile config(m_folder + QStringLiteral("/stunnel.conf"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write the Aspera TLS configuration");
        stop();
        return false;
    }
    config.write(QStringLiteral("foreground = yes\npid =\ndebug = 3\n[aspera]\naccept = %1:%2\nconnect = "
                                "127.0.0.1:%3\ncert = %4\nkey = %5\n")
                     .arg(host)
                     .arg(tlsPort)
                     .arg(m_relay.serverPort())
                     .arg(certificatePath(), m_folder + QStringLiteral("/key.pem"))
                     .toUtf8());
    config.close();
    if (!startChild(m_stunnel, stunnel, {config.fileName()}, error) || !waitForPort(address, tlsPort, m_stunnel)) {
        *error = QStringLiteral("the Aspera TLS server did not start");
        stop();
        return false;
    }
    m_tlsPort = tlsPort;
    return true;
}

void AsperaServer::stop()
{
    m_tlsPort = 0;
    m_relay.close();
    // Copied: each one's end takes it off the list.
    const std::list<QProcess*> handedOver = m_handedOver;
    for (QProcess* process : handedOver) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    for (QProcess* process : {&m_stunnel, &m_daemon}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }
}

void AsperaServer::acceptConnection(qintptr descriptor)
{
    const qint64 dropAfter = m_faults.takeAsperaDrop();
    const bool stalled = m_faults.takeAsperaStall();
    const bool refused = m_faults.takeAsperaRefuseLogin();
    if (dropAfter < 0 && !stalled && !refused)
        handOver(int(descriptor));
    else
        relayConnection(descriptor, dropAfter, stalled, refused);
}

void AsperaServer::handOver(int descriptor)
{
    // The daemon writes the protocol's short messages one by one; held back
    // for the peer's delayed acknowledgement, each would wait 40 ms.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    auto* process = new QProcess(this);
    process->setProgram(m_rsync);
    // A daemon whose standard input is a socket serves that one connection.
    process->setArguments(
        {QStringLiteral("--daemon"), QStringLiteral("--config=%1").arg(m_folder + QStringLiteral("/rsyncd.conf"))});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setChildProcessModifier([descriptor] {
        ::dup2(descriptor, STDIN_FILENO);
        ::dup2(descriptor, STDOUT_FILENO);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    m_handedOver.push_back(process);
    // The stand-in keeps its own descriptor until the daemon ends, to read
    // what the connection carried; closing it then ends the connection.
    const auto ended = [this, process, descriptor] {
        tcp_info info{};
        socklen_t length = sizeof info;
        const qint64 received = ::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) == 0
            ? qint64(info.tcpi_bytes_received)
            : 0;
        ::close(descriptor);
        m_handedOver.remove(process);
        m_state.record(QStringLiteral("aspera-transfers"),
                       QJsonObject{{QStringLiteral("bytesReceived"), received},
                                   {QStringLiteral("dropped"), false},
                                   {QStringLiteral("refused"), false},
                                   {QStringLiteral("stalled"), false}});
        process->deleteLater();
    };
    connect(process, &QProcess::finished, this, ended);
    connect(process, &QProcess::errorOccurred, this, [process, ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            tarnLog("The Aspera daemon for a connection did not start: %s", qUtf8Printable(process->errorString()));
            ended();
        }
    });
    process->start();
}

void AsperaServer::relayConnection(qintptr descriptor, qint64 dropAfter, bool stalled, bool refused)
{
    auto* client = new QTcpSocket(this);
    if (!client->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete client;
        return;
    }
    auto* connection = new Connection;
    connection->client = client;
    connection->daemon = new QTcpSocket(this);
    connection->dropAfter = dropAfter;
    connection->stalled = stalled;
    if (refused) {
        connection->refused = true;
        if (m_refusing++ == 0)
            writeSecrets(true);
    }
    client->setReadBufferSize(relayWindow);
    connection->daemon->setReadBufferSize(relayWindow);
    connect(client, &QTcpSocket::readyRead, this,
            [this, connection] { pump(connection, connection->client, connection->daemon, true); });
    connect(connection->daemon, &QTcpSocket::readyRead, this,
            [this, connection] { pump(connection, connection->daemon, connection->client, false); });
    connect(connection->daemon, &QTcpSocket::bytesWritten, this,
            [this, connection] { pump(connection, connection->client, connection->daemon, true); });
    connect(client, &QTcpSocket::bytesWritten, this,
            [this, connection] { pump(connection, connection->daemon, connection->client, false); });
    connect(connection->daemon, &QTcpSocket::connected, this,
            [this, connection] { pump(connection, connection->client, connection->daemon, true); });
    for (QTcpSocket* socket : {client, connection->daemon})
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] { finish(connection); });
    connect(connection->daemon, &QTcpSocket::errorOccurred, this, [this, connection] { finish(connection); });
    connection->daemon->connectToHost(QHostAddress::LocalHost, m_daemonPort);
}

void AsperaServer::pump(Connection* connection, QTcpSocket* from, QTcpSocket* to, bool fromClient)
{
    if (connection->finished || connection->stalled || to->state() != QAbstractSocket::ConnectedState)
        return;
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < relayWindow) {
        qint64 limit = from->bytesAvailable();
        if (fromClient && connection->dropAfter >= 0)
            limit = std::min(limit, connection->dropAfter - connection->received);
        if (limit <= 0) {
            // The drop: both connections reset, as a broken network would.
            connection->dropped = true;
            finish(connection);
            return;
        }
        const QByteArray data = from->read(std::min<qint64>(limit, 1024 * 1024));
        if (fromClient)
            connection->received += data.size();
        to->write(data);
    }
}

void AsperaServer::finish(Connection* connection)
{
    if (connection->finished)
        return;
    // What either side sent last still reaches the other before it hears of
    // the end (the daemon's refusal of a login, for one).
    if (!connection->dropped) {
        pump(connection, connection->client, connection->daemon, true);
        pump(connection, connection->daemon, connection->client, false);
    }
    connection->finished = true;
    if (connection->refused && --m_refusing == 0)
        writeSecrets(false);
    m_state.record(QStringLiteral("aspera-transfers"),
                   QJsonObject{{QStringLiteral("bytesReceived"), connection->received},
                               {QStringLiteral("dropped"), connection->dropped},
                               {QStringLiteral("refused"), connection->refused},
                               {QStringLiteral("stalled"), connection->stalled}});
    for (QTcpSocket* socket : {connection->client, connection->daemon}) {
        socket->disconnect(this);
        if (connection->dropped && socket == connection->client) {
            // The client's connection is reset, as a broken network would; the
            // daemon still gets the N bytes that came before, and then the end.
            socket->abort();
            socket->deleteLater();
        } else if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        } else {
            // Gone once what it holds is written.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
        }
    }
    delete connection;
}
