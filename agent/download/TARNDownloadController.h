#pragma once

#include "completion/PrimaryGraphicFetcher.h"
#include "completion/TARNDecryptOperation.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadHandler.h"
#include "download/TARNDownloadHandlerDelegate.h"
#include "service/TARNAgentOperation.h"

#include <QObject>
#include <QString>

#include <pugixml.hpp>

#include <functional>
#include <memory>

class Defaults;
class DownloadDestinationAlerts;
class DownloadProgressView;
class DownloadStatusItem;
struct DownloadViews;
class TARNAgentServiceClient;
class TARNDownloadHandlerFactory;

// The download engine: asks the service whether an asset is waiting for this
// user, checks where it will go, and starts its transfer with the transport
// that suits it. One poll or one asset at a time: the busy flag is set before
// a poll's request goes out and cleared on every path that ends the poll or
// the asset, so the engine always comes back to idle. Lives on, and is
// called from, the main thread; the download service (app/DownloadService.h)
// owns it.
class TARNDownloadController : public QObject, public TARNDownloadHandlerDelegate, public TARNDecryptOperationDelegate {
    Q_OBJECT

public:
    // The session dictionary and the agent token come from `client` at the
    // moment of use. None of the references is owned, the views' neither;
    // all must outlive the engine.
    TARNDownloadController(TARNAgentServiceClient& client, const Defaults& defaults, const DownloadViews& views,
                           TARNDownloadHandlerFactory& transports, QObject* parent = nullptr);
    ~TARNDownloadController() override;

    // The agent's temporary directory, where transports write.
    void setTemporaryDirectory(const QString& path) { m_temporaryDirectory = path; }
    const QString& temporaryDirectory() const { return m_temporaryDirectory; }

    // Polls once, unless the network is unusable or the engine is busy.
    // `isAdditional` is true for the poll that follows a finished, failed or
    // cancelled asset; it only chooses the state shown when nothing is waiting.
    void downloadAssetXML(bool isAdditional);
    // Checks the destination of currentAsset and starts its transfer.
    void downloadNextAsset();
    // A reply that names no asset: an "Error" element or an empty "Download".
    void handleXMLDownloadError(const pugi::xml_node& root, bool isAdditional);

    // The destination checks for currentAsset; each failure shows its alert.
    bool checkDownloadFolder();
    bool checkFreeSpace(bool isEncrypted);
    static quint64 freeSpaceForPath(const QString& path);

    // A poll or an asset is under way, or the transport says it is active.
    bool downloadIsActive() const;
    void cancelDownload();
    void clearDownload();

    std::shared_ptr<MediaAsset> currentAsset() const { return m_currentAsset; }
    TARNDownloadHandler* downloadHandler() const { return m_downloadHandler.get(); }

    // What the engine does with a transport's news.
    void downloadHandlerWasCancelledByUser(TARNDownloadHandler* handler) override;
    void downloadHandlerDidFinish(TARNDownloadHandler* handler) override;
    void downloadHandlerDidFailWithError(TARNDownloadHandler* handler, const UrlError& error) override;
    void downloadHandlerDidReceiveDataOfLength(TARNDownloadHandler* handler, quint64 length) override;

    // The status calls that tell the service how an asset ended.
    void markAssetDownloadAsCompleted();
    void markAssetDownloadAsFailed();
    void markAssetDownloadAsCanceled();

    // --- The completion chain, in its order --------------------------------
    // The sidecar (on its own), then the decryption of an encrypted asset.
    void finishDownload();
    // Fetches the asset's description and writes it beside the file.
    void downloadAssetXMLFile();
    // Tags an MP3 file, then completeDownloadHandling.
    void finishWithDecryptedFile();
    void writeMetadataToCurrentAsset();
    // The media-library hand-over, then the move to the final folder.
    void completeDownloadHandling();

    void decryptOperationDidFinishSuccessfully(const TARNDecryptOperation& operation) override;
    void decryptOperationDidFail(const TARNDecryptOperation& operation, const QString& errorMessage,
                                 int option) override;

    // The decrypt tool the agent ships with.
    void setDecryptToolPath(const QString& path) { m_decryptToolPath = path; }

signals:
    // The whole file of `asset` is in its temporary file; the completion
    // chain takes over from here and ends the asset.
    void assetTransferFinished(std::shared_ptr<MediaAsset> asset);
    // An asset has ended: filed at `finalPath` (empty when it was not), or
    // failed with `message`. Front ends report from it.
    void assetEnded(std::shared_ptr<MediaAsset> asset, bool completed, const QString& finalPath,
                    const QString& message);

private:
    using StatusStep = void (*)(TARNDownloadController& engine);

    // Sends a status call for the current asset. Its reply drops the asset's
    // transport and runs `whenAnswered`; a failure to reach the service is
    // logged and recorded; then `whenDone` runs. Either step may be null.
    void sendStatusCall(TARNAgentOperation operation, StatusStep whenAnswered, StatusStep whenDone);
    void sendPoll(bool isAdditional);
    void pollDidReply(const class TARNServiceReply& reply, bool isAdditional, bool isAdvertising);
    void endAsset();
    void dropDownloadHandler(quint64 transfer);
    void hashCheckDone(const std::shared_ptr<MediaAsset>& asset, const QString& actualHash);
    void discardTemporaryFiles(const std::shared_ptr<MediaAsset>& asset);
    void moveAsset(const std::shared_ptr<MediaAsset>& asset, const QString& from, const QString& to);
    void recordAssetError(const std::shared_ptr<MediaAsset>& asset, int code, const QString& description,
                          const QString& type, const QString& reason);

    TARNAgentServiceClient& m_client;
    const Defaults& m_defaults;
    DownloadProgressView& m_window;
    DownloadStatusItem& m_statusItem;
    DownloadDestinationAlerts& m_alerts;
    TARNDownloadHandlerFactory& m_transports;
    QString m_temporaryDirectory;
    std::shared_ptr<MediaAsset> m_currentAsset;
    std::unique_ptr<TARNDownloadHandler> m_downloadHandler;
    // Counts the transports made, so that a late status reply drops only its own.
    quint64 m_transferSerial = 0;
    bool m_isBusyFlag = false;
    bool m_checkingNetwork = false;
    QString m_decryptToolPath;
    PrimaryGraphicFetcher m_pictureFetcher;
    // The failure that ends the current asset, for assetEnded.
    QString m_failureMessage;
};
