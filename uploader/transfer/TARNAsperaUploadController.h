#pragma once

#include "transfer/TARNUploadController.h"

#include <QTimer>

#include <memory>

class FASPNotificationRelay;

// The transport for accounts whose credentials say "useAspera": each asset's
// metadata is registered with the web service, its data goes to the Aspera
// server as a transfer job (FASPMangerController), whose events come back as
// "FASP_" notifications; a completed job is committed through the web service,
// a failed one resumed after a pause with the same destination, so that the
// engine continues the partial file, up to "asperaMaxUploadAttempts" times.
//
// Main thread. The job's notifications are posted on the engine's thread; each
// is handed to the main thread, and the engine's thread waits until it has
// been handled.
class TARNAsperaUploadController : public TARNUploadController {
    Q_OBJECT

public:
    TARNAsperaUploadController(UploadProgressController& progressController, UploadEnvironment& environment,
                               const QList<Asset*>& assets, const QVariantMap& organization, const QString& contactID,
                               const QString& releaseName, QObject* parent = nullptr);
    ~TARNAsperaUploadController() override;

    void uploadAllAssets() override;
    void handleAssetXMLUpload() override;
    void handleAssetUpload(bool isResume) override;
    void handleControlConnectionFailure(const QString& error) override;
    void cancelUpload() override;
    void pauseUpload() override;
    void callAbortUploadNewIsUserCanceled(bool userCanceled) override;

    // A job's event, on the main thread.
    void updateProgressDetailsWithInfo(const QVariantMap& info);
    void handleFASPUploadErrorWithInfo(const QVariantMap& info);

    int uploadAttemptCount() const { return m_uploadAttemptCount; }
    // How long after an error the transfer resumes (10 seconds; tests shorten
    // it).
    void setResumeDelay(int milliseconds) { m_resumeTimer.setInterval(milliseconds); }
    static constexpr int destroyManagerDelayMilliseconds = 1000;

private:
    void observe(const QString& name, void (TARNAsperaUploadController::*handler)(const QVariantMap&));

    int m_uploadAttemptCount = 0;
    // A cancel's fresh token for the current asset waits for its abort.
    bool m_renewTokenAfterAbort = false;
    QTimer m_resumeTimer;
    std::shared_ptr<FASPNotificationRelay> m_relay;
};
