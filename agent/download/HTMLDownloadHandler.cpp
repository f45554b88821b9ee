#include "download/HTMLDownloadHandler.h"

#include "core/Defaults.h"
#include "core/Logging.h"
#include "core/ServiceSettings.h"
#include "core/UrlError.h"
#include "download/TARNDownloadHandlerDelegate.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

HTMLDownloadHandler::HTMLDownloadHandler(std::shared_ptr<MediaAsset> asset, TARNDownloadHandlerDelegate* delegate,
                                         const Defaults& defaults, QNetworkAccessManager& network, QObject* parent)
    : QObject(parent)
    , TARNDownloadHandler(std::move(asset), delegate)
    , m_defaults(defaults)
    , m_network(network)
{
}

HTMLDownloadHandler::~HTMLDownloadHandler()
{
    // The transfer is dropped silently: clearDownload cuts the signals before it aborts, and the
    // delegate gets no call.
    m_ended = true;
    clearDownload();
}

namespace {

// Why `url` is not fetched, in the words of `scheme` and `none`; empty when
// it is: only http and https are, so that a service cannot have a local file
// (file:) or made-up bytes (data:) filed as a delivery.
QString schemeRefusal(const QUrl& url, const QString& scheme, const QString& none)
{
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        return {};
    const QString refusal = url.scheme().isEmpty() ? none : scheme.arg(url.scheme());
    return refusal + QStringLiteral(": only http and https URLs are fetched");
}

} // namespace

bool HTMLDownloadHandler::startDownload()
{
    m_url = QUrl(currentAsset()->downloadUrl);
    if (currentAsset()->downloadUrl.isEmpty() || !m_url.isValid() || currentAsset()->tempFilePath().isEmpty())
        return false;
    const QString refusal = schemeRefusal(m_url, QStringLiteral("The download URL has the scheme \"%1\""),
                                          QStringLiteral("The download URL has no scheme"));
    if (!refusal.isEmpty()) {
        // The asset fails with the reason, before its file is touched.
        tarnLog("%s", qUtf8Printable(refusal));
        QMetaObject::invokeMethod(
            this,
            [this, refusal] {
                if (!m_ended)
                    fail(QNetworkReply::ProtocolUnknownError, refusal);
            },
            Qt::QueuedConnection);
        return true;
    }
    m_file.setFileName(currentAsset()->tempFilePath());
    currentAsset()->checkDownloadDirectory(m_defaults);
    const quint64 held = currentAsset()->heldTemporaryBytes();
    const bool opened = held > 0 ? m_file.open(QIODevice::ReadWrite) && m_file.seek(qint64(held))
                                 : m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened) {
        tarnLog("Cannot write %s: %s", qUtf8Printable(m_file.fileName()), qUtf8Printable(m_file.errorString()));
        return false;
    }
    if (held > 0)
        tarnLog("Resuming the download at %llu of %s bytes", static_cast<unsigned long long>(held),
                qUtf8Printable(currentAsset()->assetFileSize));
    request(held);
    tarnLog("Downloading to: %s", qUtf8Printable(m_file.fileName()));
    return true;
}

void HTMLDownloadHandler::request(quint64 offset)
{
    m_offset = offset;
    m_held = offset;
    m_answer = Answer::Undecided;
    currentAsset()->resumedFromOffset = offset;
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Redirects are followed here, where their scheme and number are judged.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(ServiceSettings::urlTimeoutSeconds(m_defaults) * 1000));
    if (offset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        // A range counts the bytes of the file itself, not of a compressed
        // form of it.
        request.setRawHeader("Accept-Encoding", "identity");
    }
    m_download = m_network.get(request);
    // Without a bound the network layer keeps the whole file in memory
    // until it is read; with one it waits for the disk.
    m_download->setReadBufferSize(4 << 20);
    connect(m_download, &QNetworkReply::readyRead, this, &HTMLDownloadHandler::receive);
    connect(m_download, &QNetworkReply::finished, this, &HTMLDownloadHandler::finished);
}

void HTMLDownloadHandler::follow(const QByteArray& location)
{
    const QUrl target = m_url.resolved(QUrl::fromEncoded(location.trimmed()));
    QString refusal;
    if (location.trimmed().isEmpty() || !target.isValid())
        refusal = QStringLiteral("The download was redirected without a valid location");
    else if (++m_redirects > maximumRedirects)
        refusal = QStringLiteral("The download was redirected more than %1 times").arg(maximumRedirects);
    else
        refusal = schemeRefusal(target, QStringLiteral("The download was redirected to a URL with the scheme \"%1\""),
                                QStringLiteral("The download was redirected to a URL without a scheme"));
    // As the network layer would by itself: never from https to http.
    if (refusal.isEmpty() && m_url.scheme() == QLatin1String("https") && target.scheme() == QLatin1String("http"))
        refusal = QStringLiteral("The download was redirected from https to http");
    if (!refusal.isEmpty()) {
        fail(QNetworkReply::ProtocolUnknownError, refusal);
        return;
    }
    clearDownload();
    m_url = target;
    request(m_offset);
}

