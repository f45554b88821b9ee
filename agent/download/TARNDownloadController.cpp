#include "download/TARNDownloadController.h"

#include "completion/MediaLibraryImport.h"
#include "completion/TARNTagLibHelper.h"
#include "core/DLMD5HashUtilities.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/ProductType.h"
#include "core/SettingsKeys.h"
#include "core/XmlAdditions.h"
#include "download/DownloadDestinationChecks.h"
#include "download/DownloadViews.h"
#include "download/TARNDownloadError.h"
#include "download/TARNDownloadHandlerFactory.h"
#include "service/TARNAgentServiceClient.h"
#include "service/TARNServiceReply.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#include "core/AsyncFileOperation.h"

namespace {

// Only a failure to reach the service counts for the status calls: their
// reply bodies are never read.
bool isTransportFailure(const TARNServiceReply& reply)
{
    return reply.error() && reply.error()->domain != TARNServiceReply::errorDomain;
}

} // namespace

TARNDownloadController::TARNDownloadController(TARNAgentServiceClient& client, const Defaults& defaults,
                                               const DownloadViews& views, TARNDownloadHandlerFactory& transports,
                                               QObject* parent)
    : QObject(parent)
    , m_client(client)
    , m_defaults(defaults)
    , m_window(views.progress)
    , m_statusItem(views.statusItem)
    , m_alerts(views.alerts)
    , m_transports(transports)
    , m_pictureFetcher(defaults)
{
}

TARNDownloadController::~TARNDownloadController() = default;

void TARNDownloadController::downloadAssetXML(bool isAdditional)
{
    if (downloadIsActive())
        return;
    // The lookup must not hold up the event loop: the poll goes on when it
    // has answered.
    m_checkingNetwork = true;
    QPointer<TARNDownloadController> self(this);
    m_client.checkNetworkAvailable(this, [self, isAdditional](bool available) {
        if (!self)
            return;
        self->m_checkingNetwork = false;
        if (!available) {
            tarnLog("Skipped checking for downloads: %s cannot be resolved",
                    qUtf8Printable(self->m_client.reachabilityHost()));
            return;
        }
        if (!self->downloadIsActive())
            self->sendPoll(isAdditional);
    });
}

void TARNDownloadController::sendPoll(bool isAdditional)
{
    tarnLogLine(QStringLiteral("Checking for downloads..."));
    m_window.setWindowStateTo(DownloadWindowState::busy);
    m_isBusyFlag = true;

    const bool isAdvertising
        = ProductType::isAdvertising(m_client.loginInfo().value(QStringLiteral("productType")).toString());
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
        m_statusItem.setStatusItemStatusBusy(false);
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
    m_statusItem.setStatusItemStatusBusy(false);
    downloadNextAsset();
}

