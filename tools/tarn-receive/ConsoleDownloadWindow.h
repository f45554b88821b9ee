#pragma once

#include "download/DownloadViews.h"
#include "tarn-receive/TerminalProgressBar.h"

#include <QElapsedTimer>
#include <QObject>

#include <optional>

class Console;

// The downloads window and the status item for the command line: the
// engine's progress becomes a bar on the terminal, its errors and the alerts
// that stop a transfer become error lines, and what the window would show
// when the engine ends a poll (nothing waiting, the poll failed, the session
// is over) becomes a signal for the run. It also measures the transfer of
// the current asset for its result. The window is always "visible": the
// engine then reports the end of its polls, which a run with --once waits
// for.
class ConsoleDownloadWindow : public QObject,
                              public DownloadProgressView,
                              public DownloadStatusItem,
                              public DownloadDestinationAlerts {
    Q_OBJECT

public:
    explicit ConsoleDownloadWindow(Console& console, QObject* parent = nullptr);

    // The current asset's transfer: the bytes received, and its seconds once
    // the whole file has arrived (from the transport's start to the last
    // byte).
    quint64 bytesReceived() const { return m_bytes; }
    std::optional<double> transferSeconds() const { return m_transferSeconds; }
    // Whether the current asset ended because its transfer was cancelled.
    bool wasCancelled() const { return m_cancelled; }
    // The engine's assetTransferFinished.
    void transferFinished();
    // The asset's result is about to be printed: its line stays as it is.
    void finishAsset() { m_bar.finish(); }

    // --- DownloadProgressView -----------------------------------------------
    void setWindowStateTo(const QString& state) override;
    void setPollFailureCause(const QString& cause) override { m_pollFailureCause = cause; }
    bool isWindowVisible() const override { return true; }
    void showWindow() override {}
    void closeWindowAfterDelay() override {}
    void setProgressAssetName(const QString& name) override;
    void presentDownloadError() override {}
    void resetBytesDownloaded() override;
    void addBytesDownloaded(quint64 length, const std::shared_ptr<MediaAsset>& asset) override;
    void setProgressValue(double value, double maximum) override;
    void recordError(const TARNDownloadError& error) override;
    void setProgressLabels(const QString& status, const QString& detail) override;
    void setProgressIndicatorIndeterminate() override {}
    void setProgressIndicatorDeterminate() override {}
    void setCancelButtonEnabled(bool) override {}
    void redisplay() override {}

    // --- DownloadStatusItem -------------------------------------------------
    void setStatusItemStatusBusy(bool) override {}
    void setStatusItemStatusBadged(bool) override {}
    void setStatusItemToolTip(const QString&) override {}
    // The failure line says the cause; there is no tray.
    void setStatusItemFailure(const QString&) override {}
    void resetForLogoff() override { emit sessionEnded(); }

    // --- DownloadDestinationAlerts ------------------------------------------
    void showInsufficientDownloadVolumeSpaceAlertForPath(const QString& path, quint64 available,
                                                         quint64 required) override;
    void showInsufficientBootVolumeSpaceAlertForAvailable(quint64 available, quint64 required) override;
    // Nobody is asked on the command line: the missing folder is named in
    // full with what to do, and the asset waits.
    MissingFolderChoice showDownloadFolderMissingAlert(const QString& folderPath) override;
    QString chooseDownloadFolder(const QString&) override { return {}; }
    void showDownloadFolderNotCreatedAlert(const QString& folderPath, const QString& reason) override;

    // A missing download folder is made (with its parents) instead of
    // refused: --create-folder.
    void setCreatesMissingFolder(bool creates) { m_createsMissingFolder = creates; }

signals:
    // A poll has gone out.
    void pollStarted();
    // A transport has started for the current asset.
    void transferStarted();
    // The service said nothing (more) is waiting.
    void nothingWaiting();
    void pollingFailed(const QString& cause);
    // The service no longer knows the session (expired or invalid token).
    void sessionEnded();
    // A check before the transfer stopped the current asset; `message` says
    // which, and has been shown.
    void destinationRefused(const QString& message);

private:
    void refuse(const QString& message);

    Console& m_console;
    TerminalProgressBar m_bar;
    QString m_state;
    QString m_pollFailureCause;
    quint64 m_bytes = 0;
    QElapsedTimer m_transferClock;
    std::optional<double> m_transferSeconds;
    bool m_cancelled = false;
    bool m_createsMissingFolder = false;
};
