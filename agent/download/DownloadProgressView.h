#pragma once

#include "completion/MediaLibraryImportPresenter.h"

#include <QString>

#include <memory>

class MediaAsset;
struct TARNDownloadError;

// The states the downloads window shows for the engine, as its setWindowStateTo
// takes them. "downnloadComplete" is spelled so.
namespace DownloadWindowState {
inline const QString neutral = QStringLiteral("neutral");
inline const QString checking = QStringLiteral("checking");
inline const QString busy = QStringLiteral("busy");
inline const QString processing = QStringLiteral("processing");
inline const QString processingIndeterminate = QStringLiteral("processing_ind");
inline const QString copying = QStringLiteral("copying");
inline const QString canceled = QStringLiteral("canceled");
inline const QString pollingFailed = QStringLiteral("pollingFailed");
inline const QString noTracks = QStringLiteral("noTracks");
inline const QString downloadComplete = QStringLiteral("downnloadComplete");
} // namespace DownloadWindowState

// What the download engine shows of a poll and of the asset under way: the
// window's state, the asset's name, the bytes and the progress they make,
// the errors of the run. The media-library hand-over's part (its labels, the
// bar's mode, the Cancel button) comes with it, since the same window shows
// both. The downloads window implements it for a person, the console for
// tarn-receive, a recording double in tests. Every call comes on the main
// thread; the engine does not own its view.
class DownloadProgressView : public MediaLibraryImportPresenter {
public:
    // One of the DownloadWindowState names.
    virtual void setWindowStateTo(const QString& state) = 0;
    // Why the poll failed, in the user's words; comes just before the state
    // "pollingFailed".
    virtual void setPollFailureCause(const QString& cause) = 0;
    virtual bool isWindowVisible() const = 0;
    // Brings the agent to the front and shows the window.
    virtual void showWindow() = 0;
    virtual void closeWindowAfterDelay() = 0;
    // The file name shown for the asset being fetched.
    virtual void setProgressAssetName(const QString& name) = 0;
    // The window's text for a transfer that failed.
    virtual void presentDownloadError() = 0;

    // Bytes of the current asset received so far, and the progress they make.
    virtual void resetBytesDownloaded() = 0;
    virtual void addBytesDownloaded(quint64 length, const std::shared_ptr<MediaAsset>& asset) = 0;
    // The progress bar at `value` of `maximum` (the move's bytes, or 100 of
    // 100 once the transfer is complete).
    virtual void setProgressValue(double value, double maximum) = 0;
    // Keeps an error of the current run for the error strip and details page
    // (for the media-library hand-over too).
    void recordError(const TARNDownloadError& error) override = 0;

protected:
    ~DownloadProgressView() = default;
};
