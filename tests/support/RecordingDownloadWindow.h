#pragma once

#include "download/DownloadViews.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadError.h"

#include <QStringList>

#include <functional>
#include <vector>

// Keeps, as lines of text, everything the download engine asks of its
// views (progress, status item, destination alerts) in the order asked, and
// the errors it records.
class RecordingWindow : public DownloadProgressView, public DownloadStatusItem, public DownloadDestinationAlerts {
public:
    void setWindowStateTo(const QString& state) override { calls << QStringLiteral("state ") + state; }
    // Kept apart from `calls`, whose order the tests compare.
    void setPollFailureCause(const QString& cause) override { pollFailureCause = cause; }
    void setStatusItemFailure(const QString& cause) override { statusItemFailure = cause; }
    bool isWindowVisible() const override { return visible; }
    void showWindow() override
    {
        calls << QStringLiteral("show");
        visible = true;
    }
    void closeWindowAfterDelay() override { calls << QStringLiteral("close after delay"); }
    void setProgressAssetName(const QString& name) override { calls << QStringLiteral("asset name ") + name; }
    void presentDownloadError() override { calls << QStringLiteral("download error"); }
    void resetBytesDownloaded() override { calls << QStringLiteral("bytes reset"); }
    void setProgressValue(double value, double maximum) override
    {
        calls << QStringLiteral("progress %1 of %2").arg(value).arg(maximum);
    }
    void addBytesDownloaded(quint64 length, const std::shared_ptr<MediaAsset>& asset) override
    {
        calls << QStringLiteral("bytes %1 of %2").arg(length).arg(asset->title);
        if (onBytes)
            onBytes();
    }
    void recordError(const TARNDownloadError& error) override
    {
        errors.push_back(error);
        calls << QStringLiteral("error ") + error.type;
    }
    void setStatusItemStatusBusy(bool busy) override { calls << QStringLiteral("status busy %1").arg(busy); }
    void setStatusItemStatusBadged(bool badged) override { calls << QStringLiteral("status badged %1").arg(badged); }
    void setStatusItemToolTip(const QString& toolTip) override { calls << QStringLiteral("tool tip ") + toolTip; }
    void resetForLogoff() override { calls << QStringLiteral("reset for logoff"); }
    void setProgressLabels(const QString& status, const QString& detail) override
    {
        calls << QStringLiteral("labels ") + status + QLatin1Char('|') + detail;
    }
    void setProgressIndicatorIndeterminate() override { calls << QStringLiteral("bar indeterminate"); }
    void setProgressIndicatorDeterminate() override { calls << QStringLiteral("bar determinate"); }
    void setCancelButtonEnabled(bool enabled) override { calls << QStringLiteral("cancel enabled %1").arg(enabled); }
    void redisplay() override {}
    void showInsufficientDownloadVolumeSpaceAlertForPath(const QString&, quint64, quint64) override
    {
        calls << QStringLiteral("alert download volume");
    }
    void showInsufficientBootVolumeSpaceAlertForAvailable(quint64, quint64) override
    {
        calls << QStringLiteral("alert boot volume");
    }
    MissingFolderChoice showDownloadFolderMissingAlert(const QString& folderPath) override
    {
        calls << QStringLiteral("alert folder missing ") + folderPath;
        return missingFolderChoice;
    }
    void showDownloadFolderNotCreatedAlert(const QString& folderPath, const QString& reason) override
    {
        calls << QStringLiteral("alert folder not created ") + folderPath + QStringLiteral(": ") + reason;
    }
    QString chooseDownloadFolder(const QString& folderPath) override
    {
        calls << QStringLiteral("choose folder for ") + folderPath;
        return chosenFolder;
    }

    QStringList calls;
    // The answers to a missing download folder.
    MissingFolderChoice missingFolderChoice = MissingFolderChoice::Cancel;
    QString chosenFolder;
    QString pollFailureCause;
    QString statusItemFailure;
    std::vector<TARNDownloadError> errors;
    bool visible = false;
    std::function<void()> onBytes;
};
