#include "transfer/TARNSocketUploadController2.h"

#include "app/ResumeFile.h"
#include "app/UploadEnvironment.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetDocuments.h"
#include "core/Defaults.h"
#include "core/FileUtilities.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/ServiceSettings.h"
#include "transfer/AsyncSocket.h"
#include "transfer/SocketUploadReply.h"
#include "transfer/UploadProgressController.h"

#include <QHash>

#include <sstream>

namespace {

const QString successMark = QStringLiteral("ACK: Success");
const QString endMark = QStringLiteral("ENDMSG");
// A reply is read until "ENDMSG" has come, up to this size.
constexpr qsizetype longestReply = 64 * 1024;

bool isSuccess(const QString& reply)
{
    return SocketUploadReply::isSuccess(reply);
}

} // namespace

TARNSocketUploadController2::TARNSocketUploadController2(UploadProgressController& progressController,
                                                         UploadEnvironment& environment, const QList<Asset*>& assets,
                                                         const QVariantMap& organization, const QString& contactID,
                                                         const QString& releaseName, QObject* parent)
    : TARNUploadController(progressController, environment, assets, organization, contactID, releaseName, parent)
    , m_controlSocket(new AsyncSocket(this))
{
    const QVariantMap credentials = environment.loginCredentials();
    m_serverHost = credentials.value(QStringLiteral("uploadSocketHost2")).toString();
    bool ok = false;
    const uint port = credentials.value(QStringLiteral("uploadSocketPort2")).toString().toUInt(&ok);
    m_controlPort = ok && port <= 65535 ? quint16(port) : 0;
    m_agentToken = environment.sessionId();

    connect(m_controlSocket, &AsyncSocket::connected, this, &TARNSocketUploadController2::controlConnected);
    connect(m_controlSocket, &AsyncSocket::didWriteData, this, [this](long tag) { didWrite(m_controlSocket, tag); });
    connect(m_controlSocket, &AsyncSocket::didReadData, this,
            [this](const QByteArray& data, long tag) { didRead(m_controlSocket, data, tag); });
    connect(m_controlSocket, &AsyncSocket::willDisconnectWithError, this, &TARNSocketUploadController2::willDisconnect);
    connect(m_controlSocket, &AsyncSocket::disconnected, this, [this] { socketDisconnected(m_controlSocket); });

    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] { connectToServer(); });
    m_replySettle.setSingleShot(true);
    m_replySettle.setInterval(replySettleMilliseconds);
    connect(&m_replySettle, &QTimer::timeout, this, [this] {
        if (m_replySocket)
            m_replySocket->cancelReads();
        const QString reply = QString::fromUtf8(m_replyBuffer);
        m_replyBuffer.clear();
        replyReceived(m_replyTag, reply);
    });
}

TARNSocketUploadController2::~TARNSocketUploadController2()
{
    // The sockets must not report their ending to a session half torn down.
    m_controlSocket->QObject::disconnect(this);
    // The call names QObject because AsyncSocket has a disconnect() of its own, which would close
    // the connection instead of cutting the signals.
    if (m_dataSocket)
        m_dataSocket->QObject::disconnect(this);
}

AsyncSocket* TARNSocketUploadController2::makeDataSocket()
{
    if (m_dataSocket) {
        // The signals are cut before the old socket is closed, so that its ending is not taken for
        // that of the new data connection. deleteLater() keeps the object in being until control
        // is back in the event loop.
        m_dataSocket->QObject::disconnect(this);
        m_dataSocket->disconnect();
        m_dataSocket->deleteLater();
    }
    auto* socket = new AsyncSocket(this);
    connect(socket, &AsyncSocket::connected, this, &TARNSocketUploadController2::dataConnected);
    // The handlers capture the socket itself rather than read m_dataSocket, so a reply is asked
    // for on the very connection that did the writing.
    connect(socket, &AsyncSocket::didWriteData, this, [this, socket](long tag) { didWrite(socket, tag); });
    connect(socket, &AsyncSocket::didReadData, this,
            [this, socket](const QByteArray& data, long tag) { didRead(socket, data, tag); });
    connect(socket, &AsyncSocket::willDisconnectWithError, this, &TARNSocketUploadController2::willDisconnect);
    connect(socket, &AsyncSocket::disconnected, this, [this, socket] { socketDisconnected(socket); });
    m_dataSocket = socket;
    return socket;
}

// --- Messages ---------------------------------------------------------------

QByteArray TARNSocketUploadController2::frame(const pugi::xml_node& command) const
{
    return frameCommand(ServiceSettings::scheme(m_environment.defaults()), m_serverHost, m_controlPort, command);
}

