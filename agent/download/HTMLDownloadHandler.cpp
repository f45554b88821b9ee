#include "download/HTMLDownloadHandler.h"

#include "core/Defaults.h"
#include "core/Logging.h"
#include "core/ServiceSettings.h"
#include "core/UrlError.h"
#include "download/TARNDownloadHandlerDelegate.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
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
    m_ended = true;
    clearDownload();
}

bool HTMLDownloadHandler::startDownload()
{
    const QUrl url(currentAsset()->downloadUrl);
    if (!url.isValid() || url.scheme().isEmpty() || currentAsset()->tempFilePath().isEmpty())
        return false;
    m_file.setFileName(currentAsset()->tempFilePath());
    currentAsset()->checkDownloadDirectory(m_defaults);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        tarnLog("Cannot write %s: %s", qUtf8Printable(m_file.fileName()), qUtf8Printable(m_file.errorString()));
        return false;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(int(ServiceSettings::urlTimeoutSeconds(m_defaults) * 1000));
    m_download = m_network.get(request);
    // Without a bound the network layer keeps the whole file in memory
    // until it is read; with one it waits for the disk.
    m_download->setReadBufferSize(4 << 20);
    connect(m_download, &QNetworkReply::readyRead, this, &HTMLDownloadHandler::receive);
    connect(m_download, &QNetworkReply::finished, this, &HTMLDownloadHandler::finished);
    tarnLog("Downloading to: %s", qUtf8Printable(m_file.fileName()));
    return true;
}

void HTMLDownloadHandler::receive()
{
    m_buffer.resize(1 << 20);
    while (m_download && m_download->bytesAvailable() > 0) {
        const qint64 count = m_download->read(m_buffer.data(), m_buffer.size());
        if (count <= 0)
            return;
        const std::optional<quint64> size = currentAsset()->assetFileSizeInBytes();
        if (size && m_received + quint64(count) > *size) {
            fail(QNetworkReply::UnknownContentError,
                 QStringLiteral("The server sent more than the file's %1 bytes").arg(*size));
            return;
        }
        if (m_file.write(m_buffer.constData(), count) != count) {
            fail(QNetworkReply::UnknownContentError,
                 QStringLiteral("Cannot write %1: %2").arg(m_file.fileName(), m_file.errorString()));
            return;
        }
        m_received += quint64(count);
        if (TARNDownloadHandlerDelegate* receiver = delegate())
            receiver->downloadHandlerDidReceiveDataOfLength(this, quint64(count));
    }
}

void HTMLDownloadHandler::finished()
{
    if (m_ended || !m_download)
        return;
    receive();
    if (m_ended)
        return;
    if (m_download->error() != QNetworkReply::NoError) {
        fail(m_download->error(), m_download->errorString());
        return;
    }
    const std::optional<quint64> size = currentAsset()->assetFileSizeInBytes();
    if (size && m_received < *size) {
        fail(QNetworkReply::UnknownContentError,
             QStringLiteral("The download ended after %1 of %2 bytes").arg(m_received).arg(*size));
        return;
    }
    m_ended = true;
    m_file.close();
    if (TARNDownloadHandlerDelegate* receiver = delegate())
        receiver->downloadHandlerDidFinish(this);
}

void HTMLDownloadHandler::fail(int code, const QString& description)
{
    m_ended = true;
    m_file.close();
    if (m_download)
        m_download->abort();
    if (TARNDownloadHandlerDelegate* receiver = delegate())
        receiver->downloadHandlerDidFailWithError(this, {QStringLiteral("QNetworkReply"), code, description});
}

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
        m_download = nullptr;
        download->disconnect(this);
        download->abort();
        download->deleteLater();
    }
}
