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
#include "service/ServiceFailure.h"
#include "service/TARNAgentServiceClient.h"
#include "service/TARNServiceReply.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent>

#include "core/AsyncFileOperation.h"
#include "core/SafePaths.h"

#include <algorithm>

namespace {

// Only a failure to reach the service counts for the failed and cancelled
// calls: their reply bodies are never read.
bool isTransportFailure(const TARNServiceReply& reply)
{
    return reply.error() && reply.error()->domain != TARNServiceReply::errorDomain;
}

bool isExpiredSession(const QString& code)
{
    return code == QLatin1String("TOKEN_EXPIRED") || code == QLatin1String("INVALID_TOKEN");
}

// What the service answered a status call, in words for the result.
QString answerOf(const TARNServiceReply& reply)
{
    if (reply.isRefused())
        return QStringLiteral("refused (%1: %2)").arg(reply.errorCode(), reply.message().simplified());
    if (reply.response() && reply.response()->statusCode >= 400)
        return QStringLiteral("HTTP status %1").arg(reply.response()->statusCode);
    if (reply.error())
        return reply.error()->description;
    return QStringLiteral("an answer");
}

// A completion went through when the service answered with a document that
// is no refusal, under a status that is no error.
bool completionWentThrough(const TARNServiceReply& reply)
{
    return !reply.failed() && !reply.isRefused() && (!reply.response() || reply.response()->statusCode < 400);
}

bool existsOnDisk(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// A file name's extension from the service, fit to end a partial file's name.
QString plainExtension(const QString& extension)
{
    if (extension.isEmpty() || extension.size() > 16)
        return QString();
    const bool plain = std::all_of(extension.begin(), extension.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
    return plain ? extension : QString();
}

} // namespace

TARNDownloadController::TARNDownloadController(TARNAgentServiceClient& client, Defaults& defaults,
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

void TARNDownloadController::setJournalPath(const QString& path)
{
    QString problem;
    if (!m_journal.open(path, &problem))
        tarnLog("The download journal %s cannot be set aside; deliveries in hand are not kept", qUtf8Printable(path));
    if (!problem.isEmpty())
        tarnLog("%s", qUtf8Printable(problem));
    m_journalChecked = false;
}

QString TARNDownloadController::partialFilePath(const MediaAsset& asset, bool encrypted) const
{
    if (m_temporaryDirectory.isEmpty())
        return QString();
    QString name = DownloadJournal::keyFor(asset);
    const QString extension = plainExtension(asset.calculatedFileExtension());
    if (!extension.isEmpty())
        name += QLatin1Char('.') + extension;
    if (encrypted)
        name += QStringLiteral(".tarn");
    Q_ASSERT(SafePaths::isPlainFileName(name));
    return QDir(m_temporaryDirectory).filePath(name);
}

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
        if (self->downloadIsActive())
            return;
        // What an earlier run (or the session before) left unfinished comes
        // before anything new.
        if (!self->finishJournalledWork())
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
    // An HTTP error status answered with a page of its own is the service
    // failing, even when that page happens to read as XML: it is not the
    // service saying that nothing is waiting.
    const ServiceFailure failure = ServiceFailure::of(reply, m_client.urlForPath(QString()).authority());
    if (reply.failed() || failure.httpStatus() != 0) {
        tarnLog("Checking for downloads failed: %s", qUtf8Printable(failure.text()));
        m_isBusyFlag = false;
        m_statusItem.setStatusItemStatusBusy(false);
        m_statusItem.setStatusItemFailure(failure.text());
        m_window.setPollFailureCause(failure.text());
        m_window.setWindowStateTo(DownloadWindowState::pollingFailed);
        return;
    }

    // Answered: whatever failure the tray showed is over.
    m_statusItem.setStatusItemFailure(QString());
    const pugi::xml_node root = reply.root();
    // A "Download" that holds no asset element has nothing a transfer could
    // start from; it counts as nothing waiting.
    if (qstrcmp(root.name(), "Download") != 0 || !MediaAsset::downloadXMLDescribesAnAsset(root)) {
        handleXMLDownloadError(root, isAdditional);
        return;
    }

    std::shared_ptr<MediaAsset> asset = MediaAsset::mediaAssetWithContentOfDownloadXML(root, true, isAdvertising);
    tarnLog("Retrieved details for asset: %s", qUtf8Printable(asset->description()));
    m_statusItem.setStatusItemStatusBusy(false);
    startAsset(asset, DownloadJournal::descriptorFor(root), isAdvertising);

    // The same delivery offered again: one filed already is not fetched or
    // filed twice, the service is told again; one whose local steps were cut
    // short takes them up again.
    if (const std::optional<Entry> known = m_journal.entry(m_assetKey)) {
        asset->setCopyNumber(known->copyNumber);
        const bool filed
            = known->state == DownloadJournal::State::Filed || known->state == DownloadJournal::State::Completed;
        if (filed && (known->finalPath.isEmpty() || existsOnDisk(known->finalPath))) {
            tarnLog("%s is filed already as %s; the service is told again", qUtf8Printable(asset->localFileName()),
                    qUtf8Printable(known->finalPath));
            m_window.resetBytesDownloaded();
            m_window.setProgressAssetName(asset->localFileName());
            sendCompletion(known->finalPath);
            return;
        }
        if (!filed) {
            m_window.resetBytesDownloaded();
            m_window.setProgressAssetName(asset->localFileName());
            downloadAssetXMLFile();
            return;
        }
        // Filed once, and no longer there: it is fetched again.
        QString error;
        m_journal.remove(m_assetKey, &error);
        asset->setCopyNumber(1);
    }
    downloadNextAsset();
}

void TARNDownloadController::startAsset(const std::shared_ptr<MediaAsset>& asset, const QByteArray& descriptor,
                                        bool isAdvertising)
{
    asset->temporaryDirectory = m_temporaryDirectory;
    if (!m_temporaryDirectory.isEmpty())
        asset->setTempFilePath(partialFilePath(*asset, asset->isEncrypted));
    m_currentAsset = asset;
    m_assetKey = DownloadJournal::keyFor(*asset);
    m_assetDescriptor = descriptor;
    m_assetIsAdvertising = isAdvertising;
    m_bytesHeldAtStart = 0;
    m_sidecar.reset();
    m_placedFile.clear();
    m_failureMessage.clear();
    emit assetStarted(asset);
}

void TARNDownloadController::handleXMLDownloadError(const pugi::xml_node& root, bool isAdditional)
{
    const QString code = safeStringValueForName(root, QStringLiteral("ErrorCode"));
    if (isExpiredSession(code)) {
        sessionExpired();
        return;
    }

    tarnLogLine(QStringLiteral("No Assets available for download"));
    emit pollFoundNothing();
    if (m_window.isWindowVisible())
        m_window.setWindowStateTo(isAdditional ? DownloadWindowState::downloadComplete : DownloadWindowState::noTracks);
    m_statusItem.setStatusItemStatusBusy(false);
    m_isBusyFlag = false;
}

void TARNDownloadController::sessionExpired()
{
    tarnLogLine(QStringLiteral("Session Expired"));
    m_statusItem.resetForLogoff();
    m_statusItem.setStatusItemStatusBadged(true);
    m_statusItem.setStatusItemToolTip(tarnLocalizedString(QStringLiteral("TARNMenuSessionExpiryErrorInToolTip")));
    // What the journal holds is taken up again after the next sign-in.
    m_takenUp.clear();
    m_isBusyFlag = false;
    emit sessionDidExpire();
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

    // What an earlier offer of the same delivery brought is where this
    // transfer starts; a file longer than the delivery holds other bytes.
    const QString partial = asset->tempFilePath();
    const std::optional<quint64> size = asset->assetFileSizeInBytes();
    const QFileInfo held(partial);
    if (held.exists() && size && quint64(held.size()) > *size)
        QFile::remove(partial);
    m_bytesHeldAtStart = QFileInfo::exists(partial) ? quint64(QFileInfo(partial).size()) : 0;
    if (size && *size > 0 && m_bytesHeldAtStart == *size) {
        tarnLog("The whole of %s is in hand already", qUtf8Printable(asset->localFileName()));
        m_downloadHandler.reset();
        m_window.setProgressAssetName(asset->localFileName());
        m_window.setWindowStateTo(DownloadWindowState::processing);
        QTimer::singleShot(0, this, [this, asset] {
            if (asset != m_currentAsset)
                return;
            emit assetTransferFinished(asset);
            transferFinished(asset);
        });
        return;
    }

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
    if (!m_currentAsset)
        return false;
    const QString key = m_currentAsset->baseDestinationFolderKey(m_defaults);
    const QString missing = m_currentAsset->calculatedBaseDestinationFolder(m_defaults);
    return DownloadDestinationChecks::checkDownloadFolder(
        missing, m_alerts, [this, key, missing](const QString& chosen) {
            m_defaults.setString(key, chosen);
            // The audio and the video folder that were one stay one.
            const QStringList pair{SettingsKeys::audioDownloadFolder, SettingsKeys::videoDownloadFolder};
            if (!pair.contains(key))
                return;
            for (const QString& other : pair) {
                const QString value = m_defaults.stringForKey(other);
                const QString folder
                    = value.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) : value;
                if (other != key && folder == missing)
                    m_defaults.setString(other, chosen);
            }
        });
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

// The busy flag alone would miss the network lookup and a transport that is still running.
bool TARNDownloadController::downloadIsActive() const
{
    // The lookup that opens a poll counts as the poll.
    return m_isBusyFlag || m_checkingNetwork || (m_downloadHandler && m_downloadHandler->downloadIsActive());
}

// Reaches the transport alone. Once that has been dropped, decryption, tagging and the move run on
// to their end.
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

// The busy flag is cleared without endAsset, so a cancel does not lead straight to the next asset;
// that waits for the next call of downloadAssetXML. The status call is made before the flag is
// cleared, while m_currentAsset is still the cancelled asset.
void TARNDownloadController::downloadHandlerWasCancelledByUser(TARNDownloadHandler* handler)
{
    // A transport that is no longer the current one changes nothing. The
    // partial file stays for the next offer of the delivery.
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
    transferFinished(asset);
}

void TARNDownloadController::transferFinished(const std::shared_ptr<MediaAsset>& asset)
{
    m_window.setWindowStateTo(DownloadWindowState::processingIndeterminate);
    const QString path = asset->tempFilePath();
    // A transfer that resumed from bytes of an earlier run could join two
    // different files: the size, and the MD5 where there is one, tell.
    const std::optional<quint64> size = asset->assetFileSizeInBytes();
    const quint64 held = QFileInfo::exists(path) ? quint64(QFileInfo(path).size()) : 0;
    if (size && held != *size) {
        tarnLog("The file of %s holds %llu bytes, not %llu", qUtf8Printable(asset->localFileName()),
                static_cast<unsigned long long>(held), static_cast<unsigned long long>(*size));
        failLocally(991, tarnLocalizedString(QStringLiteral("CorruptFileErrorInformativeText")),
                    QStringLiteral("hashCheck"), tarnLocalizedString(QStringLiteral("CorruptFileErrorMessageText")));
        return;
    }
    const bool resumed = m_bytesHeldAtStart > 0;
    if (!asset->isVideo() && !(resumed && !asset->expectedHash.trimmed().isEmpty())) {
        fileIsIn();
        return;
    }
    // The hash of a large video takes seconds: it is worked out on a worker
    // while the event loop goes on.
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, asset] {
        watcher->deleteLater();
        hashCheckDone(asset, watcher->result());
    });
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
    if (!asset->actualHash.isEmpty() && asset->actualHash == asset->expectedHash.trimmed().toLower()) {
        fileIsIn();
        return;
    }
    tarnLogLine(QStringLiteral("Checksum test failed, invalidating download"));
    failLocally(991, tarnLocalizedString(QStringLiteral("CorruptFileErrorInformativeText")),
                QStringLiteral("hashCheck"), tarnLocalizedString(QStringLiteral("CorruptFileErrorMessageText")));
}

