#pragma once

#include "core/UrlError.h"
#include "download/TARNDownloadHandler.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

class Defaults;

// Fetches an asset's file from the service's download socket server: one
// request line carrying the file request, then the file's bytes from
// "fileOffset" on until the server closes. A connection that breaks is made
// again a second later, asking for the file from the bytes already received,
// up to five times; every chunk goes straight to the temporary file. A
// temporary file that an earlier transfer of the asset left behind (no
// larger than the announced size) is taken up the same way: the first
// request asks from its end. The delegate hears of the bytes fetched by this
// transport only.
//
// A connection that ends before the size the service announced is a broken
// one, whatever the socket says: a reset and an orderly close look alike to
// the socket layer, and taking a cut-off file for a whole one would pass a
// truncated file on. Bytes beyond the announced size fail the asset.
class SocketDownloadHandler : public QObject, public TARNDownloadHandler {
    Q_OBJECT

public:
    static constexpr int socketTimeoutMilliseconds = 900 * 1000;

    SocketDownloadHandler(std::shared_ptr<MediaAsset> asset, const QString& serverHost, quint16 serverPort,
                          const QString& agentToken, TARNDownloadHandlerDelegate* delegate, const Defaults& defaults,
                          QObject* parent = nullptr);
    ~SocketDownloadHandler() override;

    bool startDownload() override;
    void cancelDownload() override;
    void clearDownload() override {}
    bool downloadIsActive() const override { return m_downloadIsActive; }

    // Starts one connection; true when the attempt is under way.
    bool connectToServer();
    // The "downloadAsset" file request, compact XML.
    QString fileRequestXML() const;

    quint64 fileOffset() const { return m_fileOffset; }
    // The wait before a broken connection is made again (1 second; tests
    // shorten it).
    void setReconnectDelay(int milliseconds) { m_reconnectDelay = milliseconds; }

private:
    void connected();
    void readData();
    // Appends a piece of the file; false when the transfer broke over it.
    bool store(QByteArrayView data);
    void disconnected();
    void breakConnection(const QString& description);

    QTcpSocket m_socket;
    const Defaults& m_defaults;
    QString m_serverHost;
    quint16 m_serverPort;
    QString m_agentToken;
    QFile m_fileHandle;
    quint64 m_fileOffset = 0;
    qint32 m_connectFailureCount = 0;
    qint32 m_downloadFailureCount = 0;
    UrlError m_error;
    bool m_hasError = false;
    bool m_cancelRequestFlag = false;
    bool m_downloadIsActive = false;
    bool m_failedForGood = false;
    int m_reconnectDelay = 1000;
    QTimer m_readTimer;
    QTimer m_reconnectTimer;
    QByteArray m_buffer;
};
