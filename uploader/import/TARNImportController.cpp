#include "import/TARNImportController.h"

#include "app/UploadEnvironment.h"
#include "catalogue/Asset.h"
#include "catalogue/ManagedObjectContext.h"
#include "core/AlertPresenter.h"
#include "core/AsyncFileOperation.h"
#include "core/DLMD5HashUtilities.h"
#include "core/Defaults.h"
#include "core/FileUtilities.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/ScriptRunner.h"
#include "core/SettingsKeys.h"
#include "import/AssetMetadataIntake.h"
#include "import/ImportSheetView.h"
#include "probe/MediaInfoController.h"
#include "qa/QAReportPage.h"
#include "qa/VideoQAChecks.h"
#include "qa/VideoQAReportFile.h"
#include "qa/VideoQAReportURL.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

namespace {

TARNImportController* sharedInstance = nullptr;

// Why the probe says the file is not the media its name makes it, or nothing.
// The kind comes from the name; a sound needs a stream with a rate and
// channels, a picture a stream with a size, whatever the name says.
QString contentMismatch(const Asset& asset, const MediaInfoController& probe)
{
    if (asset.isAudio()) {
        if (probe.firstTrackMatchingType(QStringLiteral("Audio")).empty())
            return QStringLiteral("it holds no audio stream, though its name says it is audio");
        if (probe.audioSampleRate() <= 0 || probe.audioChannels() <= 0)
            return QStringLiteral("its audio stream has no sample rate or no channels");
    } else if (asset.isVideo()) {
        if (probe.firstTrackMatchingType(QStringLiteral("Video")).empty())
            return QStringLiteral("it holds no video stream, though its name says it is video");
        if (probe.videoWidth() <= 0 || probe.videoHeight() <= 0)
            return QStringLiteral("its video stream has no picture size");
    }
    return {};
}

const QString okButton = QStringLiteral("OKButtonText");
const QString cancelButton = QStringLiteral("CancelButtonText");

// The hash is computed in pieces of this size.
constexpr quint64 hashChunkSize = 1048576;

// Whether two paths name the same file: the copy of a resumed upload has
// the cached copy itself as its source.
bool isSameFile(const QString& first, const QString& second)
{
    struct stat a {};
    struct stat b {};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0
        && ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// What the worker thread hands back to the main thread.
struct TARNImportController::ProcessingResult {
    bool succeeded = false;
    bool cancelled = false;
    // Why the asset cannot be imported, when it did not succeed.
    QString error;
    // The probe of the source, loaded.
    std::shared_ptr<MediaInfoController> probe;
};

TARNImportController* TARNImportController::sharedImportWindowControllerWithAssetIds(const QStringList& filePaths,
                                                                                     UploadEnvironment& environment)
{
    if (!sharedInstance)
        sharedInstance = new TARNImportController(filePaths, environment);
    sharedInstance->setFilePaths(filePaths);
    return sharedInstance;
}

TARNImportController* TARNImportController::shared()
{
    return sharedInstance;
}

TARNImportController::TARNImportController(const QStringList& filePaths, UploadEnvironment& environment)
    : m_filePaths(filePaths)
    , m_environment(environment)
{
}

TARNImportController::~TARNImportController()
{
    if (sharedInstance == this)
        sharedInstance = nullptr;
    // A worker still hashing must not outlive what it reports to.
    if (m_hasher)
        m_hasher->setIsCanceling(true);
    if (m_probeCancel)
        m_probeCancel->store(true);
    if (m_processing)
        m_processing->waitForFinished();
}

ManagedObjectContext& TARNImportController::managedObjectContext()
{
    if (!m_managedObjectContext)
        m_managedObjectContext = std::make_unique<ManagedObjectContext>(m_environment.persistentStoreCoordinator());
    return *m_managedObjectContext;
}

bool TARNImportController::save()
{
    QString error;
    if (managedObjectContext().save(&error))
        return true;
    tarnLog("Error saving the import: %s", qUtf8Printable(error));
    return false;
}

void TARNImportController::openSheet(ImportSheetView& view)
{
    m_view = &view;
    windowDidLoad();
}

void TARNImportController::windowDidLoad()
{
    m_environment.localCenter().addObserver(this, NotificationNames::forceUploadQuit, nullptr,
                                            [this](const Notification&) { handleForceQuit(); });
    m_view->showProgressView();
    importAssets();
}

// --- Queueing ----------------------------------------------------------------------------

void TARNImportController::importAssets()
{
    ManagedObjectContext& context = managedObjectContext();
    for (const QString& path : std::as_const(m_filePaths)) {
        // Cancelled while an alert was up.
        if (m_ended)
            return;
        if (FileUtilities::volumeForPathIsCD(path) && m_iTunesMetadata.isEmpty() && !m_iTunesImportFailed)
            loadCDInfoFromiTunes();

        const QFileInfo info(path);
        if (!info.exists()) {
            // Gone since it was chosen, a name this desktop cannot spell
            // (bytes that are not UTF-8 do not survive the way to a text), or
            // one of the resume file's own entries, which name no file.
            tarnLog("Not importing %s: there is no such file", qUtf8Printable(path));
            continue;
        }
        // A folder named among files is passed over, as the uploader does when
        // it counts them. Anything else that is not a regular file (a link to
        // a folder, a device, a pipe) is refused: reading it would send what
        // is behind it, or never end.
        if (info.isDir() && !info.isSymLink())
            continue;
        if (!info.isFile()) {
            refuseBeforeQueueing(path, QStringLiteral("it is not a regular file"));
            continue;
        }
        if (!Asset::shouldProcessAsset(path, context))
            continue;
        if (refuseDuplicateName(path))
            continue;
        Asset* asset = Asset::insertInManagedObjectContext(context, path, m_environment.productType(), m_environment);
        if (asset)
            m_queuedAssets.append(asset);
    }

    if (m_ended)
        return;
    if (m_queuedAssets.isEmpty()) {
        // The sheet is up and the window busy: both end here.
        endSheet();
        return;
    }

    // The overall bar counts the bytes of every queued file.
    m_overallMaximum = 0;
    for (const Asset* asset : std::as_const(m_queuedAssets))
        m_overallMaximum += double(asset->assetSizeValue());
    m_totalbytes = 0;
    m_view->setOverallProgress(0, m_overallMaximum);

    save();
    for (const Asset* asset : std::as_const(m_queuedAssets))
        m_allAssets.append(asset->objectID());
    importNextQueuedAsset();
}

void TARNImportController::refuseBeforeQueueing(const QString& path, const QString& reason)
{
    const QString name = FileUtilities::lastPathComponent(path);
    tarnLog("Not importing %s: %s", qUtf8Printable(path), qUtf8Printable(reason));
    runAlert({QStringLiteral("ImportFailedAlert"),
              {name},
              QStringLiteral("ImportFailedInformativeText"),
              {reason},
              {okButton}});
    emit assetDropped(path, reason);
}

bool TARNImportController::refuseDuplicateName(const QString& path)
{
    // The copy in the caches folder and the resume record both go by the
    // file's name: a second file of the same name would take the first one's
    // place in both, and one named like the resume file would replace it.
    const QString name = FileUtilities::lastPathComponent(path);
    bool taken = name == QFileInfo(m_environment.dataPListPath()).fileName();
    if (!taken) {
        const QList<ManagedObject*> sameName
            = managedObjectContext().fetch(Asset::entity, [&name](const ManagedObject& object) {
                  const auto* asset = dynamic_cast<const Asset*>(&object);
                  return asset && asset->fileName() == name;
              });
        taken = !sameName.isEmpty();
    }
    if (!taken)
        return false;

    tarnLog("Not importing %s: a file of that name is already in the list", qUtf8Printable(path));
    runAlert({QStringLiteral("DuplicateFileNameAlert"),
              {name},
              QStringLiteral("DuplicateFileNameInformativeText"),
              {name},
              {okButton}});
    emit assetDropped(path, QStringLiteral("a file named \"%1\" is already in the list").arg(name));
    return true;
}

// --- Copy --------------------------------------------------------------------------------

void TARNImportController::importNextQueuedAsset()
{
    // A cancel request waiting to be carried out ends the import instead.
    if (m_ended || m_cancelRequestFlag)
        return;
    if (m_queuedAssets.isEmpty()) {
        endSheet();
        return;
    }
    Asset* asset = m_queuedAssets.front();

    m_view->setCurrentFileText(asset->fileName());
    m_view->setCurrentStepText(tarnLocalizedString(QStringLiteral("Importing...")));
    m_currentbytes = 0;
    m_view->setCurrentProgress(0, double(asset->assetSizeValue()));

    const bool localCopy = m_environment.makeLocalCopyOnImport() || asset->isFromCD();
    QString copyName;
    if (localCopy) {
        tarnLog("Copying from: %s to %s", qUtf8Printable(asset->filePath()), qUtf8Printable(asset->finalFilePath()));
        copyName = asset->finalFileName();
    } else {
        tarnLog("Importing asset into cache directory ...");
        tarnLog("Copying from: %s to %s", qUtf8Printable(asset->filePath()), qUtf8Printable(asset->finalFilePath()));
        m_view->setCurrentStepText(tarnLocalizedString(QStringLiteral("Copying file to local folder...")));
        copyName = asset->fileName();
    }

    m_copy = new AsyncFileOperation(this);
    connect(m_copy, &AsyncFileOperation::progress, this, &TARNImportController::copyProgressed);
    connect(m_copy, &AsyncFileOperation::finished, this,
            [this](AsyncFileOperation::Outcome outcome, const QString& error) { copyFinished(int(outcome), error); });
    const QString folder = QFileInfo(asset->finalFilePath()).absolutePath();
    if (!m_copy->copy(asset->filePath(), folder, copyName)) {
        tarnLog("Failed to begin asynchronous object copy: %s", "another copy is running");
        m_copy->deleteLater();
        m_copy = nullptr;
        dropHeadAsset(QStringLiteral("the copy could not be started"));
    }
}

void TARNImportController::copyProgressed(quint64 bytesCompleted)
{
    const double bytes = double(bytesCompleted);
    const double delta = bytes - m_currentbytes;
    m_currentbytes = bytes;
    m_totalbytes += delta;
    if (m_queuedAssets.isEmpty())
        return;
    m_view->setCurrentProgress(bytes, double(m_queuedAssets.front()->assetSizeValue()));
    m_view->setOverallProgress(m_totalbytes, m_overallMaximum);
    m_view->display();
}

void TARNImportController::copyFinished(int outcome, const QString& error)
{
    m_copy->deleteLater();
    m_copy = nullptr;
    if (m_cancelRequestFlag && !m_cancelPerformed) {
        performCancel("Performing cancel ...");
        return;
    }

    Asset* asset = m_queuedAssets.front();
    const QString destination = asset->finalFilePath();
    switch (AsyncFileOperation::Outcome(outcome)) {
    case AsyncFileOperation::Outcome::Succeeded:
        m_madeCopies.insert(asset->objectID());
        // Read to its end, the file gave other bytes than it had when it was
        // added: it is being written or was cut short.
        if (QFileInfo(destination).size() != asset->assetSizeValue()) {
            dropHeadAsset(QStringLiteral("the file changed while it was copied (%1 bytes copied, %2 expected)")
                              .arg(QFileInfo(destination).size())
                              .arg(asset->assetSizeValue()));
            return;
        }
        break;
    case AsyncFileOperation::Outcome::Failed:
        // The one copy error that leaves a usable file: a resumed upload, whose
        // source is the cached copy itself. Anything else left nothing (the
        // copy never keeps a partial file) or left someone else's file.
        if (!isSameFile(asset->filePath(), destination)) {
            dropHeadAsset(error);
            return;
        }
        tarnLog("The copy is already in place at %s", qUtf8Printable(destination));
        break;
    case AsyncFileOperation::Outcome::Cancelled:
        // Only a cancel of the import stops a copy, handled above.
        dropHeadAsset(QStringLiteral("the copy was cancelled"));
        return;
    }
    startFinalImportProcessing();
}

// --- Hash and probe ----------------------------------------------------------------------

void TARNImportController::startFinalImportProcessing()
{
    m_view->setCurrentProgressIndeterminate();
    m_view->setCurrentStepText(tarnLocalizedString(QStringLiteral("Processing...")));
    m_view->display();

    Asset* asset = m_queuedAssets.front();
    const ObjectID id = asset->objectID();
    RecordStore* store = &m_environment.persistentStoreCoordinator();

    m_hasher = std::make_shared<DLMD5HashUtilities>();
    m_probeCancel = std::make_shared<std::atomic<bool>>(false);
    auto probe = std::make_shared<MediaInfoController>(m_environment.defaults());
    if (!m_mediaInfoToolPath.isEmpty())
        probe->setToolPath(m_mediaInfoToolPath);

    // The worker has its own record context; the import's context merges
    // what it saved once it is back on the main thread.
    const auto doProcessing = [store, id, hasher = m_hasher, cancel = m_probeCancel, probe] {
        auto result = std::make_shared<ProcessingResult>();
        ManagedObjectContext context(*store);
        auto* asset = dynamic_cast<Asset*>(context.objectWithID(id));
        if (!asset) {
            result->error = QStringLiteral("the record of the file is gone");
            return result;
        }
        asset->completeAssetInitialization();

        // The hasher reads an unopenable file as empty; that is no hash of it.
        const QString copy = asset->finalFilePath();
        if (QFile file(copy); !file.open(QIODevice::ReadOnly)) {
            result->error = QStringLiteral("the copy cannot be read: %1").arg(file.errorString());
            return result;
        }
        const QString md5 = hasher->calculateMD5ForFile(copy, hashChunkSize);
        if (md5.isNull()) {
            result->cancelled = hasher->isCanceling();
            result->error = QStringLiteral("reading the copy failed");
            return result;
        }
        asset->setAssetHash(md5);

        // The probe reads the source, as the catalogue has always done; it
        // runs here too so that a slow tool never holds up the window.
        if (!probe->loadMediaInfoForAssetAtPath(asset->filePath(), cancel.get())) {
            result->cancelled = cancel->load();
            result->error = probe->errorString();
            return result;
        }
        QString error;
        if (!context.save(&error)) {
            result->error = error;
            return result;
        }
        result->probe = probe;
        result->succeeded = true;
        return result;
    };

    m_processing = new QFutureWatcher<std::shared_ptr<ProcessingResult>>(this);
    connect(m_processing, &QFutureWatcherBase::finished, this, &TARNImportController::completeImportProcessing);
    m_processing->setFuture(QtConcurrent::run(doProcessing));
}

void TARNImportController::completeImportProcessing()
{
    const std::shared_ptr<ProcessingResult> result = m_processing->result();
    m_processing->deleteLater();
    m_processing = nullptr;
    m_hasher.reset();
    m_probeCancel.reset();

    Asset* asset = m_queuedAssets.front();
    // See what the worker saved.
    ObjectChanges changes;
    changes.updated.append(asset->objectID());
    managedObjectContext().mergeChangesFromContextDidSave(changes);

    if (m_cancelRequestFlag) {
        performCancel("Cancel occurred during hash calculation ...");
        return;
    }
    if (!result->succeeded) {
        dropHeadAsset(result->error);
        return;
    }
    const QString mismatch = contentMismatch(*asset, *result->probe);
    if (!mismatch.isEmpty()) {
        dropHeadAsset(mismatch);
        return;
    }

    loadMediaMetadata(*asset, *result->probe, m_iTunesMetadata, m_environment.resumeFile(),
                      m_environment.loginCredentials());
    save();

    m_view->setCurrentProgress(double(asset->assetSizeValue()), double(asset->assetSizeValue()));
    m_queuedAssets.removeFirst();

    if (asset->isAudio() && !asset->passesWatermarkTest()) {
        const bool wrongRate
            = (asset->isWav() && !asset->isRequiredWavRates()) || (asset->isMp3() && !asset->isRequiredMp3SampleRate());
        if (wrongRate) {
            runAlert({QStringLiteral("UnsafeAssetDurrationAlert"),
                      {},
                      QStringLiteral("UnsafeWavAssetSampleRate"),
                      {asset->fileName()},
                      {okButton}});
            emit assetDropped(asset->filePath(), QStringLiteral("its sample rate or bit depth is not accepted"));
            deleteAssetAndImportNext(asset);
            return;
        }
        const int choice = runAlert({QStringLiteral("UnsafeAssetDurrationAlert"),
                                     {},
                                     QStringLiteral("UnsafeAssetDurrationInformativeText"),
                                     {asset->fileName()},
                                     {okButton, cancelButton}});
        if (choice != 0) {
            emit assetDropped(asset->filePath(), QStringLiteral("it is shorter than 30 seconds"));
            deleteAssetAndImportNext(asset);
            return;
        }
        // The agent may have quit while the alert was up.
        if (m_ended)
            return;
    }

    if (m_environment.defaults().boolForKey(SettingsKeys::bypassVideoQAChecks) || !asset->isVideo()) {
        emit assetImported(asset);
        importNextQueuedAsset();
        return;
    }
    runVideoQAStep(*asset);
}

// --- Quality checks and report -----------------------------------------------------------

void TARNImportController::runVideoQAStep(Asset& asset)
{
    m_pendingAsset = &asset;
    const Defaults& defaults = m_environment.defaults();
    int level = 0;
    std::optional<QAReport> report;
    QString pagePath;
    if (defaults.boolForKey(SettingsKeys::performAdvVideoQAChecks)) {
        const QString settingsPath = videoQASettingsPath(m_environment.bundle());
        const VideoQAFindings findings
            = runAdvancedVideoQAChecks(asset, *m_view, defaults, settingsPath, videoQALogPath(QDir::homePath()));
        level = 1;
        save();
        report = videoQAReport(asset.fileName(), findings, settingsPath);
        report->duration = asset.assetLength().toStdString();
        report->probe = videoQAProbeFacts(asset);
        pagePath = videoQAReportPagePath(m_environment.tempDirectory(), asset.finalFilePath());
        QString error;
        if (!writeVideoQAReportPage(pagePath, QAReportPage::page(*report), &error)) {
            tarnLog("The QA report of %s could not be written: %s", qUtf8Printable(asset.fileName()),
                    qUtf8Printable(error));
            pagePath.clear();
        }
    }
    m_view->showReportSubject(asset.fileName(), report ? &*report : nullptr, pagePath);
    m_view->loadReportPage(getVideoQARequestURLWithQALevel(asset, level, false, defaults));
}

void TARNImportController::reportPageDidLoad(bool succeeded)
{
    if (!m_pendingAsset || m_ended)
        return;
    if (succeeded) {
        m_view->showReportView();
        return;
    }
    // Without its report the video stays in the catalogue, unreviewed.
    tarnLog("The quality report of %s could not be loaded", qUtf8Printable(m_pendingAsset->fileName()));
    Asset* asset = m_pendingAsset;
    m_pendingAsset = nullptr;
    emit assetImported(asset);
    importNextQueuedAsset();
}

void TARNImportController::acceptAsset()
{
    if (!m_pendingAsset || m_ended)
        return;
    Asset* asset = m_pendingAsset;
    m_pendingAsset = nullptr;
    m_view->showProgressView();
    emit assetImported(asset);
    importNextQueuedAsset();
}

void TARNImportController::rejectAsset()
{
    if (!m_pendingAsset || m_ended)
        return;
    Asset* asset = m_pendingAsset;
    m_pendingAsset = nullptr;
    emit assetDropped(asset->filePath(), QStringLiteral("rejected after its quality report"));
    // Its QA page goes with its copy.
    if (const QString page = videoQAReportPagePath(m_environment.tempDirectory(), asset->finalFilePath());
        !page.isNull())
        QFile::remove(page);
    removeImportedCopy(*asset);
    asset->deleteSelf();
    save();
    m_view->showProgressView();
    importNextQueuedAsset();
}

// --- Failures, cancel and the end --------------------------------------------------------

void TARNImportController::dropHeadAsset(const QString& reason)
{
    Asset* asset = m_queuedAssets.takeFirst();
    tarnLog("Import of %s failed: %s", qUtf8Printable(asset->filePath()), qUtf8Printable(reason));
    runAlert({QStringLiteral("ImportFailedAlert"),
              {asset->fileName()},
              QStringLiteral("ImportFailedInformativeText"),
              {reason},
              {okButton}});
    emit assetDropped(asset->filePath(), reason);
    deleteAssetAndImportNext(asset);
}

void TARNImportController::deleteAssetAndImportNext(Asset* asset)
{
    removeImportedCopy(*asset);
    asset->deleteSelf();
    save();
    importNextQueuedAsset();
}

void TARNImportController::removeImportedCopy(const Asset& asset)
{
    if (!m_madeCopies.remove(asset.objectID()))
        return;
    if (!QFile::remove(asset.finalFilePath()))
        tarnLog("Error removing file at %s", qUtf8Printable(asset.finalFilePath()));
}

void TARNImportController::cleanUp()
{
    for (Asset* asset : std::as_const(m_queuedAssets)) {
        removeImportedCopy(*asset);
        asset->deleteSelf();
    }
    m_queuedAssets.clear();
    save();
}

int TARNImportController::runAlert(const Alert& request)
{
    // A window's alert runs an event loop of its own, in which a cancel or
    // the agent's quit may end the sheet; the controller stays until the
    // step that asked has returned.
    ++m_alertDepth;
    const int choice = m_environment.alertPresenter().runAlert(request);
    --m_alertDepth;
    if (m_alertDepth == 0 && m_deleteAfterAlert)
        deleteLater();
    return choice;
}

void TARNImportController::performCancel(const char* logLine)
{
    tarnLog("%s", logLine);
    cleanUp();
    tarnLog("Cancel cleanup complete, setting cancel performed flag");
    m_cancelPerformed = true;
    endSheet();
}

void TARNImportController::cancelImport()
{
    if (m_ended || m_cancelRequestFlag)
        return;
    tarnLog("Cancel import initiated ...");
    m_cancelRequestFlag = true;
    if (m_hasher)
        m_hasher->setIsCanceling(true);
    if (m_probeCancel)
        m_probeCancel->store(true);
    if (m_copy) {
        // The copy stops at its next chunk and reports the cancel.
        m_copy->cancel();
        return;
    }
    if (m_processing)
        return;
    // Between steps (the report view, say) nothing else looks at the
    // request: it is carried out from the event loop, so that a cancel coming
    // from inside a step never cuts that step in half.
    QTimer::singleShot(0, this, [this] {
        if (m_cancelPerformed || m_ended || m_copy || m_processing)
            return;
        m_pendingAsset = nullptr;
        performCancel("Performing cancel ...");
    });
}

void TARNImportController::handleForceQuit()
{
    m_isForceQuiting = true;
    cancelImport();
}

void TARNImportController::endSheet()
{
    if (m_ended)
        return;
    m_ended = true;
    m_environment.localCenter().removeObserver(this);
    if (m_view)
        m_view->closeSheet();
    m_environment.setIsWindowBusy(false);
    if (sharedInstance == this)
        sharedInstance = nullptr;
    emit sheetEnded();
    if (m_isForceQuiting) {
        m_environment.terminateAfter(500);
    }
    if (m_alertDepth > 0)
        m_deleteAfterAlert = true;
    else
        deleteLater();
}

void TARNImportController::loadCDInfoFromiTunes()
{
    const Defaults& defaults = m_environment.defaults();
    bool failed = false;
    for (;;) {
        if (!defaults.boolForKey(SettingsKeys::useiTunesForCDMetadata))
            return;
        const std::optional<ScriptRunner> script
            = ScriptRunner::scriptNamed(QStringLiteral("itunes_cd_extractor"), m_environment.bundle());
        if (!script) {
            tarnLog("The CD information script itunes_cd_extractor is missing");
            failed = true;
            break;
        }
        const ScriptRunner::Reply activated = script->callHandler(QStringLiteral("activateiTunes"));
        if (activated.isError()) {
            const int choice = runAlert({QStringLiteral("iTunesTimeoutErrorMessageText"),
                                         {},
                                         QStringLiteral("iTunesTimeoutErrorInformativeText"),
                                         {},
                                         {okButton, cancelButton}});
            if (choice == 0)
                continue;
            failed = true;
            break;
        }
        const ScriptRunner::Reply extracted = script->callHandler(QStringLiteral("extractCDMetadata"));
        if (extracted.isError()) {
            tarnLog("Reading the CD information failed: %s", qUtf8Printable(extracted.errorMessage));
            runAlert({QStringLiteral("iTunesAccessErrorMessageText"),
                      {},
                      QStringLiteral("iTunesAccessErrorInformativeText"),
                      {extracted.errorMessage},
                      {okButton}});
            failed = true;
            break;
        }
        // The script's value is the dictionary written as JSON.
        const QJsonDocument document = QJsonDocument::fromJson(extracted.value.toUtf8());
        const QVariantMap information = document.isObject() ? document.object().toVariantMap() : QVariantMap();
        if (information.isEmpty())
            failed = true;
        else
            m_iTunesMetadata = information;
        break;
    }
    m_iTunesImportFailed = failed;
    m_environment.requestApplicationActivation();
}