void TARNDownloadController::fileIsIn()
{
    // From here a kill leaves work for the next start, not a lost delivery.
    if (!journal(DownloadJournal::State::Downloaded))
        return;
    downloadAssetXMLFile();
}

bool TARNDownloadController::journal(DownloadJournal::State state, const QString& finalPath, bool completionRefused)
{
    const std::shared_ptr<MediaAsset> asset = m_currentAsset;
    Entry entry;
    entry.key = m_assetKey;
    entry.state = state;
    entry.descriptor = m_assetDescriptor;
    entry.isAdvertising = m_assetIsAdvertising;
    entry.copyNumber = asset ? asset->copyNumber() : 1;
    entry.finalPath = finalPath;
    entry.completionRefused = completionRefused;
    QString error;
    if (m_journal.put(entry, &error))
        return true;
    tarnLog("%s", qUtf8Printable(error));
    // Only the steps before the file is filed stop on it: without the entry
    // a kill would leave the service unaware that nothing was filed.
    if (state == DownloadJournal::State::Downloaded || state == DownloadJournal::State::Filing)
        failLocally(0, error, QString(), QString());
    return false;
}

// For errors found by the agent itself, under its own domain; failures of a transport or of a
// service call are recorded with theirs.
void TARNDownloadController::recordAssetError(const std::shared_ptr<MediaAsset>& asset, int code,
                                              const QString& description, const QString& type, const QString& reason)
{
    m_window.recordError({asset, QStringLiteral("TARNAgentError"), code, description, type, reason});
}