void TARNDownloadController::handleXMLDownloadError(const pugi::xml_node& root, bool isAdditional)
{
    const QString code = safeStringValueForName(root, QStringLiteral("ErrorCode"));
    if (code == QLatin1String("TOKEN_EXPIRED") || code == QLatin1String("INVALID_TOKEN")) {
        tarnLogLine(QStringLiteral("Session Expired"));
        m_statusItem.resetForLogoff();
        m_statusItem.setStatusItemStatusBadged(true);
        m_statusItem.setStatusItemToolTip(tarnLocalizedString(QStringLiteral("TARNMenuSessionExpiryErrorInToolTip")));
        m_isBusyFlag = false;
        return;
    }

    tarnLogLine(QStringLiteral("No Assets available for download"));
    if (m_window.isWindowVisible())
        m_window.setWindowStateTo(isAdditional ? DownloadWindowState::downloadComplete : DownloadWindowState::noTracks);
    m_statusItem.setStatusItemStatusBusy(false);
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
    const ApplicationBundle& bundle = m_client.bundle();
    const bool useSocket = bundle.objectForInfoDictionaryKey(QStringLiteral("TARNEnableSD")).toBool()
        && session.contains(SettingsKeys::downloadSocketHost) && session.contains(SettingsKeys::downloadSocketPort)
        && (asset->isVideo() || bundle.objectForInfoDictionaryKey(QStringLiteral("TARNForceSD")).toBool());
    ++m_transferSerial;
    if (useSocket) {
        tarnLogLine(QStringLiteral("***Initializing Socket Handler"));
        // The port is the text's integer value cut to 16 bits.
        const auto port = static_cast<quint16>(session.value(SettingsKeys::downloadSocketPort).toString().toInt());
        m_downloadHandler = m_transports.makeSocketDownloadHandler(
            asset, session.value(SettingsKeys::downloadSocketHost).toString(), port, m_client.sessionId(), this);
    } else {
        tarnLogLine(QStringLiteral("***Initializing HTML Handler"));
        m_downloadHandler = m_transports.makeHTMLDownloadHandler(asset, this);
    }

    if (m_downloadHandler && m_downloadHandler->startDownload()) {
        m_window.setProgressAssetName(asset->localFileName());
        m_window.setWindowStateTo(DownloadWindowState::processing);
        return;
    }
    // The service would offer the same asset at once again, so an asset
    // whose transfer cannot even start is reported failed, and the next poll
    // is left to the timer rather than made back to back for ever.
    tarnLog("The transfer of %s could not be started", qUtf8Printable(asset->localFileName()));
    m_window.presentDownloadError();
    m_failureMessage = tarnLocalizedString(QStringLiteral("DownloadErrorMessageText"));
    sendStatusCall(TARNAgentOperation::DownloadAssetFailed, nullptr, [](TARNDownloadController& engine) {
        emit engine.assetEnded(engine.m_currentAsset, false, QString(), engine.m_failureMessage);
        engine.m_isBusyFlag = false;
    });
}

bool TARNDownloadController::checkDownloadFolder()
{
    return m_currentAsset
        && DownloadDestinationChecks::checkDownloadFolder(m_currentAsset->calculatedBaseDestinationFolder(m_defaults),
                                                          m_alerts);
}

bool TARNDownloadController::checkFreeSpace(bool isEncrypted)
{
    return m_currentAsset
        && DownloadDestinationChecks::checkFreeSpace(
               m_currentAsset->assetFileSizeInBytes(), isEncrypted, m_temporaryDirectory,
               m_currentAsset->calculatedBaseDestinationFolder(m_defaults), m_alerts);
}

quint64 TARNDownloadController::freeSpaceForPath(const QString& path)
{
    return DownloadDestinationChecks::freeSpaceForPath(path);
}

bool TARNDownloadController::downloadIsActive() const
{
    // The lookup that opens a poll counts as the poll.
    return m_isBusyFlag || m_checkingNetwork || (m_downloadHandler && m_downloadHandler->downloadIsActive());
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

void TARNDownloadController::downloadHandlerWasCancelledByUser(TARNDownloadHandler* handler)
{
    // A transport that is no longer the current one changes nothing.
    if (handler != m_downloadHandler.get())
        return;
    m_window.setWindowStateTo(DownloadWindowState::canceled);
    emit assetEnded(m_currentAsset, false, QString(), QStringLiteral("cancelled"));
    markAssetDownloadAsCanceled();
    m_isBusyFlag = false;
}

void TARNDownloadController::downloadHandlerDidFinish(TARNDownloadHandler* handler)
{
    if (handler != m_downloadHandler.get())
        return;
    const std::shared_ptr<MediaAsset> asset = handler->currentAsset();
    emit assetTransferFinished(asset);
    m_window.setWindowStateTo(DownloadWindowState::processingIndeterminate);
    if (!asset->isVideo()) {
        markAssetDownloadAsCompleted();
        return;
    }
    // The hash of a large video takes seconds: it is worked out on a worker
    // while the event loop goes on.
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, asset] {
        watcher->deleteLater();
        hashCheckDone(asset, watcher->result());
    });
    const QString path = asset->tempFilePath();
    watcher->setFuture(QtConcurrent::run([path] { return DLMD5HashUtilities().calculateMD5ForFile(path, 1048576); }));
}

