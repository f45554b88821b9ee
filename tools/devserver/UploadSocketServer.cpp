#include "devserver/UploadSocketServer.h"

#include "core/DLMD5HashUtilities.h"
#include "core/Logging.h"
#include "devserver/DevServerState.h"
#include "devserver/FaultSwitches.h"
#include "devserver/RawConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

constexpr qsizetype frameSize = 2048;
// A command longer than one frame goes on in the next frames; none may grow
// past this.
constexpr qsizetype longestCommand = 64 * 1024;
// Fifteen minutes. The data connections use it too, not just the control connections.
constexpr int controlIdleMilliseconds = 900 * 1000;
constexpr int dataPortWaitMilliseconds = 60 * 1000;
// Counted over the server's UploadDataPort children, so a port that has finished keeps its place
// until the event loop has deleted it.
constexpr int mostDataPorts = 64;

// `fields` brings its own leading comma: ", MD5 - 0a1b" gives "ACK: Success, MD5 - 0a1bENDMSG".
QByteArray success(const QByteArray& fields = QByteArray())
{
    return "ACK: Success" + fields + "ENDMSG";
}

QByteArray failure(int code)
{
    return "ACK: ERROR, Code - " + QByteArray::number(code) + "ENDMSG";
}

// A missing child reads as an empty string, so callers need no separate test for absent fields.
QString text(const pugi::xml_node& node, const char* name)
{
    return QString::fromUtf8(node.child(name).text().as_string());
}

// ".mov" passes, while "mov", "." and ".tar.gz" are turned down. The accepted text goes straight
// into file names.
bool isExtension(const QString& extension)
{
    static const QRegularExpression shape(QStringLiteral("^\\.[A-Za-z0-9]{1,16}$"));
    return shape.match(extension).hasMatch();
}

QString xmlText(const pugi::xml_node& node, const char* indent, unsigned flags)
{
    std::ostringstream stream;
    node.print(stream, indent, flags);
    return QString::fromStdString(stream.str());
}

} // namespace

UploadSocketServer::UploadSocketServer(DevServerState& state, FaultSwitches& faults, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_faults(faults)
{
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &UploadSocketServer::accept);
}

bool UploadSocketServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    // Kept because each data port is opened later on the same address.
    m_address = address;
    if (m_server.listen(address, port))
        return true;
    *error = QStringLiteral("the upload control port cannot listen: %1").arg(m_server.errorString());
    return false;
}

void UploadSocketServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->start(controlIdleMilliseconds);
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        auto pending = std::make_shared<QByteArray>();
        auto command = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, idle, pending, command] {
            idle->start();
            pending->append(socket->readAll());
            while (pending->size() >= frameSize && socket->state() == QAbstractSocket::ConnectedState) {
                const QByteArray frame = pending->left(frameSize);
                pending->remove(0, frameSize);
                const qsizetype end = frame.indexOf('\0');
                command->append(end < 0 ? frame : frame.left(end));
                if (end < 0 && !command->endsWith("ENDMSG")) {
                    if (command->size() > longestCommand) {
                        socket->write(failure(UnknownError));
                        socket->disconnectFromHost();
                    }
                    continue;
                }
                const QByteArray complete = *command;
                command->clear();
                m_commandSocket = socket;
                handleCommand(complete, [guarded = QPointer<QTcpSocket>(socket)](const QByteArray& answer) {
                    if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                        guarded->write(answer);
                });
                m_commandSocket = nullptr;
            }
        });
    }
}

// The name holds the asset but not the upload, so a later upload of the same asset finds and
// resumes the same file. Both arguments are joined into a path as they stand and must have passed
// the checks in handleCommand().
QString UploadSocketServer::partialPath(const QString& assetGuid, const QString& extension) const
{
    return m_state.path(QStringLiteral("partial/") + assetGuid + extension);
}

