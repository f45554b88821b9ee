#pragma once

#include "core/OXByteFormatter.h"
#include "download/DownloadViews.h"
#include "download/TARNDownloadError.h"
#include "download/TransferProgress.h"

#include <QDateTime>
#include <QWidget>

#include <memory>
#include <vector>

class AgentApplication;
class AppDelegate;
class DownloadPollScheduler;
class DownloadService;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class WebWindowProcess;
class TARNDownloadController;

// The downloads window: what the download engine is doing (its state, the
// asset being fetched and how far it has got, the outcome of the last poll),
// the errors of the current run with their details page, and the status
// item's image and tool tip for the engine. It owns the download service
// (the engine, its transports and the poll timer with its triggers) and
// lives as long as the application, on the main thread.
class DownloadWindowController : public QWidget,
                                 public DownloadProgressView,
                                 public DownloadStatusItem,
                                 public DownloadDestinationAlerts {
    Q_OBJECT

public:
    explicit DownloadWindowController(AppDelegate& delegate, QWidget* parent = nullptr);
    ~DownloadWindowController() override;

    DownloadService& downloads() { return *m_downloads; }
    TARNDownloadController& engine();
    DownloadPollScheduler& pollScheduler();

    // --- Commands -----------------------------------------------------------
    // Shows the window; when it was hidden and the engine idle, polls.
    void showDownloadsWindow();
    // The Cancel/Close button (`fromButton`), or the quit's cancel.
    void cancelDownload(bool fromButton);
    void showErrorDetails();
    void hideErrorDetails();

    // --- What the window shows, for tests and screenshots --------------------
    QString currentState() const { return m_state; }
    QString statusText() const;
    QString detailText() const;
    QString assetNameText() const;
    QString currentUserText() const;
    QString lastPollText() const;
    int progressValue() const;
    bool isProgressIndeterminate() const;
    QString cancelButtonTitle() const;
    bool isErrorStripVisible() const;
    QString errorStatusText() const;
    QString errorDescriptionText() const;
    int downloadErrorCount() const { return int(m_downloadErrors.size()); }
    bool hasDownloadErrors() const { return !m_downloadErrors.empty(); }
    // The details page as rendered last, and its window (null until shown).
    QString errorDetailsHtml() const { return m_errorDetailsHtml; }
    WebWindowProcess* errorWindow() const { return m_errorWindow.get(); }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // Opens the recent deliveries, as the tray menu's item does.
    QPushButton* recentDeliveriesButton() const { return m_recentDeliveriesButton; }
    // The details page for `errors`, from the "error_details.html" template.
    QString renderErrorDetails() const;

    // --- DownloadProgressView -----------------------------------------------
    void setWindowStateTo(const QString& state) override;
    void setPollFailureCause(const QString& cause) override;
    void setStatusItemFailure(const QString& cause) override;
    bool isWindowVisible() const override { return isVisible(); }
    void showWindow() override;
    void closeWindowAfterDelay() override;
    void setProgressAssetName(const QString& name) override;
    void presentDownloadError() override;
    void resetBytesDownloaded() override;
    void addBytesDownloaded(quint64 length, const std::shared_ptr<MediaAsset>& asset) override;
    void setProgressValue(double value, double maximum) override;
    void recordError(const TARNDownloadError& error) override;
    void setProgressLabels(const QString& status, const QString& detail) override;
    void setProgressIndicatorIndeterminate() override;
    void setProgressIndicatorDeterminate() override;
    void setCancelButtonEnabled(bool enabled) override;
    void redisplay() override;

    // --- DownloadStatusItem: the tray's menu controller shows it -------------
    void setStatusItemStatusBusy(bool busy) override;
    void setStatusItemStatusBadged(bool badged) override;
    void setStatusItemToolTip(const QString& toolTip) override;
    void resetForLogoff() override;

    // --- DownloadDestinationAlerts ------------------------------------------
    void showInsufficientDownloadVolumeSpaceAlertForPath(const QString& path, quint64 available,
                                                         quint64 required) override;
    void showInsufficientBootVolumeSpaceAlertForAvailable(quint64 available, quint64 required) override;
    MissingFolderChoice showDownloadFolderMissingAlert(const QString& folderPath) override;
    // A folder chooser over the downloads window, starting at the nearest
    // folder above the missing one that exists.
    QString chooseDownloadFolder(const QString& folderPath) override;
    void showDownloadFolderNotCreatedAlert(const QString& folderPath, const QString& reason) override;

    void updateProgressIndicatorWithCalculatedValuesForAsset(const MediaAsset& asset);
    void resetProgressIndicatorAndAssetName(bool clearName, bool animate);

signals:
    // The state the window was set to (every setWindowStateTo).
    void stateChanged(const QString& state);
    // The transfer's progress as the bar and the detail label show it.
    void progressChanged(int percent, const QString& detail);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void updateWindowForError(const TARNDownloadError& error);
    void hideErrorStrip();
    void noteLastPoll(const QString& outcomeKey);
    void fitTextsInHeight();
    void noteLastPollOutcome(const QString& outcome, const QDateTime& at = QDateTime::currentDateTime());

    AppDelegate& m_delegate;
    AgentApplication& m_application;
    OXByteFormatter m_byteFormatter;
    std::unique_ptr<DownloadService> m_downloads;
    std::vector<TARNDownloadError> m_downloadErrors;
    qint64 m_bytesDownloaded = 0;
    // The current transfer's amount, rate and time left, from its first bytes.
    TransferProgress m_transfer;
    bool m_transferMeasured = false;
    QString m_state;
    QString m_pollFailureCause;
    QString m_errorDetailsHtml;
    QDateTime m_lastPoll;
    // When the poll under way went out, and how many deliveries the check
    // it belongs to has brought (each asset of a run is a poll of its own).
    QDateTime m_pollSent;
    int m_deliveriesThisCheck = 0;

    QLabel* m_currentUserLabel = nullptr;
    QLabel* m_progressAssetName = nullptr;
    QLabel* m_progressStatus = nullptr;
    QLabel* m_progressAmount = nullptr;
    QLabel* m_lastPollLabel = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_recentDeliveriesButton = nullptr;
    QFrame* m_errorStatusView = nullptr;
    QLabel* m_errorStatusLabel = nullptr;
    QLabel* m_errorDescriptionLabel = nullptr;
    std::unique_ptr<WebWindowProcess> m_errorWindow;
};