void TARNDownloadController::hashCheckDone(const std::shared_ptr<MediaAsset>& asset, const QString& actualHash)
{
    if (asset != m_currentAsset)
        return;
    asset->actualHash = actualHash.toLower();
    tarnLogLine(QStringLiteral("Comparing Hashes"));
    tarnLog("Expected Hash: %s", qUtf8Printable(asset->expectedHash.toLower()));
    tarnLog("Actual Hash: %s", qUtf8Printable(asset->actualHash));
    if (!asset->actualHash.isEmpty() && asset->actualHash == asset->expectedHash.toLower()) {
        markAssetDownloadAsCompleted();
        return;
    }
    tarnLogLine(QStringLiteral("Checksum test failed, invalidating download"));
    m_failureMessage = tarnLocalizedString(QStringLiteral("CorruptFileErrorInformativeText"));
    markAssetDownloadAsFailed();
    recordAssetError(asset, 991, m_failureMessage, QStringLiteral("hashCheck"),
                     tarnLocalizedString(QStringLiteral("CorruptFileErrorMessageText")));
}

void TARNDownloadController::downloadHandlerDidFailWithError(TARNDownloadHandler* handler, const UrlError& error)
{
    if (handler != m_downloadHandler.get())
        return;
    tarnLog("Download failed with error: %s", qUtf8Printable(error.description));
    m_failureMessage = error.description;
    m_window.recordError({handler->currentAsset(), error.domain, error.code, error.description,
                          QStringLiteral("download"), tarnLocalizedString(QStringLiteral("DownloadErrorMessageText"))});
    markAssetDownloadAsFailed();
}

void TARNDownloadController::downloadHandlerDidReceiveDataOfLength(TARNDownloadHandler* handler, quint64 length)
{
    if (handler != m_downloadHandler.get())
        return;
    m_window.addBytesDownloaded(length, handler->currentAsset());
}

void TARNDownloadController::recordAssetError(const std::shared_ptr<MediaAsset>& asset, int code,
                                              const QString& description, const QString& type, const QString& reason)
{
    m_window.recordError({asset, QStringLiteral("TARNAgentError"), code, description, type, reason});
}

void TARNDownloadController::markAssetDownloadAsCompleted()
{
    m_window.setProgressValue(100, 100);
    sendStatusCall(
        TARNAgentOperation::DownloadAssetCompleted,
        [](TARNDownloadController&) { tarnLogLine(QStringLiteral("Download completed")); },
        [](TARNDownloadController& engine) { engine.finishDownload(); });
}

void TARNDownloadController::finishDownload()
{
    const std::shared_ptr<MediaAsset> asset = m_currentAsset;
    if (!asset)
        return;
    if (m_defaults.boolForKey(SettingsKeys::downloadXMLFiles)) {
        tarnLogLine(QStringLiteral("Downloading XML File"));
        downloadAssetXMLFile();
    }
    if (!asset->isEncrypted) {
        finishWithDecryptedFile();
        return;
    }
    tarnLogLine(QStringLiteral("Decrypting asset..."));
    auto* operation
        = new TARNDecryptOperation(this, m_decryptToolPath, asset->tempFilePath(),
                                   asset->calculatedTempFilePathIsEncrypted(false), asset->urlFileName(), this);
    connect(operation, &TARNDecryptOperation::done, operation, &QObject::deleteLater);
    operation->start();
}