QByteArray TARNSocketUploadController2::frameCommand(const QString& scheme, const QString& host, quint16 port,
                                                     const pugi::xml_node& command)
{
    std::ostringstream xml;
    command.print(xml, "", pugi::format_raw | pugi::format_no_declaration);
    QByteArray text = QStringLiteral("POST %1://%2:%3/%4 HTTP/1.0%5")
                          .arg(scheme, host)
                          .arg(port)
                          .arg(QString::fromStdString(xml.str()), endMark)
                          .toUtf8();
    // A command too long for one frame (long metadata) goes whole, padded to
    // the next multiple of the frame size: cutting it would corrupt it.
    const qsizetype padded = std::max<qsizetype>(frameSize, (text.size() + frameSize - 1) / frameSize * frameSize);
    text.append(QByteArray(padded - text.size(), '\0'));
    return text;
}

namespace {

// The text is stored as UTF-8 and escaped when the document is printed, so a "<" or "&" in a name
// cannot break the command. An empty value still makes its element.
void addText(pugi::xml_node parent, const char* name, const QString& value)
{
    parent.append_child(name).text().set(value.toUtf8().constData());
}

} // namespace

void TARNSocketUploadController2::identityChildren(pugi::xml_node command) const
{
    addText(command, "agentToken", m_agentToken);
    addText(command, "managerVersion", m_environment.versionString());
    addText(command, "managerType", QStringLiteral("1"));
    addText(command, "uploadGUID", m_uploadToken);
    addText(command, "assetGUID", m_currentAsset->assetToken());
}

// Opens the upload of the current asset, or takes it up again. The offset is 0 for a fresh asset;
// after a lost connection it is the count of bytes written so far, and the server may answer with
// another.
QByteArray TARNSocketUploadController2::uploadMessage() const
{
    pugi::xml_document document;
    pugi::xml_node command = document.append_child("uploadAsset");
    identityChildren(command);
    addText(command, "fileOffset", QString::number(m_fileOffset));
    addText(command, "extension", QLatin1Char('.') + FileUtilities::pathExtension(m_currentAsset->fileName()));
    addText(command, "fileSize", QString::number(m_currentAsset->assetSizeValue()));
    addText(command, "dataSize", QString::number(chunkSize));
    return frame(command);
}

// Asks the server for the MD5 of what it received; replyReceived() compares the answer with the
// asset's own hash.
QByteArray TARNSocketUploadController2::md5Message() const
{
    pugi::xml_document document;
    pugi::xml_node command = document.append_child("fileVerification");
    identityChildren(command);
    addText(command, "extension", QLatin1Char('.') + FileUtilities::pathExtension(m_currentAsset->fileName()));
    return frame(command);
}

// Sent by cancelUpload() when the user stops while data is moving; its reply closes the control
// connection.
QByteArray TARNSocketUploadController2::cancelMessage() const
{
    pugi::xml_document document;
    pugi::xml_node command = document.append_child("cancelUpload");
    identityChildren(command);
    addText(command, "extension", QLatin1Char('.') + FileUtilities::pathExtension(m_currentAsset->fileName()));
    return frame(command);
}

// Sent after an MD5 mismatch, when the state is already Failed; its reply only closes the
// connection.
QByteArray TARNSocketUploadController2::cleanUploadMessage() const
{
    pugi::xml_document document;
    pugi::xml_node command = document.append_child("cleanUpload");
    identityChildren(command);
    addText(command, "extension", QLatin1Char('.') + FileUtilities::pathExtension(m_currentAsset->fileName()));
    return frame(command);
}

QByteArray TARNSocketUploadController2::commitMessage() const
{
    pugi::xml_document document;
    pugi::xml_node command = document.append_child("commitAsset");
    addText(command, "uploadGUID", m_uploadToken);
    addText(command, "assetGUID", m_currentAsset->assetToken());
    addText(command, "extension", QLatin1Char('.') + FileUtilities::pathExtension(m_currentAsset->fileName()));
    pugi::xml_node contact = command.append_child("managerContact");
    addText(contact, "agentToken", m_agentToken);
    addText(contact, "schemaVersion", QStringLiteral("1"));
    addText(contact, "managerVersion", m_environment.versionString());
    addText(contact, "managerType", QStringLiteral("1"));
    addText(contact, "contactID", m_currentContactID);
    addText(contact, "contactListID", m_currentOrganization.value(QStringLiteral("id")).toString());
    const pugi::xml_document metadata = assetResourceXML2(*m_currentAsset, m_environment.loginCredentials());
    for (pugi::xml_node child : metadata.children())
        command.append_copy(child);
    return frame(command);
}

QString TARNSocketUploadController2::successField(const QString& reply, int index, const QString& label)
{
    return SocketUploadReply::successField(reply, index, label);
}

