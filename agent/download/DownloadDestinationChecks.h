#pragma once

#include <QString>

#include <functional>
#include <optional>

class DownloadDestinationAlerts;

// The checks made before an asset's transfer starts. A failed check has
// shown its alert; the engine then leaves the asset for the next poll.
class DownloadDestinationChecks {
public:
    // Room kept free beyond the file itself.
    static constexpr quint64 freeSpaceMargin = 102400;

    // Stores the folder the user chose in place of the missing one.
    using FolderSetter = std::function<void(const QString& folder)>;

    // True when `baseDestinationFolder` exists and is a folder. Otherwise the
    // folder-missing alert names its full path and the user decides: Create
    // makes it with its parents (true when that worked, else the
    // not-created alert says why); choosing another
    // folder hands an existing one to `useFolder` and answers true (false
    // when none was chosen, or without a setter); Cancel answers false.
    static bool checkDownloadFolder(const QString& baseDestinationFolder, DownloadDestinationAlerts& alerts,
                                    const FolderSetter& useFolder = {});

    // Bytes an asset of `assetSizeInBytes` needs on a volume: twice the size
    // when it comes encrypted (the encrypted file and its decrypted copy sit
    // side by side in the temporary directory), plus the margin. An unknown
    // size counts as 0; a sum beyond 64 bits is the largest value.
    static quint64 requiredFreeSpace(std::optional<quint64> assetSizeInBytes, bool isEncrypted);

    // True when both the temporary directory's volume and the download
    // folder's volume have the required space, the temporary one checked
    // first; otherwise shows the alert of the first that falls short.
    static bool checkFreeSpace(std::optional<quint64> assetSizeInBytes, bool isEncrypted,
                               const QString& temporaryDirectory, const QString& baseDestinationFolder,
                               DownloadDestinationAlerts& alerts,
                               const std::function<quint64(const QString&)>& freeSpace = freeSpaceForPath);

    // Bytes free for this user on the volume holding `path`; 0 when unknown.
    static quint64 freeSpaceForPath(const QString& path);
};
