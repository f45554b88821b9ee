#include "transfer/TARNAsperaUploadController.h"

#include "app/UploadEnvironment.h"
#include "catalogue/Asset.h"
#include "core/Defaults.h"
#include "core/FileUtilities.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/SettingsKeys.h"
#include "transfer/FASPCallBackClass.h"
#include "transfer/FASPMangerController.h"
#include "transfer/FASPNotificationRelay.h"
#include "transfer/UploadProgressController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TARNAsperaUploadController::TARNAsperaUploadController(UploadProgressController& progressController,
                                                       UploadEnvironment& environment, const QList<Asset*>& assets,
                                                       const QVariantMap& organization, const QString& contactID,
                                                       const QString& releaseName, QObject* parent)
    : TARNUploadController(progressController, environment, assets, organization, contactID, releaseName, parent)
    , m_relay(new FASPNotificationRelay, [](FASPNotificationRelay* relay) { relay->deleteLater(); })
{
    m_resumeTimer.setSingleShot(true);
    m_resumeTimer.setInterval(10 * 1000);
    connect(&m_resumeTimer, &QTimer::timeout, this, [this] { handleAssetUpload(true); });

    m_relay->attach(this, [this](const QString& name, const QVariantMap& info) {
        if (name == FASPCallBackClass::uploadErrorNotification)
            handleFASPUploadErrorWithInfo(info);
        else
            updateProgressDetailsWithInfo(info);
    });
    // Posted on the engine's thread; the relay keeps itself alive for a
    // delivery under way when this session goes.
    for (const QString& name :
         {FASPCallBackClass::uploadProgressNotification, FASPCallBackClass::uploadErrorNotification}) {
        std::shared_ptr<FASPNotificationRelay> relay = m_relay;
        m_environment.localCenter().addObserver(this, name, nullptr, [relay](const Notification& notification) {
            relay->deliver(notification.name, notification.userInfo);
        });
    }
}

TARNAsperaUploadController::~TARNAsperaUploadController()
{
    m_relay->detach();
    m_environment.localCenter().removeObserver(this);
    if (FASPMangerController::isJobRunning())
        FASPMangerController::sharedFASPManagerController(m_environment).destroyManager();
}

void TARNAsperaUploadController::uploadAllAssets()
{
    beginSession(false);
    m_totalAccumulatedBytes = 0;
    m_startTime = 0;
    m_failCount = 0;
    handleAssetXMLUpload();
}

void TARNAsperaUploadController::handleAssetXMLUpload()
{
    callSaveAssetMetadataIncludeChunkCount(false);
}

void TARNAsperaUploadController::handleAssetUpload(bool isResume)
{
    tarnLogLine(QStringLiteral("Uploading an Asset"));
    m_controlState = ControlMovingData;
    m_progressController.setAssetNameString(m_currentAsset->assetName());
    m_progressController.setAssetProgressString(tarnLocalizedString(
        isResume ? QStringLiteral("Attempting to resume upload...") : QStringLiteral("Processing...")));
    m_progressController.setAssetProgressValue(0, true);

    const QVariantMap credentials = m_environment.loginCredentials();
    const QString identity = credentials.value(QStringLiteral("asperaIdentity")).toString();
    const QString passphrase = credentials.value(QStringLiteral("asperaPassphase")).toString();
    tarnLog("Current Selection: %s", qUtf8Printable(m_currentAsset->assetName()));

    const QString extension = FileUtilities::pathExtension(m_currentAsset->fileName());
    const QString remoteName = extension.isEmpty() ? m_currentAsset->assetToken()
                                                   : m_currentAsset->assetToken() + QLatin1Char('.') + extension;
    const QString destination = QStringLiteral("%1/%2/%3").arg(m_uploadToken, m_currentAsset->assetToken(), remoteName);

    const QString localCopy = QDir(m_environment.tempDirectory()).filePath(remoteName);
    tarnLog("Copying item from: %s to temp path: %s", qUtf8Printable(m_currentAsset->finalFilePath()),
            qUtf8Printable(localCopy));
    // A copy that is there already (a resumed asset) stays as it is.
    QFile::copy(m_currentAsset->finalFilePath(), localCopy);

    const quint64 rate
        = quint64(std::max<qint64>(0, m_environment.defaults().integerForKey(SettingsKeys::asperaMaxRate)));
    tarnLog("Max Rate: %llu", static_cast<unsigned long long>(rate));
    m_environment.writePListObject(m_currentOrganization, QStringLiteral("currentOrganization"));

    FASPMangerController::sharedFASPManagerController(m_environment)
        .uploadFile(localCopy, destination, identity, passphrase, rate);
}