QString TARNSocketUploadController2::parseErrorResponse(const QString& reply)
{
    return SocketUploadReply::parseErrorResponse(reply);
}

QString TARNSocketUploadController2::mapErrorCode(const QString& code)
{
    return SocketUploadReply::mapErrorCode(code);
}

void TARNSocketUploadController2::uploadAllAssets()
{
    beginSession(true);
    // A session with nothing queued has nothing to send: it ends at once.
    if (!m_currentAsset) {
        saveAndClose();
        return;
    }
    handleAssetXMLUpload();
}

// This transport has no separate metadata step: the metadata travels with the commit command, so
// the asset goes straight on to its file.
void TARNSocketUploadController2::handleAssetXMLUpload()
{
    handleAssetUpload(false);
}

void TARNSocketUploadController2::handleAssetUpload(bool)
{
    m_controlState = ControlMovingData;
    m_progressController.setAssetNameString(m_currentAsset->assetName());
    m_progressController.setAssetProgressString(tarnLocalizedString(QStringLiteral("Processing...")));
    m_progressController.setAssetProgressValue(0, true);
    m_uploadState = Starting;
    m_fileHandle.close();
    m_fileOffset = 0;
    m_serverOffsetMark = -1;
    m_controlEverConnected = false;
    m_dropCause.clear();
    m_replyBuffer.clear();
    m_environment.writePListObject(m_currentOrganization, ResumeFile::currentOrganizationKey);
    if (resumeRecordHas(ResumeFile::committedKey)) {
        // An earlier run had the commit confirmed and ended before it could
        // remove the record: the asset is done.
        tarnLog("Already committed by an earlier run: %s", qUtf8Printable(m_currentAsset->fileName()));
        // From the event loop, as every other outcome comes.
        m_controlState = ControlCommitting;
        QTimer::singleShot(0, this, [this] {
            m_totalAccumulatedBytes += double(m_currentAsset->assetSizeValue());
            pugi::xml_document success;
            handleControlConnectionCompletion(success.append_child("Success"), QString());
        });
        return;
    }
    m_commitPending = resumeRecordHas(ResumeFile::commitSentKey);
    startUpload();
}

void TARNSocketUploadController2::startUpload()
{
    if (connectToServer()) {
        m_connectFailureCount = 0;
        m_uploadFailureCount = 0;
    }
}

bool TARNSocketUploadController2::connectToServer()
{
    m_uploadState = Connecting;
    // Fresh credentials may have come since the last attempt.
    m_agentToken = m_environment.sessionId();
    m_portGiven = false;
    m_dataEverConnected = false;
    if (m_controlSocket->isConnected() || (m_dataSocket && m_dataSocket->isConnected())) {
        m_controlSocket->disconnect();
        return true;
    }
    if (m_controlSocket->connectToHost(m_serverHost, m_controlPort))
        return true;
    tarnLogLine(QStringLiteral("Failed to establish socket connection, retrying"));
    if (m_connectFailureCount > 4) {
        m_uploadState = ConnectAttemptsExhausted;
        // Nothing is connected, so no closing would ever end the asset: it
        // fails here, rather than leaving the session waiting for ever.
        m_errorMessage = withCause(tarnLocalizedString(QStringLiteral("Unable to connect to the upload server")),
                                   QStringLiteral("%1:%2 cannot be connected to").arg(m_serverHost).arg(m_controlPort));
        QTimer::singleShot(0, this, [this] {
            m_uploadState = Failed;
            m_progressController.showUploadFailedAlert(m_errorMessage);
            callAbortUploadNewIsUserCanceled(false);
        });
        return false;
    }
    ++m_connectFailureCount;
    m_reconnectTimer.start(m_reconnectDelay);
    return true;
}

// The counterpart of connectToServer() for the port named in the upload reply, with the same limit
// on refused attempts. Its true likewise says nothing about the outcome.
bool TARNSocketUploadController2::connectToDataPort()
{
    m_uploadState = Connecting;
    // The data connection needs an idle socket and a live control connection. When either is
    // lacking, no attempt is made and the data socket is only closed.
    if (!m_dataSocket || m_dataSocket->isConnected() || !m_controlSocket->isConnected()) {
        if (m_dataSocket)
            m_dataSocket->disconnect();
        return true;
    }
    if (m_dataSocket->connectToHost(m_serverHost, m_dataPort))
        return true;
    tarnLogLine(QStringLiteral("Failed to establish socket connection for data transport, retrying"));
    if (m_connectFailureCount > 4) {
        m_uploadState = ConnectAttemptsExhausted;
        // The control connection is open at this point, so failAsset() closes it and the asset
        // ends through socketDisconnected().
        failAsset(QStringLiteral("Unable to connect to the upload server"));
        return false;
    }
    ++m_connectFailureCount;
    QTimer::singleShot(m_reconnectDelay, this, [this] { connectToDataPort(); });
    return true;
}

