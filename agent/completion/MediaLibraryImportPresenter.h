#pragma once

#include <QString>

struct TARNDownloadError;

// What the media-library hand-over needs from the downloads window, whose
// progress view (download/DownloadProgressView.h) carries it. Every call comes on the
// main thread.
class MediaLibraryImportPresenter {
public:
    // The status and detail labels, as the localised texts to show.
    virtual void setProgressLabels(const QString& status, const QString& detail) = 0;
    virtual void setProgressIndicatorIndeterminate() = 0;
    virtual void setProgressIndicatorDeterminate() = 0;
    // The Cancel/Close button.
    virtual void setCancelButtonEnabled(bool enabled) = 0;
    // Draws the window now: the script call that follows blocks the main
    // thread, so no event loop would draw it meanwhile.
    virtual void redisplay() = 0;
    // Keeps an error of the current run for the error strip and details page.
    virtual void recordError(const TARNDownloadError& error) = 0;

protected:
    ~MediaLibraryImportPresenter() = default;
};
