#pragma once

#include "app/UploadHistory.h"
#include "transfer/UploadProgressController.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class AlertPresenter;
class Asset;
class ManagedObjectContext;
class NotificationCenter;
class UploadEnvironment;
class TARNUploadController;
class UploadProgressView;

// The logic of the upload progress window: it works on a catalogue context
// of its own, creates the session's transport, shows what the session
// reports, asks before cancelling, follows a forced quit, and at the end
// saves the session's changes and closes. The widgets (or a command line)
// are reached through UploadProgressView and the alerts through an
// AlertPresenter. Lives on the main thread; the upload environment, the view,
// the alerts and the notification centre outlive it.
class UploadProgressWindowController : public QObject, public UploadProgressController {
    Q_OBJECT

public:
    // Makes a transport for the window; the default makes the socket
    // transport.
    using TransportFactory = std::function<std::unique_ptr<TARNUploadController>(
        UploadProgressWindowController& window, const QList<Asset*>& assets, bool useAspera)>;

    UploadProgressWindowController(UploadEnvironment& environment, UploadProgressView& view, AlertPresenter& alerts,
                                   NotificationCenter& notifications, QObject* parent = nullptr);
    ~UploadProgressWindowController() override;

    // Set-up, in this order, before windowDidLoad.
    void setCurrentContactID(const QString& contactID) { m_currentContactID = contactID; }
    void setUploadToken(const QString& token) { m_uploadToken = token; }
    // The catalogue's assets; each is looked up again in the window's own
    // context.
    void setUploadingAssets(const QList<Asset*>& assets);
    void setCurrentOrganization(const QVariantMap& organization) { m_currentOrganization = organization; }
    void setTransportFactory(TransportFactory factory) { m_transportFactory = std::move(factory); }
    const TransportFactory& transportFactory() const { return m_transportFactory; }

    // The window is up: observe a forced quit and start the session.
    void windowDidLoad();

    // User commands.
    void cancelUpload();
    void pauseUpload();
    void handleForceQuiteNotification();
    void windowWillClose();

    ManagedObjectContext& managedObjectContext();
    const QList<Asset*>& uploadingAssets() const { return m_uploadingAssets; }
    TARNUploadController* uploadController() const { return m_uploadController.get(); }
    QString uploadToken() const { return m_uploadToken; }
    QString currentContactID() const { return m_currentContactID; }
    QVariantMap currentOrganization() const { return m_currentOrganization; }
    bool isForceQuiting() const { return m_isForceQuiting; }
    int queuedAssetCount() const { return m_queuedCount; }
    // What the session did with its files, once it has closed.
    const UploadSummary& summary() const;

    // --- UploadProgressController ----------------------------------------------
    void setAssetNameString(const QString& name) override;
    void setAssetProgressString(const QString& text) override;
    void setTotalProgressString(const QString& text) override;
    void setAssetProgressValue(double value, bool animated) override;
    void setTotalProgressValue(double value, bool animated) override;
    void removeAssetControllerObjectAtIndex(int index) override;
    bool showUploadFailedAlert(const QString& message) override;
    bool showFailureAlertWithMessage(const QString& message, const QString& informativeText) override;
    void saveAndClose() override;

    bool showCancelUploadsWarning();

signals:
    // The session has ended: what it did, just before the window closes.
    void sessionSummarized(const UploadSummary& summary);
    // The window has closed; the session is gone.
    void closed();
    // The window closed during a forced quit: the application should end.
    void terminateRequested();

private:
    void uploadAssets();
    void cancelConnectionsAndCloseByUser(bool byUser);
    // Whom the session's files go to, as the history names it.
    QString receiver() const;

    UploadEnvironment& m_environment;
    UploadProgressView& m_view;
    AlertPresenter& m_alerts;
    NotificationCenter& m_notifications;
    std::unique_ptr<ManagedObjectContext> m_managedObjectContext;
    std::unique_ptr<TARNUploadController> m_uploadController;
    std::unique_ptr<UploadSessionHistory> m_history;
    TransportFactory m_transportFactory;
    QString m_currentContactID;
    QString m_currentRelease;
    QVariantMap m_currentOrganization;
    QString m_uploadToken;
    QList<Asset*> m_uploadingAssets;
    int m_queuedCount = 0;
    bool m_isForceQuiting = false;
    bool m_cancelRequested = false;
    bool m_closed = false;
};