// There is no retry at this level: the transport reports an error when it has given up. The record
// keeps the transport's own domain and code, and the description is passed on with assetEnded.
void TARNDownloadController::downloadHandlerDidFailWithError(TARNDownloadHandler* handler, const UrlError& error)
{
    if (handler != m_downloadHandler.get())
        return;
    tarnLog("Download failed with error: %s", qUtf8Printable(error.description));
    m_failureMessage = error.description;
    m_window.recordError({handler->currentAsset(), error.domain, error.code, error.description,
                          QStringLiteral("download"), tarnLocalizedString(QStringLiteral("DownloadErrorMessageText"))});
    // The bytes that came stay for the next offer, which continues them.
    markAssetDownloadAsFailed();
}

void TARNDownloadController::downloadHandlerDidReceiveDataOfLength(TARNDownloadHandler* handler, quint64 length)
{
    if (handler != m_downloadHandler.get())
        return;
    // length is the size of this chunk and not a running total; the count starts anew with
    // resetBytesDownloaded in downloadNextAsset.
    m_window.addBytesDownloaded(length, handler->currentAsset());
}

void TARNDownloadController::downloadAssetXMLFile()
{
    const std::shared_ptr<MediaAsset> asset = m_currentAsset;
    if (!m_defaults.boolForKey(SettingsKeys::downloadXMLFiles)) {
        finishDownload();
        return;
    }
    tarnLogLine(QStringLiteral("Downloading XML File"));
    const bool flipFactory = m_defaults.stringForKey(SettingsKeys::xmlDownloadFormat) == QLatin1String("Flip Factory");
    const QHash<QString, QString> values{{QStringLiteral("mediaID"), asset->mediaId},
                                         {QStringLiteral("mediaValueID"), asset->mediaValueId},
                                         {QStringLiteral("metaTypeID"), asset->metaTypeId},
                                         {QStringLiteral("releaseID"), asset->releaseID},
                                         {QStringLiteral("downloadFormatID"), asset->downloadFormatID}};
    QPointer<TARNDownloadController> self(this);
    m_client.sendOperation(flipFactory ? TARNAgentOperation::GetFlipFactoryAssetXml : TARNAgentOperation::GetAssetXml,
                           values, [self, asset](const TARNServiceReply& reply) {
                               if (!self || asset != self->m_currentAsset)
                                   return;
                               // Anything but a description leaves the file
                               // without a sidecar: the sidecar is a courtesy,
                               // never a reason to fail.
                               if (!reply.failed() && !reply.isRefused())
                                   self->m_sidecar = reply.document();
                               else
                                   tarnLog("No description for the sidecar of %s: %s",
                                           qUtf8Printable(asset->localFileName()), qUtf8Printable(answerOf(reply)));
                               self->finishDownload();
                           });
}

