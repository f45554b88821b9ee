#pragma once

#include <QString>

// The alerts that stop a transfer before it starts. The downloads window
// shows them; the checks only say which one and with what.
class DownloadDestinationAlerts {
public:
    // What the user chose when the download folder is missing.
    enum class MissingFolderChoice {
        // Another folder (chooseDownloadFolder asks which).
        ChooseAnother,
        // The missing folder made, with its parents.
        Create,
        // Neither: the asset waits for the next poll.
        Cancel,
    };

    // The volume of the download folder `path` has `available` bytes free
    // where the asset needs `required`.
    virtual void showInsufficientDownloadVolumeSpaceAlertForPath(const QString& path, quint64 available,
                                                                 quint64 required)
        = 0;
    // The same for the volume of the temporary directory.
    virtual void showInsufficientBootVolumeSpaceAlertForAvailable(quint64 available, quint64 required) = 0;
    // The download folder `folderPath` (its full path) is missing: the alert
    // names it and offers to choose another folder, to create it, or to
    // cancel. Answers the choice.
    virtual MissingFolderChoice showDownloadFolderMissingAlert(const QString& folderPath) = 0;
    // The missing folder the user asked to create could not be made;
    // `reason` says why. The asset waits for the next poll.
    virtual void showDownloadFolderNotCreatedAlert(const QString& folderPath, const QString& reason) = 0;
    // Asked after ChooseAnother: the folder to download to in place of the
    // missing `folderPath`; empty when the user chose none.
    virtual QString chooseDownloadFolder(const QString& folderPath) = 0;

protected:
    ~DownloadDestinationAlerts() = default;
};