void TARNDownloadController::downloadAssetXMLFile()
{
    const std::shared_ptr<MediaAsset> asset = m_currentAsset;
    const bool flipFactory = m_defaults.stringForKey(SettingsKeys::xmlDownloadFormat) == QLatin1String("Flip Factory");
    const QHash<QString, QString> values{{QStringLiteral("mediaID"), asset->mediaId},
                                         {QStringLiteral("mediaValueID"), asset->mediaValueId},
                                         {QStringLiteral("metaTypeID"), asset->metaTypeId},
                                         {QStringLiteral("releaseID"), asset->releaseID},
                                         {QStringLiteral("downloadFormatID"), asset->downloadFormatID}};
    const Defaults& defaults = m_defaults;
    m_client.sendOperation(flipFactory ? TARNAgentOperation::GetFlipFactoryAssetXml : TARNAgentOperation::GetAssetXml,
                           values, [asset, &defaults](const TARNServiceReply& reply) {
                               // Anything but a description is left alone: the
                               // sidecar is a courtesy, never a reason to fail.
                               if (!reply.failed() && !reply.isRefused() && !asset->hasFailed)
                                   asset->writeAssetXMLToFile(*reply.document(), defaults);
                           });
}

void TARNDownloadController::decryptOperationDidFinishSuccessfully(const TARNDecryptOperation& operation)
{
    if (!m_currentAsset || operation.assetName() != m_currentAsset->urlFileName())
        return;
    tarnLogLine(QStringLiteral("Asset successfully decrypted"));
    m_currentAsset->setTempFilePath(operation.destinationPath());
    finishWithDecryptedFile();
}

void TARNDownloadController::decryptOperationDidFail(const TARNDecryptOperation& operation, const QString& errorMessage,
                                                     int)
{
    if (!m_currentAsset || operation.assetName() != m_currentAsset->urlFileName())
        return;
    tarnLog("ERROR: Failed to decrypt %s to %s with details: \n%s", qUtf8Printable(operation.sourcePath()),
            qUtf8Printable(operation.destinationPath()), qUtf8Printable(errorMessage));
    recordAssetError(m_currentAsset, 992, errorMessage, QStringLiteral("decrypt"),
                     tarnLocalizedString(QStringLiteral("Fatal error occurred decrypting asset")));
    discardTemporaryFiles(m_currentAsset);
    emit assetEnded(m_currentAsset, false, QString(), errorMessage.trimmed());
    endAsset();
}

void TARNDownloadController::finishWithDecryptedFile()
{
    if (m_currentAsset->isMP3() && m_defaults.boolForKey(SettingsKeys::TARNWriteMP3ID3Tags)) {
        const std::shared_ptr<MediaAsset> asset = m_currentAsset;
        QTimer::singleShot(100, this, [this, asset] {
            if (asset == m_currentAsset)
                writeMetadataToCurrentAsset();
        });
        return;
    }
    completeDownloadHandling();
}

void TARNDownloadController::writeMetadataToCurrentAsset()
{
    const std::shared_ptr<MediaAsset> asset = m_currentAsset;
    const auto tag = [this, asset](const QByteArray& picture) {
        if (asset != m_currentAsset)
            return;
        TARNTagLibError error;
        if (!TARNTagLibHelper::writeMetadata(*asset, &error, picture))
            tarnLog("Problem writing ID3 tags: %s", qUtf8Printable(error.localizedDescription));
        completeDownloadHandling();
    };
    // The primary graphic is the service's reference to a picture; it is
    // fetched from the service host and embedded when it is one.
    if (asset->primaryGraphicPath.isEmpty()) {
        tag(QByteArray());
        return;
    }
    m_pictureFetcher.fetch(asset->primaryGraphicPath,
                           [tag](std::optional<QByteArray> picture) { tag(picture.value_or(QByteArray())); });
}