void TARNDownloadController::finishDownload()
{
    const std::shared_ptr<MediaAsset> asset = m_currentAsset;
    if (!asset)
        return;
    if (!asset->isEncrypted) {
        finishWithDecryptedFile();
        return;
    }
    const QString source = partialFilePath(*asset, true);
    const QString destination = partialFilePath(*asset, false);
    // The decryption of an earlier run that was cut short after the tool had
    // removed its source left only its output.
    if (!QFileInfo::exists(source) && QFileInfo::exists(destination)) {
        asset->setTempFilePath(destination);
        finishWithDecryptedFile();
        return;
    }
    QFile::remove(destination);
    tarnLogLine(QStringLiteral("Decrypting asset..."));
    auto* operation
        = new TARNDecryptOperation(this, m_decryptToolPath, source, destination, asset->urlFileName(), this);
    connect(operation, &TARNDecryptOperation::done, operation, &QObject::deleteLater);
    operation->start();
}

void TARNDownloadController::decryptOperationDidFinishSuccessfully(const TARNDecryptOperation& operation)
{
    if (!m_currentAsset || operation.assetName() != m_currentAsset->urlFileName())
        return;
    tarnLogLine(QStringLiteral("Asset successfully decrypted"));
    // From here on tempFilePath names the decrypted copy, which is what tagging, the library
    // import and the move work on.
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
    failLocally(992, errorMessage.trimmed(), QStringLiteral("decrypt"),
                tarnLocalizedString(QStringLiteral("Fatal error occurred decrypting asset")));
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
        if (!TARNTagLibHelper::writeMetadata(*asset, &error, picture)) {
            tarnLog("Problem writing ID3 tags: %s", qUtf8Printable(error.localizedDescription));
            // A file that is no MPEG audio is left as it came; one whose tags
            // could not be saved may be spoilt, and is not filed.
            if (error.localizedFailureReason == tarnLocalizedString(QStringLiteral("Unable to write metadata"))) {
                failLocally(0, error.localizedFailureReason, QString(), QString());
                return;
            }
        }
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
    const std::optional<Entry> known = m_journal.entry(m_assetKey);
    const bool filing = known && known->state == DownloadJournal::State::Filing;

    if (!filing && m_defaults.boolForKey(SettingsKeys::addDownloadedTracksToiTunes)) {
        tarnLogLine(QStringLiteral("Adding Asset to iTunes"));
        const bool handedOver = MediaLibraryImport(m_window, m_defaults, m_client.bundle()).addTrackToiTunes(*asset);
        if (handedOver && m_defaults.boolForKey(SettingsKeys::deleteAfteriTunesImport)) {
            tarnLog("Removing original file: %s", qUtf8Printable(temporary));
            QFile::moveToTrash(temporary);
            journal(DownloadJournal::State::Filed);
            sendCompletion(QString());
            return;
        }
    }

    // A different delivery that holds the name (or its sidecar's) keeps it:
    // this one becomes "name (2).ext", and so on. Cut short while filing, the
    // delivery keeps the number it had.
    if (!filing) {
        int number = 1;
        for (; number <= DownloadJournal::maxCopyNumber; ++number) {
            asset->setCopyNumber(number);
            const bool sidecarTaken = m_sidecar && existsOnDisk(asset->calculatedXMLPath(m_defaults));
            if (!existsOnDisk(asset->calculatedFinalFilePath(m_defaults)) && !sidecarTaken)
                break;
        }
        if (number > DownloadJournal::maxCopyNumber) {
            failLocally(0, QStringLiteral("%1 copies of this name exist already").arg(DownloadJournal::maxCopyNumber),
                        QString(), QString());
            return;
        }
    }
    const QString destination = asset->calculatedFinalFilePath(m_defaults);
    if (!journal(DownloadJournal::State::Filing, destination))
        return;
    if (filing) {
        // A move across file systems cut short leaves its half copy beside
        // the destination.
        AsyncFileOperation::removeAbandonedPartials(QFileInfo(destination).path());
        // The name was free when the filing began, so a file of the same
        // size under it is this delivery's, placed before the run was cut
        // short: whether or not the source was removed after it.
        const QFileInfo placed(destination);
        const QFileInfo source(temporary);
        if (existsOnDisk(destination) && placed.isFile() && (!source.exists() || source.size() == placed.size())) {
            if (source.exists())
                QFile::remove(temporary);
            fileIsFiled(asset, destination);
            return;
        }
    }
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
                if (asset != m_currentAsset)
                    return;
                if (outcome != AsyncFileOperation::Outcome::Succeeded) {
                    tarnLog("Could not move the download to %s: %s", qUtf8Printable(to), qUtf8Printable(error));
                    failLocally(0, QStringLiteral("The file could not be moved to its folder: %1").arg(error),
                                QString(), QString());
                    return;
                }
                fileIsFiled(asset, to);
            });
    const QFileInfo target(to);
    // Never over another file: the name was free a moment ago, and one that
    // appeared since is not this delivery's.
    if (!QDir().mkpath(target.path()) || !move->move(from, target.path(), target.fileName(), false)) {
        move->deleteLater();
        tarnLog("Could not move the download to %s", qUtf8Printable(to));
        failLocally(0, QStringLiteral("The file could not be moved to its folder %1").arg(target.path()), QString(),
                    QString());
    }
}

