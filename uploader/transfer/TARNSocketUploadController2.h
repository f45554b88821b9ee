#pragma once

#include "transfer/TARNUploadController.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>

class AsyncSocket;

// The uploader's default transport: each asset goes to the upload server over
// two connections, a control connection for small XML commands and their
// "ACK" answers, and a data connection to the port the server assigns for the
// asset, on which the file travels from the server's resume offset on. The
// server's MD5 of what it received is checked against the asset's before the
// asset is committed with its metadata. Broken connections are retried, and
// the upload resumes where the server's copy ends. Makes no web-service call.
class TARNSocketUploadController2 : public TARNUploadController {
    Q_OBJECT

public:
    enum UploadState {
        Starting = 0,
        Connecting = 1,
        SendingUploadCommand = 2,
        ConnectAttemptsExhausted = 3,
        Connected = 4,
        Failed = 7,
        DataAcknowledged = 9,
    };
    // The numbers that mark each write and read.
    enum Tag : long {
        LeftOver = 3,
        UploadCommand = 4,
        UploadCommandReply = 5,
        DataChunk = 8,
        FinalDataChunk = 10,
        VerifyCommand = 11,
        VerifyCommandReply = 12,
        CancelCommand = 13,
        CancelCommandReply = 14,
        CommitCommand = 15,
        CommitCommandReply = 16,
        CleanCommand = 17,
        CleanCommandReply = 18,
        DataAcknowledgement = 19,
    };
    static constexpr quint32 chunkSize = 65536;
    static constexpr int frameSize = 2048;
    static constexpr int socketTimeoutMilliseconds = 900 * 1000;
    static constexpr int cleanReplyTimeoutMilliseconds = 60 * 1000;
    // Chunks queued on the data connection beyond the one being written.
    static constexpr int chunksAhead = 16;
    // The least time between two updates of the progress texts.
    static constexpr int progressIntervalMilliseconds = 100;

    TARNSocketUploadController2(UploadProgressController& progressController, UploadEnvironment& environment,
                                const QList<Asset*>& assets, const QVariantMap& organization, const QString& contactID,
                                const QString& releaseName, QObject* parent = nullptr);
    ~TARNSocketUploadController2() override;

    void uploadAllAssets() override;
    void handleAssetXMLUpload() override;
    void handleAssetUpload(bool isResume) override;
    void callCommitUploadNew() override;
    void callAbortUploadNewIsUserCanceled(bool userCanceled) override;
    void cancelUpload() override;

    // The five commands, each framed for the control connection: the text
    // followed by zero bytes up to 2048 (or up to the next multiple of 2048
    // for a command that does not fit one frame).
    QByteArray uploadMessage() const;
    QByteArray md5Message() const;
    QByteArray cancelMessage() const;
    QByteArray commitMessage() const;
    QByteArray cleanUploadMessage() const;

    // A command element framed for the control connection of `host`:`port`.
    static QByteArray frameCommand(const QString& scheme, const QString& host, quint16 port,
                                   const pugi::xml_node& command);

    // The code of an "ACK: ERROR, Code - N" answer, empty when it has none.
    static QString parseErrorResponse(const QString& reply);
    // The text of a protocol error code; empty for an unknown code.
    static QString mapErrorCode(const QString& code);
    // Field `index` of a success answer ("ACK: Success" is field 0) with its
    // label removed; null when the answer has no such field.
    static QString successField(const QString& reply, int index, const QString& label);

    // How long to wait before connecting again (10 seconds; tests shorten it).
    void setReconnectDelay(int milliseconds) { m_reconnectDelay = milliseconds; }
    // How long a reply without "ENDMSG" may pause before it is taken as it is.
    static constexpr int replySettleMilliseconds = 2000;

    quint64 fileOffset() const { return m_fileOffset; }

private:
    void startUpload();
    bool connectToServer();
    bool connectToDataPort();
    void uploadAssetData();
    void updateProgressDisplayAndShowVerifyMsg(bool verify);

    void controlConnected();
    void dataConnected();
    void didWrite(AsyncSocket* socket, long tag);
    void didRead(AsyncSocket* socket, const QByteArray& data, long tag);
    void replyReceived(long tag, const QString& reply);
    void willDisconnect(const QString& error);
    void socketDisconnected(AsyncSocket* socket);
    void refuse(const QString& reply, const QString& textKey);
    // Fails the asset with `text` (a localisation key) and its cause: the connections are
    // closed and their closing shows the alert and aborts the asset.
    void failAsset(const QString& textKey, const QString& cause = QString());
    void cleanUpAfterCancel();
    // "message (cause)", or the message alone without a cause.
    static QString withCause(const QString& message, const QString& cause);
    // Why the connection that just closed was lost, for the failure that
    // ends a run of drops.
    void noteDropCause(bool dataSocketClosed);
    // The wait before the next attempt, on the bars and in the text.
    void showRetryWait();
    AsyncSocket* makeDataSocket();
    QByteArray frame(const pugi::xml_node& command) const;
    // The children every command but the commit begins with.
    void identityChildren(pugi::xml_node command) const;

    AsyncSocket* m_controlSocket = nullptr;
    QPointer<AsyncSocket> m_dataSocket;
    QString m_agentToken;
    QString m_serverHost;
    quint16 m_controlPort = 0;
    quint16 m_dataPort = 0;
    quint64 m_fileOffset = 0;
    // The next byte to queue; ahead of fileOffset by the chunks in flight.
    quint64 m_sendOffset = 0;
    int m_chunksInFlight = 0;
    QElapsedTimer m_progressClock;
    bool m_finalChunkQueued = false;
    quint16 m_connectFailureCount = 0;
    quint16 m_uploadFailureCount = 0;
    QFile m_fileHandle;
    bool m_cancelRequestFlag = false;
    bool m_hasError = false;
    // The most the server has said it holds of the current asset; -1 before
    // its first answer.
    qint64 m_serverOffsetMark = -1;
    bool m_controlEverConnected = false; // for the current asset
    bool m_portGiven = false; // in the current attempt
    bool m_dataEverConnected = false; // in the current attempt
    QString m_lastSocketError;
    QString m_dropCause;
    // Fresh credentials were asked for once in this session; the wait
    // before the next attempt is for them.
    bool m_freshCredentialsAsked = false;
    bool m_renewingSession = false;
    // An earlier run sent the current asset's commit command.
    bool m_commitPending = false;
    int m_reconnectDelay = 10 * 1000;
    QTimer m_reconnectTimer;
    QByteArray m_replyBuffer;
    // A reply that stops short of "ENDMSG" is taken as it is once nothing
    // more has come for a while.
    QTimer m_replySettle;
    QPointer<AsyncSocket> m_replySocket;
    long m_replyTag = 0;
};