void TARNDownloadController::completeDownloadHandling()
{
    const std::shared_ptr<MediaAsset> asset = m_currentAsset;
    const QString temporary = asset->tempFilePath();
    if (m_defaults.boolForKey(SettingsKeys::addDownloadedTracksToiTunes)) {
        tarnLogLine(QStringLiteral("Adding Asset to iTunes"));
        const bool handedOver = MediaLibraryImport(m_window, m_defaults, m_client.bundle()).addTrackToiTunes(*asset);
        if (handedOver && m_defaults.boolForKey(SettingsKeys::deleteAfteriTunesImport)) {
            tarnLog("Removing original file: %s", qUtf8Printable(temporary));
            QFile::moveToTrash(temporary);
            emit assetEnded(asset, true, QString(), QString());
            endAsset();
            return;
        }
    }
    const QString destination = asset->calculatedFinalFilePath(m_defaults);
    tarnLog("Performing move from: %s to final location: %s", qUtf8Printable(temporary), qUtf8Printable(destination));
    moveAsset(asset, temporary, destination);
}

void TARNDownloadController::moveAsset(const std::shared_ptr<MediaAsset>& asset, const QString& from, const QString& to)
{
    m_window.setWindowStateTo(DownloadWindowState::copying);
    const double size = double(asset->assetFileSizeInBytes().value_or(0));
    m_window.setProgressValue(0, size);
    auto* move = new AsyncFileOperation(this);
    connect(move, &AsyncFileOperation::progress, this,
            [this, size](quint64 bytes) { m_window.setProgressValue(double(bytes), size); });
    connect(move, &AsyncFileOperation::finished, this,
            [this, move, asset, to](AsyncFileOperation::Outcome outcome, const QString& error) {
                move->deleteLater();
                const bool moved = outcome == AsyncFileOperation::Outcome::Succeeded;
                if (!moved)
                    tarnLog("Could not move the download to %s: %s", qUtf8Printable(to), qUtf8Printable(error));
                emit assetEnded(asset, moved, moved ? to : QString(), error);
                endAsset();
            });
    const QFileInfo target(to);
    if (!QDir().mkpath(target.path()) || !move->move(from, target.path(), target.fileName(), true)) {
        // The move could not even be scheduled: the engine still ends idle
        // and polls again.
        move->deleteLater();
        tarnLog("Could not move the download to %s", qUtf8Printable(to));
        emit assetEnded(asset, false, QString(), QStringLiteral("The file could not be moved to its folder"));
        endAsset();
    }
}

void TARNDownloadController::markAssetDownloadAsFailed()
{
    sendStatusCall(
        TARNAgentOperation::DownloadAssetFailed,
        [](TARNDownloadController& engine) { engine.m_window.presentDownloadError(); },
        [](TARNDownloadController& engine) {
            engine.discardTemporaryFiles(engine.m_currentAsset);
            emit engine.assetEnded(engine.m_currentAsset, false, QString(), engine.m_failureMessage);
            engine.endAsset();
        });
}

void TARNDownloadController::discardTemporaryFiles(const std::shared_ptr<MediaAsset>& asset)
{
    // A failed asset's file is of no further use, and may be large; a
    // sidecar already written for it would describe a file that never came.
    if (!asset || m_temporaryDirectory.isEmpty())
        return;
    asset->hasFailed = true;
    QFile::remove(asset->calculatedXMLPath(m_defaults));
    for (const QString& path : {asset->tempFilePath(), asset->calculatedTempFilePathIsEncrypted(true),
                                asset->calculatedTempFilePathIsEncrypted(false)})
        if (!path.isEmpty())
            QFile::remove(path);
}

void TARNDownloadController::markAssetDownloadAsCanceled()
{
    sendStatusCall(TARNAgentOperation::DownloadAssetCancelled, nullptr, nullptr);
}

void TARNDownloadController::sendStatusCall(TARNAgentOperation operation, StatusStep whenAnswered, StatusStep whenDone)
{
    const std::shared_ptr<MediaAsset> asset = m_currentAsset;
    // Each call sends the fields it takes of these.
    const QHash<QString, QString> values{{QStringLiteral("mediaID"), asset ? asset->mediaId : QString()},
                                         {QStringLiteral("mediaValueID"), asset ? asset->mediaValueId : QString()},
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