void TARNDownloadController::fileIsFiled(const std::shared_ptr<MediaAsset>& asset, const QString& finalPath)
{
    m_placedFile = finalPath;
    // The sidecar comes after its file, so that there is never one without
    // the other.
    if (m_sidecar && !asset->writeAssetXMLToFile(*m_sidecar, m_defaults)) {
        failLocally(0, QStringLiteral("The sidecar %1 could not be written").arg(asset->calculatedXMLPath(m_defaults)),
                    QString(), QString());
        return;
    }
    // Without this entry a kill before the answer still finds the file
    // filed (the filing entry), so a failure to write it stops nothing.
    journal(DownloadJournal::State::Filed, finalPath);
    sendCompletion(finalPath);
}

void TARNDownloadController::sendCompletion(const QString& finalPath)
{
    const std::shared_ptr<MediaAsset> asset = m_currentAsset;
    m_placedFile.clear();
    m_window.setProgressValue(100, 100);
    tarnLogLine(QStringLiteral("Sending DownloadAsset_Completed"));
    const QHash<QString, QString> values{{QStringLiteral("mediaID"), asset->mediaId},
                                         {QStringLiteral("mediaValueID"), asset->mediaValueId},
                                         {QStringLiteral("releaseID"), asset->releaseID}};
    QPointer<TARNDownloadController> self(this);
    const quint64 transfer = m_transferSerial;
    m_client.sendOperation(TARNAgentOperation::DownloadAssetCompleted, values,
                           [self, asset, transfer, finalPath](const TARNServiceReply& reply) {
                               if (!self)
                                   return;
                               self->dropDownloadHandler(transfer);
                               self->completionDidReply(reply, asset, finalPath);
                           });
}