void UploadSocketServer::handleCommand(const QByteArray& text, std::function<void(const QByteArray&)> answer)
{
    // "POST <scheme>://<host>:<port>/<command XML> HTTP/1.0ENDMSG"
    const qsizetype start = text.indexOf('<');
    const qsizetype end = text.lastIndexOf(" HTTP/1.0ENDMSG");
    pugi::xml_document document;
    if (!text.startsWith("POST ") || start < 0 || end < start
        || !document.load_buffer(text.constData() + start, size_t(end - start))) {
        answer(failure(UnknownError));
        return;
    }
    const pugi::xml_node command = document.document_element();
    const QString name = QString::fromUtf8(command.name());
    static const QStringList commands
        = {QStringLiteral("uploadAsset"), QStringLiteral("fileVerification"), QStringLiteral("cancelUpload"),
           QStringLiteral("cleanUpload"), QStringLiteral("commitAsset")};
    if (!commands.contains(name)) {
        answer(failure(UnknownCommand));
        return;
    }
    if (const int code = m_faults.takeUploadError(name)) {
        answer(failure(code));
        return;
    }
    const bool commit = name == QLatin1String("commitAsset");
    const DevServerUser* user = nullptr;
    const QString token = ::text(commit ? command.child("managerContact") : command, "agentToken");
    // The session may end at a command as at a web-service call.
    if (m_state.tokenState(token) == DevServerState::TokenState::Valid && m_faults.takeExpireToken(name))
        m_state.expireToken(token);
    if (m_state.tokenState(token, &user) != DevServerState::TokenState::Valid) {
        answer(failure(InvalidToken));
        return;
    }
    if (!user->canUpload) {
        answer(failure(NoPermission));
        return;
    }
    const QString uploadGuid = ::text(command, "uploadGUID");
    const QString assetGuid = ::text(command, "assetGUID");
    const QString extension = ::text(command, "extension");
    if (!DevServerState::isSafeComponent(uploadGuid)) {
        answer(failure(MissingUploadGuid));
        return;
    }
    if (!DevServerState::isSafeComponent(assetGuid)) {
        answer(failure(MissingAssetGuid));
        return;
    }
    if (!isExtension(extension)) {
        answer(failure(MissingFileExtension));
        return;
    }
    m_state.record(QStringLiteral("upload-calls"),
                   {{QStringLiteral("operation"), name},
                    {QStringLiteral("user"), user->name},
                    {QStringLiteral("uploadGUID"), uploadGuid},
                    {QStringLiteral("assetGUID"), assetGuid},
                    {QStringLiteral("fileOffset"), ::text(command, "fileOffset")}});

    // A held-back answer comes after the command has been carried out, as
    // from a server that is slow to answer or a link that breaks before it.
    if (const int delay = m_faults.takeDelay(name)) {
        answer = [this, delay, answer](const QByteArray& reply) {
            QTimer::singleShot(delay, this, [answer, reply] { answer(reply); });
        };
    }
    const QString partial = partialPath(assetGuid, extension);
    if (name == QLatin1String("uploadAsset") && m_faults.takeNoDataPort()) {
        // Accepted, and no data port ever given: the server hangs up.
        if (m_commandSocket)
            m_commandSocket->disconnectFromHost();
    } else if (name == QLatin1String("uploadAsset")) {
        answer(uploadAsset(command, assetGuid, extension));
    } else if (commit) {
        answer(commitAsset(command, assetGuid, extension));
    } else if (name == QLatin1String("fileVerification")) {
        if (!QFileInfo(partial).isFile()) {
            answer(failure(UnknownError));
            return;
        }
        auto* watcher = new QFutureWatcher<QString>(this);
        connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, answer] {
            watcher->deleteLater();
            QString md5 = watcher->result();
            if (md5.isEmpty()) {
                answer(failure(UnknownError));
                return;
            }
            if (m_faults.takeCorruptMD5())
                md5[0] = md5[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
            answer(success(", MD5 - " + md5.toLatin1()));
        });
        watcher->setFuture(
            QtConcurrent::run([partial] { return DLMD5HashUtilities().calculateMD5ForFile(partial, 1 << 20); }));
    } else {
        // cancelUpload, cleanUpload: what arrived so far is dropped.
        if (const Upload upload = m_uploads.take(assetGuid); upload.dataPort)
            upload.dataPort->deleteLater();
        QFile::remove(partial);
        answer(success());
    }
}

