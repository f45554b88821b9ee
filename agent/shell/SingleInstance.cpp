#include "shell/SingleInstance.h"

#include "core/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

const QString lockName = QStringLiteral("com.fenwhist.tarnapp.lock");
const QString socketName = QStringLiteral("com.fenwhist.tarnapp.socket");
const QByteArray showRequest = QByteArrayLiteral("show\n");

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().contains(showRequest))
                    emit activationRequested();
                peer->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/fenwhist");
}

bool SingleInstance::claim()
{
    // The folder must exist first, since the lock file cannot be created in a missing one.
    QDir().mkpath(m_folder);
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(lockName));
    // A lock left by an agent that died is taken over.
    m_lock->setStaleLockTime(0);
    const QString socketPath = QDir(m_folder).filePath(socketName);
    if (!m_lock->tryLock(0)) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(2000)) {
            socket.write(showRequest);
            socket.waitForBytesWritten(2000);
            socket.waitForDisconnected(2000);
        }
        tarnLogLine(QStringLiteral("Tarn App is already running for this user; it was asked to show itself"));
        return false;
    }
    // A process that died leaves its socket file behind, and listen() would fail on it. Removing
    // it is right only with the lock held, or a running agent would lose its socket.
    QLocalServer::removeServer(socketPath);
    // A failed listen does not undo the claim: this process still runs as the only agent.
    if (!m_server.listen(socketPath))
        tarnLog("A second start cannot reach this agent: %s", qUtf8Printable(m_server.errorString()));
    return true;
}