void TARNDownloadController::completionDidReply(const TARNServiceReply& reply, const std::shared_ptr<MediaAsset>& asset,
                                                const QString& finalPath)
{
    if (asset != m_currentAsset)
        return;
    if (completionWentThrough(reply)) {
        tarnLogLine(QStringLiteral("Download completed"));
        journal(DownloadJournal::State::Completed, finalPath);
        emit assetEnded(asset, true, finalPath, QString());
        endAsset();
        return;
    }

    // The file is in its folder, but the service has not taken it as
    // delivered: it is not reported completed, and the journal tells the
    // service again at the next start or sign-in.
    const QString answer = answerOf(reply);
    tarnLog("Fatal error occured calling DownloadAsset_Completed - error: %s", qUtf8Printable(answer));
    m_window.recordError({asset, reply.error() ? reply.error()->domain : TARNServiceReply::errorDomain,
                          reply.error() ? reply.error()->code : 0, answer, QStringLiteral("download"),
                          tarnLocalizedString(QStringLiteral("Fatal error occured calling DownloadAsset_Completed"))});
    journal(DownloadJournal::State::Filed, finalPath, true);
    const QString where = finalPath.isEmpty() ? QStringLiteral("handed to the media library") : finalPath;
    emit assetEnded(asset, false, finalPath,
                    QStringLiteral("filed as %1, but the service answered its completion with %2; it is reported "
                                   "again at the next start or sign-in")
                        .arg(where, answer));
    if (reply.isRefused() && isExpiredSession(reply.errorCode())) {
        sessionExpired();
        return;
    }
    // The service offers the same delivery again at once; the next poll is
    // left to the timer rather than made back to back.
    m_statusItem.setStatusItemStatusBusy(false);
    m_isBusyFlag = false;
}