void TARNSocketUploadController2::controlConnected()
{
    tarnLog("Control connection established with server %s:%u", qUtf8Printable(m_serverHost), unsigned(m_controlPort));
    m_uploadState = SendingUploadCommand;
    m_hasError = false;
    m_controlEverConnected = true;
    m_replyBuffer.clear();
    m_controlSocket->writeData(uploadMessage(), socketTimeoutMilliseconds, UploadCommand);
    m_uploadState = Connected;
    // Only an attempt that brings the server new bytes ends a run of
    // dropped connections (see the upload command's reply): a server that
    // takes the control connection and never lets data through must not be
    // retried for ever.
    m_connectFailureCount = 0;
}

void TARNSocketUploadController2::dataConnected()
{
    tarnLog("Data connection established with server %s:%u", qUtf8Printable(m_serverHost), unsigned(m_dataPort));
    m_uploadState = Connected;
    m_dataEverConnected = true;
    m_connectFailureCount = 0;
}

// Fills the queue of the data connection. It is called once when the upload command is accepted
// and again after each written chunk. The first call finds the file closed, opens it and moves to
// the agreed offset.
void TARNSocketUploadController2::uploadAssetData()
{
    if (!m_fileHandle.isOpen()) {
        m_fileHandle.setFileName(m_currentAsset->finalFilePath());
        if (!m_fileHandle.open(QIODevice::ReadOnly)) {
            tarnLog("Cannot read %s: %s", qUtf8Printable(m_fileHandle.fileName()),
                    qUtf8Printable(m_fileHandle.errorString()));
            failAsset(QStringLiteral("The file to upload cannot be read"));
            return;
        }
        // m_sendOffset counts what has been read and queued, m_fileOffset what has been written.
        // They start equal, and the first then runs ahead by the chunks in flight.
        m_sendOffset = m_fileOffset;
        m_chunksInFlight = 0;
        if (!m_fileHandle.seek(qint64(m_sendOffset))) {
            failAsset(QStringLiteral("The file to upload cannot be read"));
            return;
        }
    }
    // A few chunks are queued ahead of the one being written, so that the
    // connection never waits for the next read; fileOffset still moves on
    // only as each chunk has been written.
    const quint64 size = quint64(m_currentAsset->assetSizeValue());
    while (m_chunksInFlight < chunksAhead && !m_finalChunkQueued) {
        // With a chunk size C, a file of 2C bytes goes as one plain chunk and one final chunk of C
        // bytes, since C + C >= 2C. An empty file, or a resume offset equal to the size, sends the
        // end mark alone.
        if (m_sendOffset + chunkSize >= size) {
            // What the file holds up to its recorded size, never more.
            const quint64 rest = size - std::min(size, m_sendOffset);
            QByteArray last = m_fileHandle.read(qint64(rest));
            // A short read means that the file no longer holds its recorded size or cannot be
            // read; the asset fails before a damaged end is sent.
            if (quint64(last.size()) != rest) {
                failAsset(QStringLiteral("The file to upload changed since it was added"));
                return;
            }
            // The mark goes in the same write as the last bytes, so the FinalDataChunk completion
            // covers both.
            last.append(endMark.toLatin1());
            // Earlier chunks still report their completion after this and call the method again;
            // the flag keeps them from queuing a second ending.
            m_finalChunkQueued = true;
            ++m_chunksInFlight;
            m_dataSocket->writeData(last, socketTimeoutMilliseconds, FinalDataChunk);
            return;
        }
        const QByteArray chunk = m_fileHandle.read(chunkSize);
        if (chunk.size() != qsizetype(chunkSize)) {
            failAsset(QStringLiteral("The file to upload changed since it was added"));
            return;
        }
        m_sendOffset += chunkSize;
        ++m_chunksInFlight;
        m_dataSocket->writeData(chunk, socketTimeoutMilliseconds, DataChunk);
    }
}