void TARNAsperaUploadController::updateProgressDetailsWithInfo(const QVariantMap& info)
{
    if (info.value(QStringLiteral("FASP_EventCodeIsSessionStart")).toBool()) {
        m_progressController.setAssetProgressValue(0, false);
        if (m_startTime == 0)
            m_startTime = now();
        return;
    }
    if (info.value(QStringLiteral("FASP_EventCodeIsSessionStop")).toBool()) {
        // A stop that arrives while the commit is pending is the same end
        // reported again; one that arrives while the asset is being aborted
        // (a cancel or a failure came first) is not committed over the abort.
        if (m_controlState == ControlCommitting || m_controlState == ControlAbortingOnCancel
            || m_controlState == ControlAbortingOnFailure)
            return;
        m_uploadAttemptCount = 0;
        m_progressController.setAssetProgressValue(0, true);
        m_progressController.setAssetProgressString(tarnLocalizedString(QStringLiteral("Processing...")));
        m_totalAccumulatedBytes += info.value(QStringLiteral("FASP_TotalWrittenBytes")).toDouble();
        callCommitUploadNew();
        return;
    }
    if (info.value(QStringLiteral("FASP_EventCodeIsProgress")).toBool()) {
        const double written = info.value(QStringLiteral("FASP_TotalWrittenBytes")).toDouble();
        const double overall = m_totalAccumulatedBytes + written;
        const double elapsed = info.value(QStringLiteral("FASP_TotalElapsedMSec")).toDouble() / 1000.0;
        double throughput = 0;
        double remaining = 0;
        // No time measured yet gives no rate either, rather than an infinite one.
        if (overall > 0 && elapsed > 0) {
            throughput = overall / elapsed;
            remaining = m_totalUploadableBytes / throughput - elapsed;
        }
        const double percent = info.value(QStringLiteral("FASP_PercentUploadCompleted")).toDouble();
        const double totalPercent = m_totalUploadableBytes > 0 ? overall / m_totalUploadableBytes * 100.0 : 0;
        m_progressController.setAssetProgressValue(percent, false);
        m_progressController.setTotalProgressValue(totalPercent, false);
        m_progressController.setAssetProgressString(uploadProgresStringForCurrent(
            written, info.value(QStringLiteral("FASP_FileSize")).toDouble(), int(percent), 0, 0));
        m_progressController.setTotalProgressString(
            uploadProgresStringForCurrent(overall, m_totalUploadableBytes, int(totalPercent), throughput, remaining));
    }
}

void TARNAsperaUploadController::handleFASPUploadErrorWithInfo(const QVariantMap& info)
{
    if (info.value(QStringLiteral("FASP_SessionErrorIsUserCanceled")).toBool()) {
        tarnLogLine(QStringLiteral("User aborted uploads, cleaning up ..."));
        m_progressController.setAssetProgressValue(0, false);
        m_progressController.setTotalProgressValue(0, false);
        callAbortUploadNewIsUserCanceled(true);
        return;
    }
    if (!info.value(QStringLiteral("FASP_EventCodeIsSessionError")).toBool())
        return;
    tarnLog("Encountered an error on Aspera Upload: %s",
            qUtf8Printable(info.value(QStringLiteral("FASP_SessionErrorDescription")).toString()));
    const qint64 maxAttempts = m_environment.defaults().integerForKey(SettingsKeys::asperaMaxUploadAttempts);
    if (maxAttempts < m_uploadAttemptCount) {
        tarnLogLine(QStringLiteral("Too many upload attempts, aborting upload ..."));
        callAbortUploadNewIsUserCanceled(false);
        QTimer::singleShot(destroyManagerDelayMilliseconds, this, [this] {
            FASPMangerController::sharedFASPManagerController(m_environment).destroyManager();
        });
        return;
    }
    ++m_uploadAttemptCount;
    tarnLog("Resuming upload, attempt: %d ...", m_uploadAttemptCount);
    m_resumeTimer.start();
}

void TARNAsperaUploadController::cancelUpload()
{
    tarnLogLine(QStringLiteral("Cleaning up resume data ..."));
    for (Asset* asset : std::as_const(m_uploadAssets)) {
        m_environment.removePListObject(asset->fileName());
        // The asset being sent keeps its token until its abort has named it:
        // the service aborts what it knows by that token.
        if (asset != m_currentAsset || m_controlState == ControlCommitting)
            asset->setAssetToken(FileUtilities::uniqueString());
        else
            m_renewTokenAfterAbort = true;
    }
    m_environment.removePListObject(QStringLiteral("currentOrganization"));

    switch (m_controlState) {
    case ControlMovingData:
        // The cancelled job's end (a session error with the cancel's code)
        // ends the session. A job that is not running (one waiting for its
        // resume, or ended already) reports nothing more: the asset is
        // aborted as cancelled here.
        if (!m_resumeTimer.isActive() && FASPMangerController::sharedFASPManagerController(m_environment).stopJobs())
            return;
        m_resumeTimer.stop();
        callAbortUploadNewIsUserCanceled(true);
        break;
    case ControlCommitting:
        cancelPendingRequest();
        m_progressController.saveAndClose();
        emit finished();
        break;
    default:
        m_controlState = ControlAbortingOnCancel;
        break;
    }
}

void TARNAsperaUploadController::callAbortUploadNewIsUserCanceled(bool userCanceled)
{
    TARNUploadController::callAbortUploadNewIsUserCanceled(userCanceled);
    if (m_renewTokenAfterAbort && m_currentAsset) {
        m_renewTokenAfterAbort = false;
        m_currentAsset->setAssetToken(FileUtilities::uniqueString());
    }
}

void TARNAsperaUploadController::pauseUpload()
{
    if (m_controlState == ControlMovingData)
        FASPMangerController::sharedFASPManagerController(m_environment).pauseCurrentJob();
    else
        cancelPendingRequest();
}

void TARNAsperaUploadController::handleControlConnectionFailure(const QString& error)
{
    if (m_controlState == ControlSavingMetadata) {
        m_errorState = MetadataCallFailed;
        m_errorMessage = error;
    } else {
        tarnLogLine(QStringLiteral("Failed to send control message to server, this is catastrophic, notifying user and "
                                   "canceling upload"));
        for (qsizetype i = 0; i < m_uploadAssets.size(); ++i)
            incrementFailureCount();
    }
    saveAndClose();
}
