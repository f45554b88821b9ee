#pragma once

#include <QString>

// The alerts that stop a transfer before it starts. The downloads window
// shows them; the checks only say which one and with what.
class DownloadDestinationAlerts {
public:
    // The volume of the download folder `path` has `available` bytes free
    // where the asset needs `required`.
    virtual void showInsufficientDownloadVolumeSpaceAlertForPath(const QString& path, quint64 available,
                                                                 quint64 required)
        = 0;
    // The same for the volume of the temporary directory.
    virtual void showInsufficientBootVolumeSpaceAlertForAvailable(quint64 available, quint64 required) = 0;
    // The download folder named `folderName` (its last path component) is missing.
    virtual void showDownloadFolderMissingAlert(const QString& folderName) = 0;

protected:
    ~DownloadDestinationAlerts() = default;
};