void TARNSocketUploadController2::updateProgressDisplayAndShowVerifyMsg(bool verify)
{
    const double size = double(m_currentAsset->assetSizeValue());
    const double done = std::min(double(m_fileOffset), size);
    // An asset of size zero counts as fully done, which also avoids a division by zero.
    const double assetPercent = size > 0 ? done / size * 100.0 : 100.0;
    const double overall = m_totalAccumulatedBytes + done;
    const double overallPercent = m_totalUploadableBytes > 0 ? overall / m_totalUploadableBytes * 100.0 : 100.0;
    const double elapsed = now() - m_startTime;
    double throughput = 0;
    double remaining = 0;
    if (overall > 0 && elapsed > 0) {
        throughput = overall / elapsed;
        // The expected total time less the time spent: 100 of 300 bytes in 20 units of time give a
        // throughput of 5, so 300 / 5 - 20 = 40 units remain.
        remaining = m_totalUploadableBytes / throughput - elapsed;
    }
    m_progressController.setAssetProgressValue(assetPercent, false);
    m_progressController.setTotalProgressValue(overallPercent, false);
    // The asset's line gets zeros for throughput and remaining time; both are worked out for the
    // whole session and go to the total line below.
    m_progressController.setAssetProgressString(
        verify ? tarnLocalizedString(QStringLiteral("UploadVerify"))
               : uploadProgresStringForCurrent(done, size, int(assetPercent), 0, 0));
    m_progressController.setTotalProgressString(
        uploadProgresStringForCurrent(overall, m_totalUploadableBytes, int(overallPercent), throughput, remaining));
}

// Each command that has been written asks for its reply under the matching tag. Reading starts
// only then, so the reply's time-out does not run while the command is still going out.
void TARNSocketUploadController2::didWrite(AsyncSocket* socket, long tag)
{
    switch (tag) {
    case UploadCommand:
        tarnLogLine(QStringLiteral("Upload message written"));
        socket->readData(socketTimeoutMilliseconds, UploadCommandReply);
        break;
    case DataChunk:
        if (m_fileOffset == 0)
            tarnLogLine(QStringLiteral("First data chunk written"));
        // A gigabyte is sixteen thousand chunks: the texts are made afresh
        // only as often as a person can read them.
        if (!m_progressClock.isValid() || m_progressClock.elapsed() >= progressIntervalMilliseconds) {
            m_progressClock.start();
            updateProgressDisplayAndShowVerifyMsg(false);
        }
        // Chunks with this tag are exactly chunkSize long; the shorter ending has its own tag. The
        // sum is the offset that uploadMessage() sends after a reconnect.
        m_fileOffset += chunkSize;
        --m_chunksInFlight;
        // One place in the queue is free again, and this call fills it.
        uploadAssetData();
        break;
    case FinalDataChunk:
        tarnLogLine(QStringLiteral("Final chunk written"));
        updateProgressDisplayAndShowVerifyMsg(true);
        // The acknowledgement comes back on the data connection, not on the control connection.
        socket->readData(socketTimeoutMilliseconds, DataAcknowledgement);
        break;
    case VerifyCommand:
        tarnLogLine(QStringLiteral("File verify message written"));
        socket->readData(socketTimeoutMilliseconds, VerifyCommandReply);
        break;
    case CommitCommand:
        tarnLogLine(QStringLiteral("Commit message written"));
        socket->readData(socketTimeoutMilliseconds, CommitCommandReply);
        break;
    case CleanCommand:
        tarnLogLine(QStringLiteral("Clean upload message written"));
        socket->readData(cleanReplyTimeoutMilliseconds, CleanCommandReply);
        break;
    case CancelCommand:
        tarnLogLine(QStringLiteral("Cancel upload message written"));
        socket->readData(socketTimeoutMilliseconds, CancelCommandReply);
        break;
    default:
        break;
    }
}

void TARNSocketUploadController2::didRead(AsyncSocket* socket, const QByteArray& data, long tag)
{
    if (tag == LeftOver) {
        tarnLog("Errored Data: %s", data.constData());
        return;
    }
    // A reply may come in pieces: it is read until "ENDMSG" has come, it
    // grows too long to be one, or nothing more comes for a while.
    m_replyBuffer += data;
    // At 64 KiB the text is passed on even without the end mark, so a peer that never sends one
    // cannot make the buffer grow without limit.
    if (!m_replyBuffer.contains("ENDMSG") && m_replyBuffer.size() < longestReply) {
        socket->readData(tag == CleanCommandReply ? cleanReplyTimeoutMilliseconds : socketTimeoutMilliseconds, tag);
        m_replySocket = socket;
        m_replyTag = tag;
        // Each piece starts the quiet time afresh, so it is measured from the last piece and not
        // from the first.
        m_replySettle.start();
        return;
    }
    // Without this the timer could fire after the reply was handled and pass on an empty one under
    // the old tag.
    m_replySettle.stop();
    // The bytes are decoded only once the reply is together, so a UTF-8 character split between
    // two pieces is read correctly.
    const QString reply = QString::fromUtf8(m_replyBuffer);
    m_replyBuffer.clear();
    replyReceived(tag, reply);
}

