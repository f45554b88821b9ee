#pragma once

#include "download/TARNDownloadHandler.h"

#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

class Defaults;
class QNetworkAccessManager;

// Fetches an asset's file from its download URL into the temporary file,
// streamed to the disk as it comes, with the service's time-out, progress and
// cancel. Certificates are verified. A failed transfer is not retried.
class HTMLDownloadHandler : public QObject, public TARNDownloadHandler {
    Q_OBJECT

public:
    HTMLDownloadHandler(std::shared_ptr<MediaAsset> asset, TARNDownloadHandlerDelegate* delegate,
                        const Defaults& defaults, QNetworkAccessManager& network, QObject* parent = nullptr);
    ~HTMLDownloadHandler() override;

    bool startDownload() override;
    void cancelDownload() override;
    // Releases the download; the transport is inactive from then on.
    void clearDownload() override;
    bool downloadIsActive() const override { return m_download != nullptr; }

private:
    void receive();
    void finished();
    void fail(int code, const QString& description);

    const Defaults& m_defaults;
    QNetworkAccessManager& m_network;
    QPointer<QNetworkReply> m_download;
    QFile m_file;
    quint64 m_received = 0;
    QByteArray m_buffer;
    bool m_ended = false;
};
