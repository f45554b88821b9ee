#include "download/DownloadDestinationChecks.h"

#include "core/Localization.h"
#include "core/Logging.h"
#include "download/DownloadDestinationAlerts.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <limits>

namespace {

// Why `folder` could not be made: what is in the way at the nearest existing
// part of its path.
QString whyNotCreated(const QString& folder)
{
    if (folder.isEmpty())
        return tarnLocalizedString(QStringLiteral("DownloadFolderUnnamedReason"));
    QFileInfo existing(folder);
    while (!existing.exists() && existing.absoluteFilePath() != existing.absolutePath())
        existing = QFileInfo(existing.absolutePath());
    if (existing.exists() && !existing.isDir())
        return filledFormat(tarnLocalizedString(QStringLiteral("DownloadFolderIsAFileReason")),
                            {existing.absoluteFilePath()});
    if (existing.exists() && !existing.isWritable())
        return filledFormat(tarnLocalizedString(QStringLiteral("DownloadFolderNotWritableReason")),
                            {existing.absoluteFilePath()});
    return tarnLocalizedString(QStringLiteral("DownloadFolderRefusedReason"));
}

} // namespace

bool DownloadDestinationChecks::checkDownloadFolder(const QString& baseDestinationFolder,
                                                    DownloadDestinationAlerts& alerts, const FolderSetter& useFolder)
{
    if (!baseDestinationFolder.isEmpty() && QFileInfo(baseDestinationFolder).isDir())
        return true;
    switch (alerts.showDownloadFolderMissingAlert(baseDestinationFolder)) {
    case DownloadDestinationAlerts::MissingFolderChoice::Create:
        // A plain file in its place stays: it is not ours to remove.
        if (!baseDestinationFolder.isEmpty() && QDir().mkpath(baseDestinationFolder)
            && QFileInfo(baseDestinationFolder).isDir()) {
            tarnLog("Created the download folder %s", qUtf8Printable(baseDestinationFolder));
            return true;
        }
        tarnLog("The download folder %s could not be created", qUtf8Printable(baseDestinationFolder));
        alerts.showDownloadFolderNotCreatedAlert(baseDestinationFolder, whyNotCreated(baseDestinationFolder));
        return false;
    case DownloadDestinationAlerts::MissingFolderChoice::ChooseAnother: {
        if (!useFolder)
            return false;
        const QString chosen = alerts.chooseDownloadFolder(baseDestinationFolder);
        if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
            return false;
        const QString folder = QFileInfo(chosen).absoluteFilePath();
        tarnLog("Downloading to %s from now on", qUtf8Printable(folder));
        useFolder(folder);
        return true;
    }
    case DownloadDestinationAlerts::MissingFolderChoice::Cancel:
        break;
    }
    return false;
}

quint64 DownloadDestinationChecks::requiredFreeSpace(std::optional<quint64> assetSizeInBytes, bool isEncrypted)
{
    constexpr quint64 largest = std::numeric_limits<quint64>::max();
    quint64 size = assetSizeInBytes.value_or(0);
    // Compared with half the range before doubling, so the product cannot wrap round to a small
    // number. An encrypted asset of 1000000 bytes gives 2000000, and 2102400 with the margin.
    if (isEncrypted)
        size = size > largest / 2 ? largest : size * 2;
    return size > largest - freeSpaceMargin ? largest : size + freeSpaceMargin;
}

bool DownloadDestinationChecks::checkFreeSpace(std::optional<quint64> assetSizeInBytes, bool isEncrypted,
                                               const QString& temporaryDirectory, const QString& baseDestinationFolder,
                                               DownloadDestinationAlerts& alerts,
                                               const std::function<quint64(const QString&)>& freeSpace)
{
    const quint64 required = requiredFreeSpace(assetSizeInBytes, isEncrypted);
    const quint64 temporaryFree = freeSpace(temporaryDirectory);
    // Exactly the required amount is enough; only less raises the alert.
    if (temporaryFree < required) {
        alerts.showInsufficientBootVolumeSpaceAlertForAvailable(temporaryFree, required);
        return false;
    }
    const quint64 destinationFree = freeSpace(baseDestinationFolder);
    if (destinationFree < required) {
        alerts.showInsufficientDownloadVolumeSpaceAlertForPath(baseDestinationFolder, destinationFree, required);
        return false;
    }
    return true;
}

quint64 DownloadDestinationChecks::freeSpaceForPath(const QString& path)
{
    if (path.isEmpty())
        return 0;
    const QStorageInfo volume(path);
    if (!volume.isValid() || !volume.isReady())
        return 0;
    const qint64 available = volume.bytesAvailable();
    // A negative count means the size is unknown; cast directly, it would turn into a huge amount
    // of free space.
    return available > 0 ? static_cast<quint64>(available) : 0;
}