void TARNSocketUploadController2::replyReceived(long tag, const QString& reply)
{
    switch (tag) {
    case UploadCommandReply: {
        if (!isSuccess(reply)) {
            refuse(reply, QStringLiteral("Unable to initiate upload session"));
            return;
        }
        // The server's offset wins when it is above zero; one that is no
        // number, or lies past the end of the file, would send what the
        // server must not get.
        const QString offsetText = successField(reply, 1, QStringLiteral("FileOffset - "));
        bool offsetOk = false;
        const quint64 offset = offsetText.toULongLong(&offsetOk);
        if (!offsetOk || offset > quint64(m_currentAsset->assetSizeValue())) {
            tarnLog("Unusable resume offset in the upload reply: %s", qUtf8Printable(reply));
            failAsset(QStringLiteral("The upload server gave an unusable resume offset"));
            return;
        }
        if (m_commitPending && offset == 0 && m_currentAsset->assetSizeValue() > 0) {
            // The commit of an earlier run went out after the server had
            // verified its whole copy; only a commit takes that copy away.
            // The asset is committed: it is not sent again.
            tarnLog("The server no longer holds %s, whose commit an earlier run sent: taken as committed",
                    qUtf8Printable(m_currentAsset->fileName()));
            m_controlState = ControlCommitting;
            m_controlSocket->disconnect();
            return;
        }
        if (qint64(offset) > m_serverOffsetMark) {
            // The server holds more than before: the last attempt was not in
            // vain.
            m_uploadFailureCount = 0;
            m_serverOffsetMark = qint64(offset);
        }
        // The server's copy decides where the data resumes, also when it
        // has nothing: bytes this side handed to a connection that then
        // broke may never have arrived, and sending from past them would
        // leave a hole in the server's copy.
        m_fileOffset = offset;
        const QString portText = successField(reply, 2, QStringLiteral("DynamicPort - "));
        bool portOk = false;
        const uint port = portText.toUInt(&portOk);
        if (!portOk || port == 0 || port > 65535) {
            tarnLog("No usable data port in the upload reply: %s", qUtf8Printable(reply));
            failAsset(QStringLiteral("The upload server gave no usable data port"));
            return;
        }
        makeDataSocket();
        m_portGiven = true;
        m_dataPort = quint16(port);
        // The data starts afresh from the offset agreed on.
        m_fileHandle.close();
        m_finalChunkQueued = false;
        if (connectToDataPort()) {
            m_connectFailureCount = 0;
            uploadAssetData();
        }
        return;
    }
    case DataAcknowledgement:
        if (reply.contains(successMark)) {
            m_uploadState = DataAcknowledged;
            m_dataSocket->disconnectAfterWriting();
        } else {
            tarnLog("The data was not acknowledged: %s", qUtf8Printable(reply));
            failAsset(QStringLiteral("The upload server did not confirm the data"));
        }
        return;
    case VerifyCommandReply: {
        if (!isSuccess(reply)) {
            refuse(reply, QStringLiteral("Unable to verify upload"));
            return;
        }
        if (successField(reply, 1, QStringLiteral("MD5 - ")) == m_currentAsset->assetHash()) {
            callCommitUploadNew();
            return;
        }
        m_uploadState = Failed;
        m_errorMessage = tarnLocalizedString(
            QStringLiteral("This file may have been corrupted during the upload. (The MD5 hashes do not match.)"));
        tarnLogLine(QStringLiteral("Sending cleanup command..."));
        m_controlSocket->writeData(cleanUploadMessage(), socketTimeoutMilliseconds, CleanCommand);
        return;
    }
    case CommitCommandReply:
        if (!isSuccess(reply)) {
            // Refused: the server did not commit, and a later run must send
            // the asset again rather than take it as committed.
            markResumeRecord(ResumeFile::commitSentKey, false);
            refuse(reply, QStringLiteral("Unable to commit upload metadata"));
            return;
        }
        m_controlSocket->disconnect();
        return;
    case CleanCommandReply:
    case CancelCommandReply:
        m_controlSocket->disconnect();
        return;
    default:
        return;
    }
}

void TARNSocketUploadController2::refuse(const QString& reply, const QString& textKey)
{
    const QString code = parseErrorResponse(reply);
    const QString codeText = mapErrorCode(code);
    tarnLog("Error occurred on uploadMessage send, message: %s", qUtf8Printable(codeText));
    if (code == QLatin1String("20") && !m_freshCredentialsAsked) {
        // The session ended under the upload: the agent is asked once for a
        // fresh sign-in, and the asset resumes with it after the usual wait.
        m_freshCredentialsAsked = true;
        m_renewingSession = true;
        tarnLogLine(QStringLiteral("The agent token was refused: asking the agent for fresh credentials"));
        m_environment.requestFreshCredentials();
        m_uploadState = Connecting;
        m_hasError = true;
        if (m_dataSocket)
            m_dataSocket->disconnect();
        m_controlSocket->disconnect();
        return;
    }
    // The user is told what the server said, not only which step it refused.
    QString cause;
    if (code == QLatin1String("20"))
        cause = tarnLocalizedString(QStringLiteral("the session expired and no fresh sign-in came from Tarn App"))
            + QStringLiteral(", ");
    if (!code.isEmpty()) {
        QString codeCause = filledFormat(tarnLocalizedString(QStringLiteral("code %@")), {code});
        if (!codeText.isEmpty())
            codeCause = tarnLocalizedString(codeText) + QStringLiteral(", ") + codeCause;
        cause += codeCause;
    }
    failAsset(textKey, cause);
}

