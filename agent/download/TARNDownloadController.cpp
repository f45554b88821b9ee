#include "TARNDownloadController.h"

#include "Defaults.h"
#include "DownloadDestinationChecks.h"
#include "DownloadWindowPresenter.h"
#include "Localization.h"
#include "Logging.h"
#include "TARNAgentServiceClient.h"
#include "TARNDownloadError.h"
#include "TARNDownloadHandlerFactory.h"
#include "TARNServiceReply.h"
#include "XmlAdditions.h"

#include <QPointer>

namespace {

// Only a failure to reach the service counts for the status calls: their
// reply bodies are never read.
bool isTransportFailure(const TARNServiceReply& reply)
{
    return reply.error() && reply.error()->domain != TARNServiceReply::errorDomain;
}

} // namespace

TARNDownloadController::TARNDownloadController(TARNAgentServiceClient& client, const Defaults& defaults,
                                               DownloadWindowPresenter& window, TARNDownloadHandlerFactory& transports,
                                               QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_defaults(defaults)
    , m_window(window)
    , m_transports(transports)
{
}

TARNDownloadController::~TARNDownloadController() = default;

void TARNDownloadController::downloadAssetXML(bool isAdditional)
{
    if (downloadIsActive() || !m_client.isNetworkAvailable())
        return;

    tarnLogLine(QStringLiteral("Checking for downloads..."));
    m_window.setWindowStateTo(DownloadWindowState::busy);
    m_isBusyFlag = true;

    const bool isAdvertising
        = m_client.loginInfo().value(QStringLiteral("productType")).toString() == QLatin1String("3");
    QPointer<TARNDownloadController> self(this);
    m_client.sendOperation(TARNAgentOperation::DownloadAsset, {},
                           [self, isAdditional, isAdvertising](const TARNServiceReply& reply) {
                               if (self)
                                   self->pollDidReply(reply, isAdditional, isAdvertising);
                           });
}

void TARNDownloadController::pollDidReply(const TARNServiceReply& reply, bool isAdditional, bool isAdvertising)
{
    if (reply.failed()) {
        tarnLog("Checking for downloads failed: %s", qUtf8Printable(reply.error()->description));
        m_isBusyFlag = false;
        m_window.setStatusItemStatusBusy(false);
        m_window.setWindowStateTo(DownloadWindowState::pollingFailed);
        return;
    }

    const pugi::xml_node root = reply.root();
    // A "Download" that holds no asset element has nothing a transfer could
    // start from; it counts as nothing waiting.
    if (qstrcmp(root.name(), "Download") != 0 || !MediaAsset::downloadXMLDescribesAnAsset(root)) {
        handleXMLDownloadError(root, isAdditional);
        return;
    }

    std::shared_ptr<MediaAsset> asset = MediaAsset::mediaAssetWithContentOfDownloadXML(root, true, isAdvertising);
    asset->temporaryDirectory = m_temporaryDirectory;
    m_currentAsset = asset;
    tarnLog("Retrieved details for asset: %s", qUtf8Printable(asset->description()));
    m_window.setStatusItemStatusBusy(false);
    downloadNextAsset();
}

void TARNDownloadController::handleXMLDownloadError(const pugi::xml_node& root, bool isAdditional)
{
    const QString code = safeStringValueForName(root, QStringLiteral("ErrorCode"));
    if (code == QLatin1String("TOKEN_EXPIRED") || code == QLatin1String("INVALID_TOKEN")) {
        tarnLogLine(QStringLiteral("Session Expired"));
        m_window.resetForLogoff();
        m_window.setStatusItemStatusBadged(true);
        m_window.setStatusItemToolTip(tarnLocalizedString(QStringLiteral("TARNMenuSessionExpiryErrorInToolTip")));
        m_isBusyFlag = false;
        return;
    }

    tarnLogLine(QStringLiteral("No Assets available for download"));
    if (m_window.isWindowVisible())
        m_window.setWindowStateTo(isAdditional ? DownloadWindowState::downloadComplete : DownloadWindowState::noTracks);
    m_window.setStatusItemStatusBusy(false);
    m_isBusyFlag = false;
}

void TARNDownloadController::downloadNextAsset()
{
    const std::shared_ptr<MediaAsset> asset = m_currentAsset;
    if (!asset) {
        m_isBusyFlag = false;
        return;
    }

    // A failed check has shown its alert. The service is not told: the next
    // poll offers the same asset again.
    if (!checkDownloadFolder() || !checkFreeSpace(asset->isEncrypted)) {
        m_isBusyFlag = false;
        m_window.closeWindowAfterDelay();
        return;
    }

    if (!m_window.isWindowVisible())
        m_window.showWindow();
    m_window.resetBytesDownloaded();

    const QVariantMap& session = m_client.loginInfo();
    const QString socketHostKey = QStringLiteral("downloadSocketHost");
    const QString socketPortKey = QStringLiteral("downloadSocketPort");
    const ApplicationBundle& bundle = m_client.bundle();
    const bool useSocket = bundle.objectForInfoDictionaryKey(QStringLiteral("TARNEnableSD")).toBool()
        && session.contains(socketHostKey) && session.contains(socketPortKey)
        && (asset->isVideo() || bundle.objectForInfoDictionaryKey(QStringLiteral("TARNForceSD")).toBool());
    ++m_transferSerial;
    if (useSocket) {
        tarnLogLine(QStringLiteral("***Initializing Socket Handler"));
        // The port is the text's integer value cut to 16 bits.
        const auto port = static_cast<quint16>(session.value(socketPortKey).toString().toInt());
        m_downloadHandler = m_transports.makeSocketDownloadHandler(asset, session.value(socketHostKey).toString(), port,
                                                                   m_client.sessionId(), this);
    } else {
        tarnLogLine(QStringLiteral("***Initializing HTML Handler"));
        m_downloadHandler = m_transports.makeHTMLDownloadHandler(asset, this);
    }

    if (m_downloadHandler && m_downloadHandler->startDownload()) {
        m_window.setProgressAssetName(asset->localFileName());
        m_window.setWindowStateTo(DownloadWindowState::processing);
        return;
    }
    m_window.presentDownloadError();
    m_isBusyFlag = false;
    downloadAssetXML(true);
}

bool TARNDownloadController::checkDownloadFolder()
{
    return m_currentAsset
        && DownloadDestinationChecks::checkDownloadFolder(m_currentAsset->calculatedBaseDestinationFolder(m_defaults),
                                                          m_window);
}

bool TARNDownloadController::checkFreeSpace(bool isEncrypted)
{
    return m_currentAsset
        && DownloadDestinationChecks::checkFreeSpace(
               m_currentAsset->assetFileSizeInBytes(), isEncrypted, m_temporaryDirectory,
               m_currentAsset->calculatedBaseDestinationFolder(m_defaults), m_window);
}

quint64 TARNDownloadController::freeSpaceForPath(const QString& path)
{
    return DownloadDestinationChecks::freeSpaceForPath(path);
}

bool TARNDownloadController::downloadIsActive() const
{
    return m_isBusyFlag || (m_downloadHandler && m_downloadHandler->downloadIsActive());
}

void TARNDownloadController::cancelDownload()
{
    if (m_downloadHandler)
        m_downloadHandler->cancelDownload();
}

void TARNDownloadController::clearDownload()
{
    if (m_downloadHandler)
        m_downloadHandler->clearDownload();
}

void TARNDownloadController::downloadHandlerWasCancelledByUser(TARNDownloadHandler*)
{
    markAssetDownloadAsCanceled();
    m_isBusyFlag = false;
}

void TARNDownloadController::downloadHandlerDidFinish(TARNDownloadHandler* handler)
{
    emit assetTransferFinished(handler->currentAsset());
}

void TARNDownloadController::downloadHandlerDidFailWithError(TARNDownloadHandler* handler, const UrlError& error)
{
    tarnLog("Download failed with error: %s", qUtf8Printable(error.description));
    m_window.recordError({handler->currentAsset(), error.domain, error.code, error.description,
                          QStringLiteral("download"), tarnLocalizedString(QStringLiteral("DownloadErrorMessageText"))});
    markAssetDownloadAsFailed();
}

void TARNDownloadController::downloadHandlerDidReceiveDataOfLength(TARNDownloadHandler* handler, quint64 length)
{
    m_window.addBytesDownloaded(length, handler->currentAsset());
}

void TARNDownloadController::markAssetDownloadAsFailed()
{
    sendStatusCall(
        TARNAgentOperation::DownloadAssetFailed,
        [](TARNDownloadController& engine) { engine.m_window.presentDownloadError(); },
        [](TARNDownloadController& engine) { engine.endAsset(); });
}

void TARNDownloadController::markAssetDownloadAsCanceled()
{
    sendStatusCall(TARNAgentOperation::DownloadAssetCancelled, nullptr, nullptr);
}

void TARNDownloadController::sendStatusCall(TARNAgentOperation operation, StatusStep whenAnswered, StatusStep whenDone)
{
    const std::shared_ptr<MediaAsset> asset = m_currentAsset;
    const QHash<QString, QString> values{{QStringLiteral("mediaValueID"), asset ? asset->mediaValueId : QString()},
                                         {QStringLiteral("releaseID"), asset ? asset->releaseID : QString()}};
    QPointer<TARNDownloadController> self(this);
    const quint64 transfer = m_transferSerial;
    m_client.sendOperation(operation, values,
                           [self, operation, asset, transfer, whenAnswered, whenDone](const TARNServiceReply& reply) {
                               if (!self)
                                   return;
                               self->dropDownloadHandler(transfer);
                               if (whenAnswered)
                                   whenAnswered(*self);
                               if (isTransportFailure(reply)) {
                                   const UrlError& error = *reply.error();
                                   const QString name = descriptorForOperation(operation).name;
                                   tarnLog("Fatal error occured calling %s - error: %s", qUtf8Printable(name),
                                           qUtf8Printable(error.description));
                                   self->m_window.recordError(
                                       {asset, error.domain, error.code, error.description, QStringLiteral("download"),
                                        tarnLocalizedString(QStringLiteral("Fatal error occured calling ") + name)});
                               }
                               if (whenDone)
                                   whenDone(*self);
                           });
}

void TARNDownloadController::endAsset()
{
    m_isBusyFlag = false;
    downloadAssetXML(true);
}

void TARNDownloadController::dropDownloadHandler(quint64 transfer)
{
    // The busy flag is already clear when a cancellation is reported, so the
    // next asset's transport may be running by the time the reply comes; it
    // stays.
    if (!m_downloadHandler || transfer != m_transferSerial)
        return;
    m_downloadHandler->clearDownload();
    m_downloadHandler.reset();
}
