#pragma once

#include <QString>
#include <QStringList>

// The widget side of the upload progress window (or a command line's stand-in
// for it): it only shows what the window's logic gives it.
class UploadProgressView {
public:
    virtual ~UploadProgressView() = default;

    virtual void showAssetName(const QString& name) = 0;
    virtual void showAssetProgressText(const QString& text) = 0;
    virtual void showTotalProgressText(const QString& text) = 0;
    // A bar: `indeterminate` animates it; otherwise it shows `percent`.
    virtual void showAssetProgress(double percent, bool indeterminate) = 0;
    virtual void showTotalProgress(double percent, bool indeterminate) = 0;
    // The names of the queued assets, shown as a list.
    virtual void showQueuedAssets(const QStringList& names) = 0;
    virtual void removeQueuedAsset(int index) = 0;
    virtual void close() = 0;
};