void TARNSocketUploadController2::failAsset(const QString& textKey, const QString& cause)
{
    m_uploadState = Failed;
    m_errorMessage = withCause(tarnLocalizedString(textKey), cause);
    if (m_dataSocket)
        m_dataSocket->disconnect();
    if (m_controlSocket->isConnected()) {
        m_controlSocket->disconnect();
        return;
    }
    // Nothing left to close: the asset fails at once.
    m_fileHandle.close();
    m_progressController.showUploadFailedAlert(m_errorMessage);
    callAbortUploadNewIsUserCanceled(false);
}

void TARNSocketUploadController2::willDisconnect(const QString& error)
{
    if (!error.isEmpty()) {
        tarnLog("Socket closing with error: %s", qUtf8Printable(error));
        m_hasError = true;
        m_lastSocketError = error;
    }
}

void TARNSocketUploadController2::socketDisconnected(AsyncSocket* socket)
{
    m_fileHandle.close();
    if (socket == m_replySocket) {
        m_replySettle.stop();
        m_replyBuffer.clear();
    }

    const bool dataSocketClosed = socket != m_controlSocket;
    // A cancelled session does not reconnect: the closing of the control
    // connection carries the cancellation.
    if (!m_cancelRequestFlag && ((m_hasError && m_uploadState == Connected) || m_uploadState == Connecting)) {
        if (m_controlSocket->isConnected() || (m_dataSocket && m_dataSocket->isConnected())) {
            // The data connection broke while the control connection stays
            // open and idle: nothing would ever close it, so it is closed
            // here, and its closing reconnects.
            if (dataSocketClosed && m_controlSocket->isConnected())
                m_controlSocket->disconnect();
            return;
        }
        // Both connections of a broken link report their end: the second
        // finds the next attempt already waiting.
        if (m_reconnectTimer.isActive())
            return;
        noteDropCause(dataSocketClosed);
        if (m_uploadFailureCount > 4) {
            tarnLogLine(QStringLiteral("Socket failed too many times, notifying user"));
            m_uploadState = Failed;
            m_errorMessage = m_controlEverConnected
                ? withCause(tarnLocalizedString(QStringLiteral("Connection dropped too many times")), m_dropCause)
                : withCause(tarnLocalizedString(QStringLiteral("Unable to connect to the upload server")), m_dropCause);
            tarnLog("%s", qUtf8Printable(m_errorMessage));
            m_progressController.showUploadFailedAlert(m_errorMessage);
            callAbortUploadNewIsUserCanceled(false);
            return;
        }
        m_uploadState = Connecting;
        m_reconnectTimer.start(m_reconnectDelay);
        ++m_uploadFailureCount;
        showRetryWait();
        return;
    }

    if (dataSocketClosed) {
        if (!m_hasError && m_uploadState == DataAcknowledged) {
            tarnLogLine(QStringLiteral("Data upload complete. Sending MD5 command..."));
            m_controlSocket->writeData(md5Message(), socketTimeoutMilliseconds, VerifyCommand);
        }
        return;
    }

    if (m_hasError && m_uploadState == DataAcknowledged) {
        tarnLogLine(QStringLiteral("Failed to retrieve MD5 Hash verification from server, notifying user"));
        m_uploadState = Failed;
        m_errorMessage = tarnLocalizedString(QStringLiteral("Unable to verify uploaded file (MD5 Hash failure)"));
        m_progressController.showUploadFailedAlert(m_errorMessage);
        callAbortUploadNewIsUserCanceled(false);
    } else if (m_cancelRequestFlag) {
        cleanUpAfterCancel();
    } else if (m_uploadState != Failed && m_uploadState != ControlMovingData) {
        // (ControlMovingData, 8, is no upload state; the rule names it all the same.)
        m_totalAccumulatedBytes += double(m_currentAsset->assetSizeValue());
        pugi::xml_document success;
        handleControlConnectionCompletion(success.append_child("Success"), QString());
    } else {
        m_progressController.showUploadFailedAlert(m_errorMessage);
        callAbortUploadNewIsUserCanceled(false);
    }
}

