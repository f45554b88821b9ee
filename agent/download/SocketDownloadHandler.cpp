#include "download/SocketDownloadHandler.h"

#include "core/Defaults.h"
#include "core/Logging.h"
#include "core/ServiceSettings.h"
#include "download/TARNDownloadHandlerDelegate.h"

#include <QFileInfo>
#include <QNetworkReply>

#include <pugixml.hpp>

#include <sstream>

SocketDownloadHandler::SocketDownloadHandler(std::shared_ptr<MediaAsset> asset, const QString& serverHost,
                                             quint16 serverPort, const QString& agentToken,
                                             TARNDownloadHandlerDelegate* delegate, const Defaults& defaults,
                                             QObject* parent)
    : QObject(parent)
    , TARNDownloadHandler(std::move(asset), delegate)
    , m_defaults(defaults)
    , m_serverHost(serverHost)
    , m_serverPort(serverPort)
    , m_agentToken(agentToken)
{
    m_readTimer.setSingleShot(true);
    // 900 * 1000 ms is 15 minutes. Connecting, sending the request and receiving data restart the
    // timer, so it limits the silence and not the length of a transfer.
    m_readTimer.setInterval(socketTimeoutMilliseconds);
    connect(&m_readTimer, &QTimer::timeout, this,
            [this] { breakConnection(QStringLiteral("The download server sent nothing for too long")); });
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] { connectToServer(); });
    connect(&m_socket, &QTcpSocket::connected, this, &SocketDownloadHandler::connected);
    connect(&m_socket, &QTcpSocket::bytesWritten, this, [this] {
        // The request has gone: the answer may be slow to start.
        if (m_socket.bytesToWrite() == 0)
            m_readTimer.start();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &SocketDownloadHandler::readData);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A close by the server is judged by the bytes received, below.
        if (error != QAbstractSocket::RemoteHostClosedError && !m_hasError) {
            // The first error is kept: breakConnection may already have set its own description,
            // which a later socket error must not replace.
            m_hasError = true;
            m_error = {QStringLiteral("QAbstractSocket"), int(error), m_socket.errorString()};
        }
    });
    // Refused, aborted and closed connections all pass through this state. The call is queued so
    // that it runs after the current signal handlers, with m_hasError set whichever signal came
    // first, and after startDownload has set m_downloadIsActive, which disconnected tests.
    connect(&m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            QMetaObject::invokeMethod(this, &SocketDownloadHandler::disconnected, Qt::QueuedConnection);
    });
}

SocketDownloadHandler::~SocketDownloadHandler()
{
    // abort changes the socket state; cutting the signals first keeps that from calling into a
    // handler that is being destroyed.
    m_socket.disconnect(this);
    m_socket.abort();
}