QByteArray UploadSocketServer::uploadAsset(const pugi::xml_node& command, const QString& assetGuid,
                                           const QString& extension)
{
    bool ok = false;
    const qint64 fileSize = ::text(command, "fileSize").toLongLong(&ok);
    if (!ok || fileSize < 0)
        return failure(UnknownError);

    Upload& upload = m_uploads[assetGuid];
    if (upload.dataPort)
        upload.dataPort->deleteLater();
    upload.uploadGuid = ::text(command, "uploadGUID");
    upload.extension = extension;
    upload.fileSize = fileSize;

    // The server's copy decides where the data resumes; a copy longer than
    // the file cannot be of it and is started again.
    const QString partial = partialPath(assetGuid, extension);
    qint64 offset = QFileInfo(partial).size();
    if (offset > fileSize) {
        QFile::remove(partial);
        offset = 0;
    }

    quint16 port = 0;
    if (m_faults.takeRefuseDataPort()) {
        // A port that nothing listens on any more.
        QTcpServer probe;
        probe.listen(m_address, 0);
        port = probe.serverPort();
    } else {
        if (findChildren<UploadDataPort*>().size() >= mostDataPorts)
            return failure(NoDataPortAvailable);
        auto* dataPort = new UploadDataPort(partial, offset, fileSize, m_faults.takeUploadDrop(), this);
        QString error;
        if (!dataPort->listen(m_address, &error)) {
            tarnLog("%s", qPrintable(error));
            delete dataPort;
            return failure(DataPortNotAssigned);
        }
        connect(dataPort, &UploadDataPort::finished, this, [this, assetGuid](bool complete, qint64 received) {
            m_state.record(QStringLiteral("upload-calls"),
                           {{QStringLiteral("operation"), QStringLiteral("data")},
                            {QStringLiteral("assetGUID"), assetGuid},
                            {QStringLiteral("received"), received},
                            {QStringLiteral("complete"), complete}});
        });
        upload.dataPort = dataPort;
        upload.control = m_commandSocket;
        // A broken link ends both connections of the session, as a client
        // built to reconnect once both are closed expects.
        connect(dataPort, &UploadDataPort::dropped, this, [control = m_commandSocket] {
            if (control)
                control->abort();
        });
        port = dataPort->port();
    }
    return success(", FileOffset - " + QByteArray::number(offset) + ", DynamicPort - " + QByteArray::number(port));
}

QByteArray UploadSocketServer::commitAsset(const pugi::xml_node& command, const QString& assetGuid,
                                           const QString& extension)
{
    const QString partial = partialPath(assetGuid, extension);
    // m_uploads lives in memory but the partial files on disk, so after a restart there may be a
    // file without an entry. The default entry's size of -1 then skips the comparison and the file
    // is taken at the length it has.
    const Upload upload = m_uploads.value(assetGuid);
    if (!QFileInfo(partial).isFile() || (upload.fileSize >= 0 && QFileInfo(partial).size() != upload.fileSize))
        return failure(CannotMoveAsset);
    const QString folder = m_state.path(QStringLiteral("inbox/%1/%2").arg(::text(command, "uploadGUID"), assetGuid));
    QDir().mkpath(folder);
    const QString target = folder + QLatin1Char('/') + assetGuid + extension;
    // QFile::rename() does not replace an existing file, so the copy of an earlier commit has to
    // go first.
    QFile::remove(target);
    if (!QFile::rename(partial, target))
        return failure(CannotMoveAsset);

    // The asset's metadata element follows the command's own fields.
    pugi::xml_node metadata;
    // The metadata is known by not being one of the four fields, whatever its own name is. If
    // several such elements are there, the last one counts.
    for (pugi::xml_node child : command.children()) {
        const std::string_view name = child.name();
        if (child.type() == pugi::node_element && name != "uploadGUID" && name != "assetGUID" && name != "extension"
            && name != "managerContact")
            metadata = child;
    }
    QFile commitFile(folder + QStringLiteral("/commit.xml"));
    if (commitFile.open(QIODevice::WriteOnly))
        commitFile.write(xmlText(command, "  ", pugi::format_indent).toUtf8());
    if (metadata) {
        QFile metadataFile(folder + QStringLiteral("/metadata.xml"));
        if (metadataFile.open(QIODevice::WriteOnly))
            metadataFile.write(xmlText(metadata, "  ", pugi::format_indent).toUtf8());
    }
    // The client may commit while its data connection is still open after the acknowledgement.
    if (upload.dataPort)
        upload.dataPort->deleteLater();
    m_uploads.remove(assetGuid);
    tarnLog("Upload committed: %s", qPrintable(target));
    return success();
}

