#include "devserver/DownloadSocketServer.h"

#include "core/Logging.h"
#include "devserver/DevServerState.h"
#include "devserver/FaultSwitches.h"
#include "devserver/Outbox.h"
#include "devserver/RawConnection.h"

#include <QJsonObject>

#include <pugixml.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {

// A request line is short; a client that sends more without ending it is
// turned away.
constexpr qsizetype longestRequest = 16 * 1024;
// 900 seconds, or 15 minutes, handed to each RawConnection.
constexpr int idleMilliseconds = 900 * 1000;
// The most bytes asked of one sendfile call, 8 MiB.
constexpr size_t piece = 8 << 20;

} // namespace

// The callback keeps no pointer to the new connection: it is a child of this server and deletes
// itself when its client is done.
DownloadSocketServer::DownloadSocketServer(DevServerState& state, Outbox& outbox, FaultSwitches& faults,
                                           std::function<QString(const QString&)> lastOffered, QObject* parent)
    : QObject(parent)
    , m_server([this](int descriptor) { new DownloadConnection(*this, descriptor); })
    , m_state(state)
    , m_outbox(outbox)
    , m_faults(faults)
    , m_lastOffered(std::move(lastOffered))
{
}

bool DownloadSocketServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (m_server.listen(address, port))
        return true;
    *error = QStringLiteral("the download port cannot listen: %1").arg(m_server.errorString());
    return false;
}

DownloadConnection::DownloadConnection(DownloadSocketServer& server, int descriptor)
    : QObject(&server)
    , m_server(server)
    , m_connection(new RawConnection(descriptor, idleMilliseconds, this))
{
    connect(m_connection, &RawConnection::readable, this, &DownloadConnection::readRequest);
    connect(m_connection, &RawConnection::writable, this, &DownloadConnection::send);
    // If the RawConnection goes away without finish(), this object follows and closes its file.
    // After finish() the second deleteLater() does no harm.
    connect(m_connection, &QObject::destroyed, this, &QObject::deleteLater);
}

DownloadConnection::~DownloadConnection()
{
    if (m_file >= 0)
        ::close(m_file);
}

// Reads until the socket would block, so the descriptor has to be non-blocking or the main thread
// would stall here. A request may arrive in pieces, which m_request collects across calls.
void DownloadConnection::readRequest()
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(m_connection->descriptor(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Zero means the client closed before the blank line that ends a request.
        if (count <= 0) {
            finish(true);
            return;
        }
        m_request.append(buffer, count);
        const qsizetype end = m_request.indexOf("\r\n\r\n");
        if (end >= 0) {
            // One connection serves one request; bytes after the blank line are ignored.
            m_connection->setReadEnabled(false);
            // A refused request ends with a reset, so that the client sees a
            // failure and not an empty file.
            if (!startSending(m_request.left(end)))
                finish(true);
            return;
        }
        // Checked after the search for the end, so a request that ends within this read still
        // passes. The buffer can therefore reach 16384 + 4096 = 20480 bytes, but no more.
        if (m_request.size() > longestRequest) {
            finish(true);
            return;
        }
    }
}

// Returns false without closing anything, which is left to the caller. m_fileName is set only once
// the file is open, so finish() journals no refused request.
bool DownloadConnection::startSending(const QByteArray& request)
{
    // "GET <scheme>://<host>:<port>/<downloadAsset XML> HTTP/1.0"
    const qsizetype start = request.indexOf('<');
    // The XML stands unescaped in the request line and may hold spaces, so it is cut out by its
    // first "<" and the last protocol mark. Without that mark end is -1, below any valid start,
    // and the request is refused.
    const qsizetype end = request.lastIndexOf(" HTTP/1.0");
    pugi::xml_document document;
    if (!request.startsWith("GET ") || start < 0 || end < start
        || !document.load_buffer(request.constData() + start, size_t(end - start)))
        return false;
    const pugi::xml_node fileRequest = document.child("downloadAsset");
    const QString token = QString::fromUtf8(fileRequest.child("agentToken").text().as_string());
    const QString fileName = QString::fromUtf8(fileRequest.child("filename").text().as_string());
    bool ok = false;
    // A missing or empty element fails the conversion, so a client has to send 0 explicitly to get
    // the whole file.
    const qint64 offset = QString::fromUtf8(fileRequest.child("fileOffset").text().as_string()).toLongLong(&ok);
    const DevServerUser* user = nullptr;
    if (!ok || offset < 0 || m_server.m_state.tokenState(token, &user) != DevServerState::TokenState::Valid)
        return false;

    QString error;
    std::optional<Delivery> delivery = m_server.m_outbox.byDeliveredName(fileName, &error);
    if (!delivery)
        delivery = m_server.m_outbox.byMediaValueId(m_server.m_lastOffered(token), &error);
    // An offset equal to the size is allowed: for a file of 1000 bytes, 1000 sends nothing and
    // closes normally, while 1001 is refused.
    if (!delivery || offset > delivery->deliveredSize) {
        if (!error.isEmpty())
            tarnLog("Cannot serve %s: %s", qPrintable(fileName), qPrintable(error));
        return false;
    }
    m_file = ::open(delivery->deliveredPath.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (m_file < 0)
        return false;
    m_fileName = delivery->deliveredName;
    m_startOffset = offset;
    m_position = off_t(offset);
    m_end = off_t(delivery->deliveredSize);
    // Taken after the last check, so that refused requests do not use up the fault.
    m_dropAfter = m_server.m_faults.takeDownloadDrop();
    m_connection->setWriteEnabled(true);
    return true;
}

void DownloadConnection::send()
{
    // sendfile advances m_position itself, so after a full socket the next call resumes at the
    // right byte.
    while (m_position < m_end) {
        size_t wanted = std::min<size_t>(piece, size_t(m_end - m_position));
        if (m_dropAfter >= 0) {
            if (m_sent >= m_dropAfter) {
                finish(true);
                return;
            }
            // Trims the piece so that the reset comes at the exact count. With a limit of 10 MiB,
            // once 8 MiB are sent at most 2 MiB more are asked for.
            wanted = std::min<size_t>(wanted, size_t(m_dropAfter - m_sent));
        }
        const ssize_t count = ::sendfile(m_connection->descriptor(), m_file, &m_position, wanted);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Zero here means the file has become shorter than the size noted at the start; a reset
        // tells the client that bytes are missing.
        if (count <= 0) {
            finish(true);
            return;
        }
        m_sent += count;
        m_connection->touch();
    }
    // Covers a limit that falls on the last byte, where the loop ends before its own check. m_sent
    // counts from the requested offset, not from the start of the file.
    if (m_dropAfter >= 0 && m_sent >= m_dropAfter) {
        finish(true);
        return;
    }
    finish(false);
}

void DownloadConnection::finish(bool abortively)
{
    if (!m_fileName.isEmpty()) {
        m_server.m_state.record(QStringLiteral("download-calls"),
                                {{QStringLiteral("operation"), QStringLiteral("socket")},
                                 {QStringLiteral("file"), m_fileName},
                                 {QStringLiteral("fileOffset"), m_startOffset},
                                 {QStringLiteral("sent"), m_sent},
                                 {QStringLiteral("complete"), !abortively && m_position >= m_end}});
        // Clearing the name keeps a second call from journaling the transfer twice.
        m_fileName.clear();
    }
    if (RawConnection* connection = m_connection.data()) {
        // Cleared before close(), so that a call arriving during it cannot close again.
        m_connection = nullptr;
        connection->close(abortively);
    }
    // Deferred because the callers are methods of this object that are still running.
    deleteLater();
}