QString SocketDownloadHandler::fileRequestXML() const
{
    pugi::xml_document document;
    pugi::xml_node request = document.append_child("downloadAsset");
    const auto add = [&request](const char* name, const QString& value) {
        request.append_child(name).text().set(value.toUtf8().constData());
    };
    add("agentToken", m_agentToken);
    add("metaTypeID", currentAsset()->metaTypeId);
    add("filename", currentAsset()->urlFileName());
    // 0 on the first connection; after a break, the count of bytes already stored, so that the
    // server goes on from there.
    add("fileOffset", QString::number(m_fileOffset));
    add("fileLocationID", currentAsset()->isOnline);
    std::ostringstream text;
    request.print(text, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromStdString(text.str());
}

bool SocketDownloadHandler::startDownload()
{
    // What an earlier transfer of this asset left in its temporary file is
    // kept, and only the rest asked for, as a broken connection does within
    // one transfer. Anything else there is not this asset's beginning.
    m_fileOffset = currentAsset()->heldTemporaryBytes();
    currentAsset()->resumedFromOffset = m_fileOffset;
    if (m_fileOffset > 0) {
        tarnLog("Resuming the download at %llu of %s bytes", static_cast<unsigned long long>(m_fileOffset),
                qUtf8Printable(currentAsset()->assetFileSize));
    } else if (QFileInfo(currentAsset()->tempFilePath()).isFile()
               && !QFile::resize(currentAsset()->tempFilePath(), 0)) {
        tarnLog("Cannot empty %s", qUtf8Printable(currentAsset()->tempFilePath()));
        return false;
    }
    if (!connectToServer()) {
        m_downloadIsActive = false;
        return false;
    }
    m_connectFailureCount = 0;
    m_downloadFailureCount = 0;
    currentAsset()->checkDownloadDirectory(m_defaults);
    m_downloadIsActive = true;
    return true;
}

// Tests whether a connection can be tried, not whether it succeeds. With an empty host, port 0 or
// a socket in use it calls itself again without a wait, counts from 0 to 5 and returns false on
// the sixth pass.
bool SocketDownloadHandler::connectToServer()
{
    if (!m_serverHost.isEmpty() && m_serverPort != 0 && m_socket.state() == QAbstractSocket::UnconnectedState) {
        // An error left from the last connection would stop readData and make disconnected take
        // the new connection for a broken one.
        m_hasError = false;
        m_socket.connectToHost(m_serverHost, m_serverPort);
        return true;
    }
    tarnLogLine(QStringLiteral("Failed to establish socket connection, retrying"));
    if (m_connectFailureCount > 4)
        return false;
    ++m_connectFailureCount;
    return connectToServer();
}

void SocketDownloadHandler::connected()
{
    m_hasError = false;
    const QString request = QStringLiteral("GET %1://%2:%3/%4 HTTP/1.0\r\n\r\n")
                                .arg(ServiceSettings::scheme(m_defaults), m_serverHost)
                                .arg(m_serverPort)
                                .arg(fileRequestXML());
    m_socket.write(request.toUtf8());
    m_readTimer.start();
}

void SocketDownloadHandler::readData()
{
    m_readTimer.start();
    // One reused buffer, filled as far as the socket allows, keeps the
    // copies and the allocations down on a fast link.
    m_buffer.resize(1 << 20);
    while (m_socket.bytesAvailable() > 0 && !m_hasError) {
        const qint64 count = m_socket.read(m_buffer.data(), m_buffer.size());
        if (count <= 0)
            return;
        if (!store(QByteArrayView(m_buffer.constData(), count)))
            return;
    }
}

bool SocketDownloadHandler::store(QByteArrayView data)
{
    const std::optional<quint64> size = currentAsset()->assetFileSizeInBytes();
    // Checked before writing, so that no surplus reaches the file: with 1000 bytes announced and
    // 900 stored, a piece of 200 gives 1100 and fails for good. Without a usable size there is no
    // limit, and an orderly close counts as the end of the file.
    if (size && m_fileOffset + quint64(data.size()) > *size) {
        m_failedForGood = true;
        breakConnection(QStringLiteral("The download server sent more than the file's %1 bytes").arg(*size));
        return false;
    }
    // Opened with the first bytes of a connection and closed in disconnected. Resuming uses
    // ReadWrite because WriteOnly alone would empty the file.
    if (!m_fileHandle.isOpen()) {
        m_fileHandle.setFileName(currentAsset()->tempFilePath());
        bool opened = false;
        if (m_fileOffset == 0) {
            tarnLog("Creating download handle at path: %s", qUtf8Printable(m_fileHandle.fileName()));
            opened = m_fileHandle.open(QIODevice::WriteOnly | QIODevice::Truncate);
        } else {
            // The file holds what the earlier connections brought, which is
            // where this one takes up.
            opened = m_fileHandle.open(QIODevice::ReadWrite) && m_fileHandle.resize(qint64(m_fileOffset))
                && m_fileHandle.seek(qint64(m_fileOffset));
        }
        if (!opened) {
            m_failedForGood = true;
            breakConnection(
                QStringLiteral("Cannot write %1: %2").arg(m_fileHandle.fileName(), m_fileHandle.errorString()));
            return false;
        }
    }
    if (m_fileHandle.write(data.data(), data.size()) != data.size()) {
        // A full disk: no later connection would do better.
        m_failedForGood = true;
        breakConnection(QStringLiteral("Cannot write %1: %2").arg(m_fileHandle.fileName(), m_fileHandle.errorString()));
        return false;
    }
    // Advanced after a complete write, so a resume does not ask for bytes beyond those handed to
    // the file.
    m_fileOffset += quint64(data.size());
    if (TARNDownloadHandlerDelegate* receiver = delegate())
        receiver->downloadHandlerDidReceiveDataOfLength(this, quint64(data.size()));
    return true;
}

// Ends a connection from this side. An error already recorded stays; the abort brings about the
// state change that leads to disconnected, so callers need not report to the delegate.
void SocketDownloadHandler::breakConnection(const QString& description)
{
    if (!m_hasError) {
        m_hasError = true;
        m_error = {QStringLiteral("QAbstractSocket"), int(QAbstractSocket::SocketTimeoutError), description};
    }
    m_socket.abort();
}

void SocketDownloadHandler::disconnected()
{
    // The call was queued: by now another connection may have begun or the outcome may have been
    // reported, and then there is nothing to settle.
    if (m_socket.state() != QAbstractSocket::UnconnectedState || !m_downloadIsActive)
        return;
    m_readTimer.stop();
    // What is still buffered came before the close.
    if (m_socket.bytesAvailable() > 0 && !m_hasError)
        readData();
    m_fileHandle.close();

    const std::optional<quint64> size = currentAsset()->assetFileSizeInBytes();
    if (!m_hasError && !m_cancelRequestFlag && size && m_fileOffset < *size) {
        m_hasError = true;
        m_error = {QStringLiteral("QAbstractSocket"), int(QAbstractSocket::RemoteHostClosedError),
                   QStringLiteral("The download server closed the connection after %1 of %2 bytes")
                       .arg(m_fileOffset)
                       .arg(*size)};
    }

    if (m_hasError && !m_cancelRequestFlag) {
        // Five reconnects take m_downloadFailureCount from 0 to 5; the sixth broken connection
        // finds 5 and ends the transfer. m_failedForGood skips the retries.
        if (m_failedForGood || m_downloadFailureCount > 4) {
            m_downloadIsActive = false;
            if (TARNDownloadHandlerDelegate* receiver = delegate())
                receiver->downloadHandlerDidFailWithError(this, m_error);
            return;
        }
        ++m_downloadFailureCount;
        tarnLog("Download connection broke (%s), resuming at %llu", qUtf8Printable(m_error.description),
                static_cast<unsigned long long>(m_fileOffset));
        m_reconnectTimer.start(m_reconnectDelay);
        return;
    }
    // Cleared before the delegate is told, so that it finds the transport idle.
    m_downloadIsActive = false;
    if (TARNDownloadHandlerDelegate* receiver = delegate()) {
        if (m_cancelRequestFlag)
            receiver->downloadHandlerWasCancelledByUser(this);
        else
            receiver->downloadHandlerDidFinish(this);
    }
}

void SocketDownloadHandler::cancelDownload()
{
    // Set before the abort, so that disconnected reports a cancel even when an error was recorded
    // too.
    m_cancelRequestFlag = true;
    if (m_reconnectTimer.isActive()) {
        // Waiting to reconnect: nothing is open whose closing would report.
        m_reconnectTimer.stop();
        m_downloadIsActive = false;
        if (TARNDownloadHandlerDelegate* receiver = delegate())
            receiver->downloadHandlerWasCancelledByUser(this);
        return;
    }
    m_socket.abort();
}
