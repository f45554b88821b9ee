#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <pugixml.hpp>

class Asset;
class QNetworkAccessManager;
class QNetworkReply;
class UploadEnvironment;
class UploadProgressController;

// One upload session, and the base of every transport: the queue of assets,
// the identity it uploads under, its counters and byte totals, the service
// calls that register, commit and abort an asset, the handling of their
// replies, the failure bookkeeping and the progress texts. A transport
// (TARNSocketUploadController2) moves each asset's data and drives the reply
// handling with its own outcomes. Lives on the main thread; the progress
// controller and the upload environment outlive it.
class TARNUploadController : public QObject {
    Q_OBJECT

public:
    // Which service call is pending.
    enum ControlState {
        ControlIdle = 0,
        ControlSavingMetadata = 1,
        ControlCommitting = 3,
        ControlAbortingOnCancel = 5,
        ControlAbortingOnFailure = 6,
        ControlMovingData = 8,
    };
    // Which summary alert closes the session.
    enum ErrorState {
        NoError = 0,
        MetadataCallFailed = 1,
        SomeAssetsFailed = 2,
        AllAssetsFailed = 5,
    };

    // The queue is a copy of `assets` (records of the progress window's
    // context); `releaseName` is always empty from the progress window, so
    // every session is a plain asset upload.
    TARNUploadController(UploadProgressController& progressController, UploadEnvironment& environment,
                         const QList<Asset*>& assets, const QVariantMap& organization, const QString& contactID,
                         const QString& releaseName, QObject* parent = nullptr);
    ~TARNUploadController() override;

    // --- What every transport provides (these raise
    // CallingAnAbstractMethodException in the base) ---------------------------
    virtual void uploadAllAssets();
    virtual void handleAssetXMLUpload();
    virtual void handleAssetUpload(bool isResume);
    virtual void handleControlConnectionFailure(const QString& error);
    virtual void cancelUpload();
    virtual void pauseUpload();

    // --- The service calls ----------------------------------------------------
    void callSaveAssetMetadataIncludeChunkCount(bool includeChunkCount);
    virtual void callCommitUploadNew();
    virtual void callAbortUploadNewIsUserCanceled(bool userCanceled);

    // The reply to the pending call (or a transport's synthetic "Success"),
    // by `controlState`: the next step of the session.
    void handleControlConnectionCompletion(const pugi::xml_node& root, const QString& parseError);
    // A service call failed at the connection level.
    void connectionDidFailWithError(const QString& error);

    // True when `root` is named one of `names` and there is no error;
    // otherwise the error message is taken from the reply.
    bool confirmResponseNameIsContainedIn(const pugi::xml_node& root, const QStringList& names,
                                          const QString& parseError);
    bool confirmResponseHasName(const pugi::xml_node& root, const QString& name, const QString& parseError);
    void setErrorMessageFromResponse(const pugi::xml_node& root);

    // --- Bookkeeping -------------------------------------------------------------
    double calculateMaxbytes() const;
    void incrementFailureCount();
    void removeUploadAssetAtIndex(int index, bool includeProgressWindow, bool deleteRecord);
    void saveAndClose();

    // --- Progress texts ------------------------------------------------------------
    // "mm:ss", or "hh:mm:ss" from an hour on; whole seconds, truncated.
    static QString formattedTimeValue(double seconds);
    QString formattedByteValue(double bytes) const;
    QString uploadProgresStringForCurrent(double current, double total, int percent, double throughput,
                                          double estimatedRemaining) const;

    // The documents of the service calls, before percent-encoding.
    QString contactInfoXML() const;
    QString assetXML() const;
    bool isReleaseUpload() const;

    // --- State ------------------------------------------------------------------
    // A front end that reports each asset's end after the session leaves
    // the record of a committed asset, marked committed, for itself to
    // remove once it has reported it: a run ended in between is not taken
    // for one that never committed.
    void setKeepsCommittedRecords(bool keeps) { m_keepsCommittedRecords = keeps; }

    Asset* currentAsset() const { return m_currentAsset; }
    const QList<Asset*>& uploadAssets() const { return m_uploadAssets; }
    QString uploadToken() const { return m_uploadToken; }
    void setUploadToken(const QString& token) { m_uploadToken = token; }
    int controlState() const { return m_controlState; }
    int errorState() const { return m_errorState; }
    int uploadState() const { return m_uploadState; }
    QString errorMessage() const { return m_errorMessage; }
    int failCount() const { return m_failCount; }
    int totalAssetCount() const { return m_totalAssetCount; }
    double totalUploadableBytes() const { return m_totalUploadableBytes; }
    double totalAccumulatedBytes() const { return m_totalAccumulatedBytes; }

signals:
    // The session has ended and asked its window to close.
    void finished();
    // An asset left the queue: committed, or failed with `message`.
    void assetFinished(const QString& fileName, const QString& assetToken, bool committed, const QString& message);

protected:
    // The common first steps of a session: texts, the resume records, the
    // totals; `startNow` sets the start time now, else it stays 0 until the
    // transfer reports its start.
    void beginSession(bool startNow);
    // The current asset becomes queue entry 0 and begins.
    void startNextAsset();
    // Sets (or, with `set` false, clears) `mark`, a ResumeFile mark, on the
    // current asset's resume record, when it has one; whether the record
    // carries it.
    void markResumeRecord(const QString& mark, bool set = true);
    bool resumeRecordHas(const QString& mark) const;
    void asyncWebRequestWithUrlString(const QString& path, const QString& content);
    void cancelPendingRequest();
    // Seconds since the platform's reference date, as the start time is kept.
    static double now();

    UploadProgressController& m_progressController;
    UploadEnvironment& m_environment;
    Asset* m_currentAsset = nullptr;
    QList<Asset*> m_uploadAssets;
    QString m_currentContactID;
    QString m_currentRelease;
    QVariantMap m_currentOrganization;
    QString m_uploadToken;
    QByteArray m_uploadResponseData;
    QPointer<QNetworkReply> m_controlConnection;
    int m_controlState = ControlIdle;
    int m_errorState = NoError;
    int m_uploadState = 0;
    QString m_errorMessage;
    double m_totalUploadableBytes = 0;
    double m_totalAccumulatedBytes = 0;
    double m_startTime = 0;
    int m_failCount = 0;
    int m_totalAssetCount = 0;

private:
    QNetworkAccessManager* m_network = nullptr;
    bool m_keepsCommittedRecords = false;
};