UploadDataPort::UploadDataPort(const QString& partialPath, qint64 offset, qint64 fileSize, qint64 dropAfter,
                               QObject* parent)
    : QObject(parent)
    , m_server([this](int descriptor) { accept(descriptor); })
    , m_partialPath(partialPath)
    , m_offset(offset)
    , m_fileSize(fileSize)
    , m_dropAfter(dropAfter)
{
}

bool UploadDataPort::listen(const QHostAddress& address, QString* error)
{
    if (!m_server.listen(address, 0)) {
        *error = QStringLiteral("a data port cannot listen: %1").arg(m_server.errorString());
        return false;
    }
    // Once a client has come, accept() has closed the server and this does nothing. With the port
    // as its context the timer is dropped if the port is deleted earlier.
    QTimer::singleShot(dataPortWaitMilliseconds, this, [this] {
        if (m_server.isListening()) {
            emit finished(false, 0);
            deleteLater();
        }
    });
    return true;
}

// A cancel, a commit or a repeated uploadAsset deletes the port from outside without end(), so the
// descriptors are closed here too.
UploadDataPort::~UploadDataPort()
{
    if (m_file >= 0)
        ::close(m_file);
    closePipe();
}

void UploadDataPort::accept(int descriptor)
{
    // The descriptor belongs to this object from here on, so a second connection has to be closed,
    // not just ignored.
    if (m_connection || m_file >= 0) {
        ::close(descriptor);
        return;
    }
    m_server.close();
    m_file = ::open(m_partialPath.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // If an earlier connection added bytes after the offset was announced, they are cut off here:
    // the client sends them again from that offset, and writing has to start there.
    if (m_file < 0 || ::ftruncate(m_file, m_offset) != 0 || ::lseek(m_file, m_offset, SEEK_SET) != m_offset) {
        tarnLog("Cannot write %s: %s", qPrintable(m_partialPath), strerror(errno));
        ::close(descriptor);
        end(false, true);
        return;
    }
    m_buffer.resize(1 << 20);
    // Without a pipe m_pipe stays at -1 and receive() copies through m_buffer. A refused
    // F_SETPIPE_SZ gives -1, and max() then picks the size the pipe really has.
    if (::pipe2(m_pipe, O_CLOEXEC) == 0)
        m_pipeCapacity = std::max(::fcntl(m_pipe[1], F_SETPIPE_SZ, 1 << 20), ::fcntl(m_pipe[1], F_GETPIPE_SZ));
    m_connection = new RawConnection(descriptor, controlIdleMilliseconds, this);
    connect(m_connection, &RawConnection::readable, this, &UploadDataPort::receive);
    // An idle connection ends itself.
    connect(m_connection, &QObject::destroyed, this, [this] {
        // False only when the connection went by itself, as on its idle time-out. That still
        // counts as complete if the acknowledgement was sent before.
        if (!m_ended)
            end(m_acknowledged, true);
    });
}

void UploadDataPort::receive()
{
    const int socket = m_connection->descriptor();
    for (;;) {
        if (m_dropAfter >= 0 && m_received >= m_dropAfter) {
            emit dropped();
            end(false, true);
            return;
        }
        const qint64 allowed = m_dropAfter >= 0 ? m_dropAfter - m_received : std::numeric_limits<qint64>::max();
        const qint64 fileBytesLeft = m_fileSize - m_offset - m_fileReceived;
        if (fileBytesLeft > 0 && m_pipe[0] >= 0) {
            // The file's bytes go from the socket to the file through a pipe,
            // never through this process's memory.
            const ssize_t count = ::splice(socket, nullptr, m_pipe[1], nullptr,
                                           size_t(std::min({fileBytesLeft, allowed, m_pipeCapacity})),
                                           SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && errno == EINVAL && m_received == 0) {
                // Not every file system takes spliced writes.
                closePipe();
                continue;
            }
            if (count <= 0) {
                end(false, count < 0);
                return;
            }
            for (ssize_t moved = 0; moved < count;) {
                const ssize_t done
                    = ::splice(m_pipe[0], nullptr, m_file, nullptr, size_t(count - moved), SPLICE_F_MOVE);
                if (done < 0 && errno == EINTR)
                    continue;
                if (done <= 0) {
                    tarnLog("Cannot write %s: %s", qPrintable(m_partialPath), strerror(errno));
                    end(false, true);
                    return;
                }
                moved += done;
            }
            m_connection->touch();
            m_received += count;
            m_fileReceived += count;
            continue;
        }

        const size_t wanted = size_t(std::min<qint64>(qint64(m_buffer.size()), allowed));
        const ssize_t count = ::read(socket, m_buffer.data(), wanted);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // The client has hung up: after the acknowledgement that is the
            // normal end, before it the upload broke off.
            end(m_acknowledged, count < 0);
            return;
        }
        m_connection->touch();
        m_received += count;
        const qint64 fileBytes = std::clamp<qint64>(fileBytesLeft, 0, count);
        for (qint64 written = 0; written < fileBytes;) {
            const ssize_t done = ::write(m_file, m_buffer.data() + written, size_t(fileBytes - written));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0) {
                tarnLog("Cannot write %s: %s", qPrintable(m_partialPath), strerror(errno));
                end(false, true);
                return;
            }
            written += done;
        }
        m_fileReceived += fileBytes;
        m_trailer.append(m_buffer.data() + fileBytes, qsizetype(count - fileBytes));
        if (m_acknowledged || m_trailer.size() > 6 || (m_trailer.size() == 6 && m_trailer != "ENDMSG")) {
            // Anything but "ENDMSG" after the file's last byte.
            const QByteArray answer = failure(UploadSocketServer::ClientConnectionError);
            [[maybe_unused]] const ssize_t sent = ::write(socket, answer.constData(), size_t(answer.size()));
            end(false, false);
            return;
        }
        if (m_trailer == "ENDMSG") {
            const QByteArray answer = success();
            [[maybe_unused]] const ssize_t sent = ::write(socket, answer.constData(), size_t(answer.size()));
            m_acknowledged = true;
            ::close(m_file);
            m_file = -1;
        }
    }
}

void UploadDataPort::closePipe()
{
    for (int& descriptor : m_pipe) {
        if (descriptor >= 0)
            ::close(descriptor);
        // Lets the function run twice, from receive() and from the destructor, and sends receive()
        // down the buffered way.
        descriptor = -1;
    }
}

void UploadDataPort::end(bool complete, bool abortively)
{
    if (m_ended)
        return;
    // Keeps the handler for the connection's destruction from reporting a second time.
    m_ended = true;
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
    if (RawConnection* connection = m_connection.data()) {
        // `finished` reaches its receivers after the connection is let go and the file closed, so
        // they find nothing still being written.
        m_connection = nullptr;
        connection->close(abortively);
    }
    const qint64 received = m_received;
    m_received = 0;
    emit finished(complete, received);
    deleteLater();
}
