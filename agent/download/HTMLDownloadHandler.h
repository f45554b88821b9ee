#pragma once

#include "download/TARNDownloadHandler.h"

#include <QFile>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QUrl>

class Defaults;
class QNetworkAccessManager;

// Fetches an asset's file from its download URL into the temporary file,
// streamed to the disk as it comes, with the service's time-out, progress and
// cancel. Certificates are verified. A failed transfer is not retried.
//
// Only http and https URLs are fetched, and followed when redirected, up to
// maximumRedirects times and never from https to http; any other (file:,
// data:, ftp:, one without a scheme) fails the asset with the reason, before
// anything is read or written.
//
// A temporary file that an earlier transfer of the asset left behind (no
// larger than the announced size) is taken up where it ends: the request
// asks for the rest with "Range: bytes=N-", and a "206 Partial Content"
// whose Content-Range starts at N is appended. Any other answer to it (the
// whole file from a server without ranges, a part from elsewhere, a refused
// range) starts the file over from byte 0, so that no wrong byte is ever
// appended. The delegate hears of the bytes fetched by this transport only.
class HTMLDownloadHandler : public QObject, public TARNDownloadHandler {
    Q_OBJECT

public:
    static constexpr int maximumRedirects = 5;

    HTMLDownloadHandler(std::shared_ptr<MediaAsset> asset, TARNDownloadHandlerDelegate* delegate,
                        const Defaults& defaults, QNetworkAccessManager& network, QObject* parent = nullptr);
    ~HTMLDownloadHandler() override;

    bool startDownload() override;
    void cancelDownload() override;
    // Releases the download; the transport is inactive from then on.
    void clearDownload() override;
    bool downloadIsActive() const override { return m_download != nullptr; }

private:
    // What the answer's head says to do with its body.
    enum class Answer { Undecided, Write, Discard, AlreadyWhole };

    // Asks for the file from `offset` on (the whole file for 0).
    void request(quint64 offset);
    // Judges the answer's head once it has come; false when the file was
    // started over or the transfer failed over it.
    bool judgeAnswer();
    void startOver(const QString& reason);
    // Asks again at a redirect's location, when it is one to follow.
    void follow(const QByteArray& location);
    void receive();
    void finished();
    void fail(int code, const QString& description);

    const Defaults& m_defaults;
    QNetworkAccessManager& m_network;
    QPointer<QNetworkReply> m_download;
    QFile m_file;
    // What is asked for: the download URL, or where it was redirected to.
    QUrl m_url;
    int m_redirects = 0;
    // Where the request asked the file from.
    quint64 m_offset = 0;
    // The bytes in the temporary file.
    quint64 m_held = 0;
    Answer m_answer = Answer::Undecided;
    bool m_startedOver = false;
    QByteArray m_buffer;
    bool m_ended = false;
};
