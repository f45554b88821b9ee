#pragma once

#include "catalogue/ObjectID.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>

class Asset;
class AsyncFileOperation;
struct Alert;
class DLMD5HashUtilities;
class ImportSheetView;
class ManagedObjectContext;
class MediaInfoController;
class UploadEnvironment;

// Brings the files the user added into the catalogue, one after the other,
// in the import sheet: each becomes an asset, is copied into the uploader's
// own folders, hashed and probed off the main thread, filled with its
// metadata, screened (audio that is too short or at the wrong rate), put
// through the optional quality checks when it is a video, and shown with the
// service's quality report so that the user keeps or rejects it. Cancel
// works at every stage; the agent quitting cancels too.
//
// One import at a time (shared()); it ends itself when its sheet closes.
// Lives on the main thread; the upload environment outlives it.
class TARNImportController : public QObject {
    Q_OBJECT

public:
    // The running import, made when none runs, given `filePaths` either way.
    static TARNImportController* sharedImportWindowControllerWithAssetIds(const QStringList& filePaths,
                                                                          UploadEnvironment& environment);
    // The running import, or null.
    static TARNImportController* shared();

    ~TARNImportController() override;

    const QStringList& filePaths() const { return m_filePaths; }
    void setFilePaths(const QStringList& paths) { m_filePaths = paths; }

    // Where the media probe's tool is; `mediainfo` on the PATH when empty.
    void setMediaInfoToolPath(const QString& path) { m_mediaInfoToolPath = path; }

    // Begins the sheet on `view`, which must stay until closeSheet() is called
    // on it, and starts importing.
    void openSheet(ImportSheetView& view);

    // The sheet's buttons.
    void cancelImport();
    void acceptAsset();
    void rejectAsset();
    // The report view's page finished loading, or failed to.
    void reportPageDidLoad(bool succeeded);

    // The import's own record context.
    ManagedObjectContext& managedObjectContext();
    // The assets still to import (the head is being worked on), and all of
    // them as they were when importing began.
    const QList<Asset*>& queuedAssets() const { return m_queuedAssets; }
    const QList<ObjectID>& allAssets() const { return m_allAssets; }
    // The audio-CD information, once read.
    const QVariantMap& iTunesMetadata() const { return m_iTunesMetadata; }
    bool iTunesImportFailed() const { return m_iTunesImportFailed; }
    bool isCancelRequested() const { return m_cancelRequestFlag; }

signals:
    // An asset is complete in the catalogue (saved in the import context).
    void assetImported(Asset* asset);
    // A file did not make it into the catalogue; `reason` says why in a line.
    void assetDropped(const QString& filePath, const QString& reason);
    // The sheet closed; the controller is deleted soon after.
    void sheetEnded();

private:
    struct ProcessingResult;

    TARNImportController(const QStringList& filePaths, UploadEnvironment& environment);

    void windowDidLoad();
    void importAssets();
    void importNextQueuedAsset();
    void copyProgressed(quint64 bytesCompleted);
    void copyFinished(int outcome, const QString& error);
    void startFinalImportProcessing();
    void completeImportProcessing();
    void runVideoQAStep(Asset& asset);

    int runAlert(const Alert& request);
    void loadCDInfoFromiTunes();
    bool refuseDuplicateName(const QString& path);
    // Logs, alerts and reports a path refused before it became an asset.
    void refuseBeforeQueueing(const QString& path, const QString& reason);
    // Drops the head asset after a failure of its own: the alert, its copy
    // if the import made it, its record; then the next asset.
    void dropHeadAsset(const QString& reason);
    void deleteAssetAndImportNext(Asset* asset);
    void removeImportedCopy(const Asset& asset);
    void cleanUp();
    void performCancel(const char* logLine);
    void handleForceQuit();
    void endSheet();
    bool save();

    QStringList m_filePaths;
    UploadEnvironment& m_environment;
    ImportSheetView* m_view = nullptr;
    QString m_mediaInfoToolPath;

    std::unique_ptr<ManagedObjectContext> m_managedObjectContext;
    QList<Asset*> m_queuedAssets;
    QList<ObjectID> m_allAssets;
    Asset* m_pendingAsset = nullptr;
    QVariantMap m_iTunesMetadata;
    bool m_iTunesImportFailed = false;

    double m_currentbytes = 0;
    double m_totalbytes = 0;
    double m_overallMaximum = 0;
    bool m_cancelRequestFlag = false;
    bool m_cancelPerformed = false;
    bool m_isForceQuiting = false;
    bool m_ended = false;
    int m_alertDepth = 0;
    bool m_deleteAfterAlert = false;

    AsyncFileOperation* m_copy = nullptr;
    // The copies this import made, by asset; a failed or refused asset takes
    // its copy with it, while a file that was already in place stays.
    QSet<ObjectID> m_madeCopies;
    // Reached by cancel while the worker hashes and probes.
    std::shared_ptr<DLMD5HashUtilities> m_hasher;
    std::shared_ptr<std::atomic<bool>> m_probeCancel;
    QFutureWatcher<std::shared_ptr<ProcessingResult>>* m_processing = nullptr;
};