bool HTMLDownloadHandler::judgeAnswer()
{
    const int status = m_download->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        follow(m_download->rawHeader("Location"));
        return false;
    }
    const QString contentRange = QString::fromLatin1(m_download->rawHeader("Content-Range")).trimmed();
    const std::optional<quint64> size = currentAsset()->assetFileSizeInBytes();
    if (status == 206) {
        static const QRegularExpression part(QStringLiteral(R"(^bytes\s+(\d+)-(\d+)/(\d+|\*)$)"));
        const QRegularExpressionMatch match = part.match(contentRange);
        const QByteArray encoding = m_download->rawHeader("Content-Encoding").trimmed().toLower();
        const bool fits = match.hasMatch() && match.captured(1).toULongLong() == m_offset
            && (match.captured(3) == QLatin1String("*") || !size || match.captured(3).toULongLong() == *size)
            && (encoding.isEmpty() || encoding == "identity");
        if (!fits) {
            startOver(QStringLiteral("the server sent the part \"%1\" for the bytes from %2")
                          .arg(contentRange)
                          .arg(m_offset));
            return false;
        }
        m_answer = Answer::Write;
        return true;
    }
    if (status == 416 && m_offset > 0) {
        // Nothing is left to fetch when the file is already whole.
        static const QRegularExpression whole(QStringLiteral(R"(^bytes\s+\*/(\d+)$)"));
        const QRegularExpressionMatch match = whole.match(contentRange);
        if (match.hasMatch() && size && match.captured(1).toULongLong() == *size && m_offset == *size) {
            m_answer = Answer::AlreadyWhole;
            return true;
        }
        startOver(QStringLiteral("the server refused the bytes from %1").arg(m_offset));
        return false;
    }
    if (status >= 200 && status < 300) {
        if (m_offset > 0) {
            // The whole file, from a server that does not serve parts: it
            // replaces what was held.
            tarnLog("The server sent the whole file: downloading %s from the start", qUtf8Printable(m_file.fileName()));
            if (!m_file.resize(0) || !m_file.seek(0)) {
                fail(QNetworkReply::UnknownContentError,
                     QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
                return false;
            }
            m_offset = 0;
            m_held = 0;
            currentAsset()->resumedFromOffset = 0;
        }
        m_answer = Answer::Write;
        return true;
    }
    // An error page is no part of the file.
    m_answer = Answer::Discard;
    return true;
}

void HTMLDownloadHandler::startOver(const QString& reason)
{
    if (m_startedOver) {
        fail(QNetworkReply::UnknownContentError,
             QStringLiteral("The download could not be started over: %1").arg(reason));
        return;
    }
    m_startedOver = true;
    tarnLog("Downloading %s from the start: %s", qUtf8Printable(m_file.fileName()), qUtf8Printable(reason));
    clearDownload();
    if (!m_file.resize(0) || !m_file.seek(0)) {
        fail(QNetworkReply::UnknownContentError,
             QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
        return;
    }
    request(0);
}

void HTMLDownloadHandler::receive()
{
    if (m_ended || !m_download)
        return;
    if (m_answer == Answer::Undecided && !judgeAnswer())
        return;
    if (m_answer != Answer::Write) {
        m_download->readAll();
        return;
    }
    m_buffer.resize(1 << 20);
    while (m_download && m_download->bytesAvailable() > 0) {
        const qint64 count = m_download->read(m_buffer.data(), m_buffer.size());
        if (count <= 0)
            return;
        const std::optional<quint64> size = currentAsset()->assetFileSizeInBytes();
        if (size && m_held + quint64(count) > *size) {
            fail(QNetworkReply::UnknownContentError,
                 QStringLiteral("The server sent more than the file's %1 bytes").arg(*size));
            return;
        }
        if (m_file.write(m_buffer.constData(), count) != count) {
            fail(QNetworkReply::UnknownContentError,
                 QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
            return;
        }
        m_held += quint64(count);
        if (TARNDownloadHandlerDelegate* receiver = delegate())
            receiver->downloadHandlerDidReceiveDataOfLength(this, quint64(count));
    }
}

void HTMLDownloadHandler::finished()
{
    QNetworkReply* const download = m_download.data();
    if (m_ended || !download)
        return;
    receive();
    // Ended, or started over with a new request, over the last bytes.
    if (m_ended || m_download != download)
        return;
    if (m_answer == Answer::Undecided && !judgeAnswer())
        return;
    if (m_answer != Answer::AlreadyWhole) {
        if (download->error() != QNetworkReply::NoError) {
            fail(download->error(), download->errorString());
            return;
        }
        if (m_answer == Answer::Discard) {
            fail(QNetworkReply::UnknownContentError,
                 QStringLiteral("The server answered with HTTP status %1")
                     .arg(download->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
            return;
        }
        const std::optional<quint64> size = currentAsset()->assetFileSizeInBytes();
        if (size && m_held < *size) {
            fail(QNetworkReply::UnknownContentError,
                 QStringLiteral("The download ended after %1 of %2 bytes").arg(m_held).arg(*size));
            return;
        }
    }
    m_ended = true;
    m_file.close();
    if (TARNDownloadHandlerDelegate* receiver = delegate())
        receiver->downloadHandlerDidFinish(this);
}

void HTMLDownloadHandler::fail(int code, const QString& description)
{
    // Must come before abort, which emits finished at once and would otherwise re-enter the
    // outcome handling.
    m_ended = true;
    m_file.close();
    if (m_download)
        m_download->abort();
    if (TARNDownloadHandlerDelegate* receiver = delegate())
        receiver->downloadHandlerDidFailWithError(this, {QStringLiteral("QNetworkReply"), code, description});
}

// Does nothing once the transfer has ended. The reply is aborted but kept, so downloadIsActive
// stays true until clearDownload.
void HTMLDownloadHandler::cancelDownload()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_download)
        m_download->abort();
    m_file.close();
    if (TARNDownloadHandlerDelegate* receiver = delegate())
        receiver->downloadHandlerWasCancelledByUser(this);
}

void HTMLDownloadHandler::clearDownload()
{
    if (QNetworkReply* download = m_download.data()) {
        // The member is cleared and the signals cut before the abort, so nothing re-enters this
        // object. Deletion is deferred because the call may come from inside one of the reply's
        // own signals. A second call finds null and does nothing.
        m_download = nullptr;
        download->disconnect(this);
        download->abort();
        download->deleteLater();
    }
}
