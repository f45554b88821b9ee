#pragma once

#include "completion/PrimaryGraphicFetcher.h"
#include "completion/TARNDecryptOperation.h"
#include "download/DownloadJournal.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadHandler.h"
#include "download/TARNDownloadHandlerDelegate.h"
#include "service/TARNAgentOperation.h"

#include <QObject>
#include <QSet>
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
class TARNServiceReply;
class TARNDownloadHandlerFactory;

// The download engine: asks the service whether an asset is waiting for this
// user, checks where it will go, and starts its transfer with the transport
// that suits it. One poll or one asset at a time: the busy flag is set before
// a poll's request goes out and cleared on every path that ends the poll or
// the asset, so the engine always comes back to idle. Lives on, and is
// called from, the main thread; the download service (app/DownloadService.h)
// owns it.
//
// A delivery is reported "DownloadAsset_Completed" only once it is usable
// where it belongs: checked (size, and MD5 for a video or a resumed
// transfer), decrypted, tagged, in its folder and with its sidecar. A local
// step that fails reports "DownloadAsset_Failed", so that the service offers
// it again, and leaves nothing of it in the download folders. Each step is
// written to the journal first, so that a kill at any point leaves either the
// delivery filed and the service told, or work that the next poll (at the
// next start, or after the next sign-in) finishes before it asks for more.
class TARNDownloadController : public QObject, public TARNDownloadHandlerDelegate, public TARNDecryptOperationDelegate {
    Q_OBJECT

public:
    // The session dictionary and the agent token come from `client` at the
    // moment of use. None of the references is owned, the views' neither;
    // all must outlive the engine.
    TARNDownloadController(TARNAgentServiceClient& client, Defaults& defaults, const DownloadViews& views,
                           TARNDownloadHandlerFactory& transports, QObject* parent = nullptr);
    ~TARNDownloadController() override;

    // The folder the transports write the partial files to. It is kept
    // across runs: a partial file is named after its delivery's identity,
    // so that the same delivery offered again continues it.
    void setTemporaryDirectory(const QString& path) { m_temporaryDirectory = path; }
    const QString& temporaryDirectory() const { return m_temporaryDirectory; }
    // The journal of the deliveries in hand, kept at `path` (beside the
    // partial files); until it is set the journal lives in memory only.
    void setJournalPath(const QString& path);
    const DownloadJournal& journal() const { return m_journal; }
    // Where the partial file of `asset` lives: its identity with its
    // extension, and ".tarn" for the encrypted form.
    QString partialFilePath(const MediaAsset& asset, bool encrypted) const;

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
    // The whole file is in and checked: journalled, then the sidecar's
    // description is fetched, then finishDownload.
    void downloadAssetXMLFile();
    // The decryption of an encrypted asset, then finishWithDecryptedFile.
    void finishDownload();
    // Tags an MP3 file, then completeDownloadHandling.
    void finishWithDecryptedFile();
    void writeMetadataToCurrentAsset();
    // The media-library hand-over, then the move to the final folder, the
    // sidecar beside it, and the completion call.
    void completeDownloadHandling();

    void decryptOperationDidFinishSuccessfully(const TARNDecryptOperation& operation) override;
    void decryptOperationDidFail(const TARNDecryptOperation& operation, const QString& errorMessage,
                                 int option) override;

    // The decrypt tool the agent ships with.
    void setDecryptToolPath(const QString& path) { m_decryptToolPath = path; }

signals:
    // The engine has taken up `asset` (found by a poll or left unfinished by
    // an earlier run); assetEnded follows once it ends.
    void assetStarted(std::shared_ptr<MediaAsset> asset);
    // The whole file of `asset` is in its temporary file; the completion
    // chain takes over from here and ends the asset.
    void assetTransferFinished(std::shared_ptr<MediaAsset> asset);
    // An asset has ended: filed at `finalPath` (empty when it was not), or
    // failed with `message`. Front ends report from it.
    void assetEnded(std::shared_ptr<MediaAsset> asset, bool completed, const QString& finalPath,
                    const QString& message);
    // The service refused the session's token: the agent has been signed
    // out (the status item says so) and polls no more until the next
    // sign-in.
    void sessionDidExpire();
    // A poll under the session was answered with nothing waiting: the
    // session is in use.
    void pollFoundNothing();

private:
    using StatusStep = void (*)(TARNDownloadController& engine);
    using Entry = DownloadJournal::Entry;

    // Sends a status call for the current asset. Its reply drops the asset's
    // transport and runs `whenAnswered`; a failure to reach the service is
    // logged and recorded; then `whenDone` runs. Either step may be null.
    void sendStatusCall(TARNAgentOperation operation, StatusStep whenAnswered, StatusStep whenDone);
    void sendPoll(bool isAdditional);
    void pollDidReply(const TARNServiceReply& reply, bool isAdditional, bool isAdvertising);
    void endAsset();
    void dropDownloadHandler(quint64 transfer);
    void startAsset(const std::shared_ptr<MediaAsset>& asset, const QByteArray& descriptor, bool isAdvertising);
    void transferFinished(const std::shared_ptr<MediaAsset>& asset);
    void hashCheckDone(const std::shared_ptr<MediaAsset>& asset, const QString& actualHash);
    void fileIsIn();
    void discardTemporaryFiles(const std::shared_ptr<MediaAsset>& asset);
    void moveAsset(const std::shared_ptr<MediaAsset>& asset, const QString& from, const QString& to);
    void fileIsFiled(const std::shared_ptr<MediaAsset>& asset, const QString& finalPath);
    void sendCompletion(const QString& finalPath);
    void completionDidReply(const TARNServiceReply& reply, const std::shared_ptr<MediaAsset>& asset,
                            const QString& finalPath);
    // Ends the current asset for a local failure: its files go, its journal
    // entry too, and the service hears "DownloadAsset_Failed". A `code` of 0
    // records no error (the caller has).
    void failLocally(int code, const QString& description, const QString& type, const QString& reason);
    void sessionExpired();
    // What the journal says is unfinished, taken up before the next poll;
    // false when nothing is.
    bool finishJournalledWork();
    void removeStalePartialFiles();
    std::shared_ptr<MediaAsset> assetOfEntry(const Entry& entry);
    bool journal(DownloadJournal::State state, const QString& finalPath = QString(), bool completionRefused = false);
    void recordAssetError(const std::shared_ptr<MediaAsset>& asset, int code, const QString& description,
                          const QString& type, const QString& reason);

    TARNAgentServiceClient& m_client;
    // Written only to keep the download folder the user chose.
    Defaults& m_defaults;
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

    DownloadJournal m_journal;
    // The current asset's identity and description, for its journal entry.
    QString m_assetKey;
    QByteArray m_assetDescriptor;
    bool m_assetIsAdvertising = false;
    // Bytes its partial file held when the transfer started.
    quint64 m_bytesHeldAtStart = 0;
    // The description fetched for its sidecar, written once the file is in
    // its folder.
    std::shared_ptr<pugi::xml_document> m_sidecar;
    // The file this chain put into a download folder, taken out again when
    // a later step fails.
    QString m_placedFile;
    bool m_journalChecked = false;
    // Journal entries taken up since the last sign-in: each once, so that
    // what keeps failing waits for the next start or sign-in.
    QSet<QString> m_takenUp;
};