void TARNDownloadController::failLocally(int code, const QString& description, const QString& type,
                                         const QString& reason)
{
    const std::shared_ptr<MediaAsset> asset = m_currentAsset;
    if (code != 0)
        recordAssetError(asset, code, description, type, reason);
    else
        m_window.recordError({asset, QStringLiteral("TARNAgentError"), 0, description, QStringLiteral("download"),
                              tarnLocalizedString(QStringLiteral("DownloadErrorMessageText"))});
    // Nothing half filed stays: the file this chain put into its folder goes
    // again with the partial files.
    if (!m_placedFile.isEmpty()) {
        QFile::remove(m_placedFile);
        m_placedFile.clear();
    }
    discardTemporaryFiles(asset);
    QString error;
    if (!m_journal.remove(m_assetKey, &error))
        tarnLog("%s", qUtf8Printable(error));
    m_failureMessage = description;
    markAssetDownloadAsFailed();
}

void TARNDownloadController::markAssetDownloadAsCompleted()
{
    sendCompletion(m_currentAsset ? m_currentAsset->calculatedFinalFilePath(m_defaults) : QString());
}

void TARNDownloadController::markAssetDownloadAsFailed()
{
    sendStatusCall(
        TARNAgentOperation::DownloadAssetFailed,
        [](TARNDownloadController& engine) { engine.m_window.presentDownloadError(); },
        [](TARNDownloadController& engine) {
            emit engine.assetEnded(engine.m_currentAsset, false, QString(), engine.m_failureMessage);
            engine.endAsset();
        });
}

void TARNDownloadController::discardTemporaryFiles(const std::shared_ptr<MediaAsset>& asset)
{
    // A delivery that failed its checks or its local steps is of no further
    // use, and may be large.
    if (!asset || m_temporaryDirectory.isEmpty())
        return;
    asset->hasFailed = true;
    for (const QString& path : {asset->tempFilePath(), partialFilePath(*asset, true), partialFilePath(*asset, false)})
        if (!path.isEmpty())
            QFile::remove(path);
}

void TARNDownloadController::markAssetDownloadAsCanceled()
{
    // With no steps given, the reply just lets the transport go and records a transport failure;
    // the caller ends the asset itself.
    sendStatusCall(TARNAgentOperation::DownloadAssetCancelled, nullptr, nullptr);
}

