#pragma once

#include "download/DownloadDestinationAlerts.h"
#include "download/DownloadProgressView.h"
#include "download/DownloadStatusItem.h"

// The three views the download engine reports to, by concern. None is
// owned: each must outlive the engine. A front end whose one object shows
// all three (the downloads window, the console, the tests' double) passes
// it with of().
struct DownloadViews {
    DownloadProgressView& progress;
    DownloadStatusItem& statusItem;
    DownloadDestinationAlerts& alerts;

    template <typename AllThree> static DownloadViews of(AllThree& view) { return {view, view, view}; }
};