QString TARNSocketUploadController2::withCause(const QString& message, const QString& cause)
{
    if (cause.isEmpty())
        return message;
    return QStringLiteral("%1 (%2)").arg(message, cause);
}

void TARNSocketUploadController2::noteDropCause(bool dataSocketClosed)
{
    const QString error = m_lastSocketError.isEmpty() ? QStringLiteral("no reason given") : m_lastSocketError;
    const auto address = [this](quint16 port) { return m_serverHost + QLatin1Char(':') + QString::number(port); };
    if (!m_controlEverConnected)
        m_dropCause = address(m_controlPort) + QStringLiteral(": ") + error;
    else if (!m_portGiven)
        m_dropCause = tarnLocalizedString(QStringLiteral("the server closed the connection without a data port"));
    else if (!m_dataEverConnected)
        m_dropCause = filledFormat(tarnLocalizedString(QStringLiteral("the data port %@ did not answer: %@")),
                                   {address(m_dataPort), error});
    else if (dataSocketClosed || m_hasError)
        m_dropCause = filledFormat(tarnLocalizedString(QStringLiteral("the connection broke: %@")), {error});
    m_lastSocketError.clear();
}

void TARNSocketUploadController2::showRetryWait()
{
    // The bars keep what the server holds; the text says what comes next.
    updateProgressDisplayAndShowVerifyMsg(false);
    const int seconds = (m_reconnectDelay + 999) / 1000;
    m_progressController.setAssetProgressString(filledFormat(
        tarnLocalizedString(m_renewingSession ? QStringLiteral("Session expired, signing in again; retrying in %@ s")
                                              : QStringLiteral("Connection lost, retrying in %@ s")),
        {QString::number(seconds)}));
    m_renewingSession = false;
}

void TARNSocketUploadController2::cleanUpAfterCancel()
{
    tarnLogLine(QStringLiteral("Cleaning up resume data ..."));
    for (Asset* asset : std::as_const(m_uploadAssets)) {
        m_environment.removePListObject(asset->fileName());
        asset->setAssetToken(FileUtilities::uniqueString());
    }
    m_environment.removePListObject(ResumeFile::currentOrganizationKey);
    tarnLogLine(QStringLiteral("User canceled, calling abort now"));
    callAbortUploadNewIsUserCanceled(true);
}

void TARNSocketUploadController2::callCommitUploadNew()
{
    m_progressController.setAssetProgressValue(0, true);
    m_progressController.setAssetProgressString(tarnLocalizedString(QStringLiteral("UploadCommit")));
    m_controlState = ControlCommitting;
    // From here on the server may commit the asset: a run that ends before
    // the answer must not send it again.
    markResumeRecord(ResumeFile::commitSentKey);
    m_controlSocket->writeData(commitMessage(), socketTimeoutMilliseconds, CommitCommand);
}

void TARNSocketUploadController2::callAbortUploadNewIsUserCanceled(bool userCanceled)
{
    m_progressController.setAssetProgressValue(0, true);
    m_progressController.setAssetProgressString(tarnLocalizedString(QStringLiteral("TARNUploadProcessing")));
    tarnLog("Aborting Asset: %s", qUtf8Printable(m_currentAsset->assetName()));
    // The completion call below has the same arguments as after a successful upload, so this state
    // is what tells the two kinds of abort from a success.
    m_controlState = userCanceled ? ControlAbortingOnCancel : ControlAbortingOnFailure;
    pugi::xml_document success;
    handleControlConnectionCompletion(success.append_child("Success"), QString());
}

void TARNSocketUploadController2::cancelUpload()
{
    if (m_cancelRequestFlag)
        return;
    // Set before anything is closed: it keeps socketDisconnected() from reconnecting when the data
    // connection ends below. It also makes a second cancel do nothing.
    m_cancelRequestFlag = true;
    tarnLog("Upload canceled: %u", unsigned(m_controlState));
    if (m_controlState == ControlMovingData) {
        if (m_dataSocket)
            m_dataSocket->disconnect();
        if (m_controlSocket->isConnected()) {
            // The reply to this command closes the control connection, and socketDisconnected()
            // then calls cleanUpAfterCancel().
            m_controlSocket->writeData(cancelMessage(), socketTimeoutMilliseconds, CancelCommand);
            return;
        }
    } else {
        cancelPendingRequest();
        if (m_dataSocket)
            m_dataSocket->disconnect();
        // A command may still be waiting for its reply, so the connection is left open; the
        // cancellation is taken up when it closes.
        if (m_controlSocket->isConnected())
            return;
    }
    // Waiting to reconnect, with nothing open whose closing would carry the
    // cancellation: it takes effect now.
    m_reconnectTimer.stop();
    cleanUpAfterCancel();
}
