#include "app/UploadProgressWindowController.h"

#include "app/UploadEnvironment.h"
#include "app/UploadProgressView.h"
#include "catalogue/Asset.h"
#include "catalogue/ManagedObjectContext.h"
#include "core/AlertPresenter.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "transfer/CallingAnAbstractMethodException.h"
#include "transfer/TARNAsperaUploadController.h"
#include "transfer/TARNSocketUploadController2.h"

namespace {

// The alerts of this window carry texts that are already made (a session's
// error message, a server's message): they go through a format that is only
// the text itself, which is never scanned for format marks.
const QString plainText = QStringLiteral("%@");

} // namespace

UploadProgressWindowController::UploadProgressWindowController(UploadEnvironment& environment, UploadProgressView& view,
                                                               AlertPresenter& alerts,
                                                               NotificationCenter& notifications, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_view(view)
    , m_alerts(alerts)
    , m_notifications(notifications)
{
    m_transportFactory = [](UploadProgressWindowController& window, const QList<Asset*>& assets, bool useAspera) {
        if (useAspera) {
            tarnLogLine(QStringLiteral("Creating Aspera upload controller"));
            return std::unique_ptr<TARNUploadController>(std::make_unique<TARNAsperaUploadController>(
                window, window.m_environment, assets, window.m_currentOrganization, window.m_currentContactID,
                window.m_currentRelease));
        }
        tarnLogLine(QStringLiteral("Creating Socket upload controller"));
        return std::unique_ptr<TARNUploadController>(std::make_unique<TARNSocketUploadController2>(
            window, window.m_environment, assets, window.m_currentOrganization, window.m_currentContactID,
            window.m_currentRelease));
    };
}

UploadProgressWindowController::~UploadProgressWindowController()
{
    // The observer's lambda holds `this`, so it must be gone before the window is.
    m_notifications.removeObserver(this);
    // Destroyed here, while the members of the window that the transport was given a reference to
    // are still whole.
    m_uploadController.reset();
}

ManagedObjectContext& UploadProgressWindowController::managedObjectContext()
{
    if (!m_managedObjectContext)
        m_managedObjectContext = std::make_unique<ManagedObjectContext>(m_environment.persistentStoreCoordinator());
    return *m_managedObjectContext;
}

void UploadProgressWindowController::setUploadingAssets(const QList<Asset*>& assets)
{
    m_uploadingAssets.clear();
    QStringList names;
    for (const Asset* asset : assets) {
        // An object that is not found or is not an Asset is skipped in both lists, which keeps
        // names and assets in step: three assets with one missing give two names and a queue count
        // of 2.
        if (auto* own = dynamic_cast<Asset*>(managedObjectContext().objectWithID(asset->objectID()))) {
            m_uploadingAssets.append(own);
            names.append(own->displayName());
        }
    }
    m_queuedCount = int(m_uploadingAssets.size());
    m_view.showQueuedAssets(names);
}

void UploadProgressWindowController::windowDidLoad()
{
    // Registered before the session starts, so a force quit posted while it is starting is already
    // heard.
    m_notifications.addObserver(this, NotificationNames::forceUploadQuit, nullptr,
                                [this](const Notification&) { handleForceQuiteNotification(); });
    m_currentRelease.clear();
    uploadAssets();
}

QString UploadProgressWindowController::receiver() const
{
    const QString organization = m_currentOrganization.value(QStringLiteral("name")).toString().trimmed();
    QStringList parts;
    for (const QString& part : {organization, m_currentRelease.trimmed()}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.isEmpty() ? tarnLocalizedString(QStringLiteral("UploadHistoryTheService"))
                           : parts.join(QStringLiteral(" / "));
}

const UploadSummary& UploadProgressWindowController::summary() const
{
    static const UploadSummary none;
    return m_history ? m_history->summary() : none;
}

void UploadProgressWindowController::uploadAssets()
{
    m_uploadController = m_transportFactory(*this, m_uploadingAssets, m_environment.useAspera());
    m_uploadController->setUploadToken(m_uploadToken);
    // Every file's end goes into the history here, whichever front end runs
    // the window.
    m_history = std::make_unique<UploadSessionHistory>(m_environment.historyPath(), receiver());
    m_history->begin(m_uploadingAssets);
    connect(m_uploadController.get(), &TARNUploadController::assetFinished, this,
            [this](const QString& fileName, const QString&, bool committed, const QString& message) {
                m_history->assetEnded(fileName,
                                      committed ? TransferHistoryEntry::Outcome::Completed
                                                : TransferHistoryEntry::Outcome::Failed,
                                      message);
            });
    m_uploadController->uploadAllAssets();
}

void UploadProgressWindowController::cancelUpload()
{
    // In a force quit the short circuit skips the question; otherwise a No leaves the session
    // running.
    if (m_isForceQuiting || showCancelUploadsWarning())
        cancelConnectionsAndCloseByUser(true);
}

void UploadProgressWindowController::cancelConnectionsAndCloseByUser(bool)
{
    m_cancelRequested = true;
    if (m_uploadController)
        m_uploadController->cancelUpload();
}

void UploadProgressWindowController::pauseUpload()
{
    if (!m_uploadController)
        return;
    try {
        m_uploadController->pauseUpload();
    } catch (const CallingAnAbstractMethodException& exception) {
        // This transport cannot pause; the command is simply not carried out.
        tarnLog("%s: %s", CallingAnAbstractMethodException::name, exception.what());
    }
}

void UploadProgressWindowController::handleForceQuiteNotification()
{
    // Set first, because cancelUpload and windowWillClose both read it. With assets still queued
    // the transport is cancelled; with a count of 0 the window saves and closes directly.
    m_isForceQuiting = true;
    if (m_queuedCount > 0)
        cancelUpload();
    else
        saveAndClose();
}

void UploadProgressWindowController::windowWillClose()
{
    if (m_isForceQuiting) {
        m_notifications.removeObserver(this);
        emit terminateRequested();
    }
    // The session may be what called for the close: it goes once that call
    // has returned.
    if (m_uploadController)
        m_uploadController.release()->deleteLater();
}

bool UploadProgressWindowController::showCancelUploadsWarning()
{
    return m_alerts.runAlert({QStringLiteral("CancelUploadsWarning"),
                              {},
                              QStringLiteral("CancelUploadsInformativeText"),
                              {},
                              {QStringLiteral("YesButtonText"), QStringLiteral("NoButtonText")}})
        == 0;
}

void UploadProgressWindowController::setAssetNameString(const QString& name)
{
    m_view.showAssetName(name);
}

void UploadProgressWindowController::setAssetProgressString(const QString& text)
{
    m_view.showAssetProgressText(text);
}

void UploadProgressWindowController::setTotalProgressString(const QString& text)
{
    m_view.showTotalProgressText(text);
}

void UploadProgressWindowController::setAssetProgressValue(double value, bool animated)
{
    // `animated` arrives as the view's `indeterminate`, so when it is true the bar animates
    // instead of showing the value.
    m_view.showAssetProgress(value, animated);
}

void UploadProgressWindowController::setTotalProgressValue(double value, bool animated)
{
    m_view.showTotalProgress(value, animated);
}

void UploadProgressWindowController::removeAssetControllerObjectAtIndex(int index)
{
    // Valid indexes shrink with the queue: with 3 queued, 0 to 2 are accepted, and after one
    // removal 0 to 1. m_uploadingAssets keeps its entries; the count is what a force quit checks.
    if (index < 0 || index >= m_queuedCount)
        return;
    --m_queuedCount;
    m_view.removeQueuedAsset(index);
}

bool UploadProgressWindowController::showUploadFailedAlert(const QString& message)
{
    const QString text = message.isEmpty() ? tarnLocalizedString(QStringLiteral("No Error Available")) : message;
    return m_alerts.runAlert({QStringLiteral("The upload failed with an error"),
                              {},
                              plainText,
                              {text},
                              {QStringLiteral("OKButtonText")}})
        == 0;
}

bool UploadProgressWindowController::showFailureAlertWithMessage(const QString& message, const QString& informativeText)
{
    return m_alerts.runAlert({plainText, {message}, plainText, {informativeText}, {QStringLiteral("OKButtonText")}})
        == 0;
}

void UploadProgressWindowController::saveAndClose()
{
    if (m_closed)
        return;
    m_closed = true;
    QString error;
    if (!managedObjectContext().save(&error))
        tarnLog("Could not save the upload's catalogue changes: %s", qUtf8Printable(error));
    if (m_history) {
        // The files the session did not end one by one: cancelled with it,
        // or failed for the session's own cause.
        if (m_cancelRequested) {
            m_history->endSession(TransferHistoryEntry::Outcome::Cancelled,
                                  tarnLocalizedString(m_isForceQuiting ? QStringLiteral("UploadHistoryCancelledByQuit")
                                                                       : QStringLiteral("UploadHistoryCancelled")));
        } else {
            const QString cause = m_uploadController ? m_uploadController->errorMessage() : QString();
            m_history->endSession(TransferHistoryEntry::Outcome::Failed,
                                  cause.isEmpty() ? tarnLocalizedString(QStringLiteral("UploadHistoryNotSent"))
                                                  : cause);
        }
        emit sessionSummarized(m_history->summary());
    }
    m_view.close();
    windowWillClose();
    emit closed();
}