// Reports an outcome to the service and continues the asset when the call has ended. whenAnswered
// runs first and whenDone last, with a transport failure recorded in between. Both also run after
// such a failure, so an unreachable service does not leave the engine busy. A null step is
// skipped.
void TARNDownloadController::sendStatusCall(TARNAgentOperation operation, StatusStep whenAnswered, StatusStep whenDone)
{
    // Captured so that an error is recorded against the asset the call was made for, even if
    // another has become current.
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
                               // Done before the steps, because whenDone may start a poll, which a
                               // handler still reporting itself active would block.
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

bool TARNDownloadController::finishJournalledWork()
{
    if (!m_journalChecked) {
        m_journalChecked = true;
        removeStalePartialFiles();
    }
    const QList<Entry> entries = m_journal.entries();
    for (const Entry& entry : entries) {
        const bool unfiled
            = entry.state == DownloadJournal::State::Downloaded || entry.state == DownloadJournal::State::Filing;
        const bool unconfirmed = entry.state == DownloadJournal::State::Filed && entry.completionRefused;
        if ((!unfiled && !unconfirmed) || m_takenUp.contains(entry.key))
            continue;
        m_takenUp.insert(entry.key);
        const std::shared_ptr<MediaAsset> asset = assetOfEntry(entry);
        QString error;
        if (!asset) {
            tarnLog("The download journal's entry %s describes no delivery; it is dropped", qUtf8Printable(entry.key));
            m_journal.remove(entry.key, &error);
            continue;
        }
        const bool hasFile = QFileInfo::exists(asset->tempFilePath())
            || (asset->isEncrypted && QFileInfo::exists(partialFilePath(*asset, false)));
        if (unfiled && !hasFile && !(entry.state == DownloadJournal::State::Filing && existsOnDisk(entry.finalPath))) {
            // Nothing of it is left to file: the service, never told, offers
            // it again.
            tarnLog("The file of %s is gone; it is fetched again when offered", qUtf8Printable(asset->localFileName()));
            m_journal.remove(entry.key, &error);
            continue;
        }
        m_isBusyFlag = true;
        m_window.resetBytesDownloaded();
        ++m_transferSerial;
        m_downloadHandler.reset();
        m_window.setProgressAssetName(asset->localFileName());
        if (unconfirmed) {
            tarnLog("Telling the service again that %s is filed", qUtf8Printable(asset->localFileName()));
            sendCompletion(entry.finalPath);
        } else {
            tarnLog("Finishing %s, which an earlier run left unfiled", qUtf8Printable(asset->localFileName()));
            m_window.setWindowStateTo(DownloadWindowState::processingIndeterminate);
            downloadAssetXMLFile();
        }
        return true;
    }
    return false;
}

std::shared_ptr<MediaAsset> TARNDownloadController::assetOfEntry(const Entry& entry)
{
    pugi::xml_document document;
    if (!document.load_buffer(entry.descriptor.constData(), size_t(entry.descriptor.size())))
        return nullptr;
    const pugi::xml_node root = document.document_element();
    if (qstrcmp(root.name(), "Download") != 0 || !MediaAsset::downloadXMLDescribesAnAsset(root))
        return nullptr;
    std::shared_ptr<MediaAsset> asset = MediaAsset::mediaAssetWithContentOfDownloadXML(root, true, entry.isAdvertising);
    // An entry whose description is not of its key would file the wrong
    // delivery: it is not used.
    if (DownloadJournal::keyFor(*asset) != entry.key)
        return nullptr;
    startAsset(asset, entry.descriptor, entry.isAdvertising);
    asset->setCopyNumber(entry.copyNumber);
    if (asset->isEncrypted && !QFileInfo::exists(asset->tempFilePath())
        && QFileInfo::exists(partialFilePath(*asset, false)))
        asset->setTempFilePath(partialFilePath(*asset, false));
    return asset;
}

void TARNDownloadController::removeStalePartialFiles()
{
    if (m_temporaryDirectory.isEmpty())
        return;
    // The files of deliveries the journal holds are its work, never stale.
    QSet<QString> journalled;
    for (const Entry& entry : m_journal.entries())
        journalled.insert(entry.key);
    const qint64 maxAgeHours
        = qMax<qint64>(1, m_defaults.stringForKey(SettingsKeys::TARNPartialDownloadMaxAgeHours).toLongLong());
    const qint64 maxMegabytes
        = qMax<qint64>(0, m_defaults.stringForKey(SettingsKeys::TARNPartialDownloadMaxMegabytes).toLongLong());
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addSecs(-maxAgeHours * 3600);
    QFileInfoList files = QDir(m_temporaryDirectory)
                              .entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Time | QDir::Reversed);
    files.removeIf([&journalled](const QFileInfo& file) { return journalled.contains(file.fileName().left(32)); });
    qint64 total = 0;
    for (const QFileInfo& file : files)
        total += file.size();
    // Oldest first: past their age, and then as long as they take too much.
    for (const QFileInfo& file : files) {
        const bool tooOld = file.lastModified().toUTC() < oldest;
        const bool tooMuch = maxMegabytes > 0 && total > maxMegabytes * 1024 * 1024;
        if (!tooOld && !tooMuch)
            continue;
        tarnLog("Removing the partial download %s", qUtf8Printable(file.fileName()));
        if (QFile::remove(file.filePath()))
            total -= file.size();
    }
}

void TARNDownloadController::endAsset()
{
    // Must come first, as downloadAssetXML returns at once while the flag is set.
    m_isBusyFlag = false;
    downloadAssetXML(true);
}

// Transports report from inside their own methods, so the delegate callbacks must not destroy
// them; the reply to the status call lets them go here.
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
