#include "tarn-receive/ConsoleDownloadWindow.h"

#include "common/Console.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadError.h"

#include <QDir>
#include <QLocale>

namespace {

QString dataSize(quint64 bytes)
{
    // The traditional format divides by 1024, so 1536 bytes read as 1.5 kB where the locale has a
    // decimal point.
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

ConsoleDownloadWindow::ConsoleDownloadWindow(Console& console, QObject* parent)
    : QObject(parent)
    , m_console(console)
    , m_bar(console)
{
}

void ConsoleDownloadWindow::transferFinished()
{
    // Without an earlier resetBytesDownloaded the clock is invalid and the seconds stay unset.
    // 2,500,000,000 ns become 2.5.
    if (m_transferClock.isValid())
        m_transferSeconds = double(m_transferClock.nsecsElapsed()) / 1e9;
}

void ConsoleDownloadWindow::setWindowStateTo(const QString& state)
{
    m_state = state;
    if (state == DownloadWindowState::busy) {
        emit pollStarted();
    } else if (state == DownloadWindowState::processingIndeterminate) {
        m_bar.setStage(QStringLiteral("checking"));
    } else if (state == DownloadWindowState::copying) {
        m_bar.setStage(QStringLiteral("filing"), 0.0);
    } else if (state == DownloadWindowState::canceled) {
        m_cancelled = true;
        m_bar.setStage(QStringLiteral("cancelled"));
    } else if (state == DownloadWindowState::pollingFailed) {
        emit pollingFailed(m_pollFailureCause);
    } else if (state == DownloadWindowState::noTracks || state == DownloadWindowState::downloadComplete) {
        emit nothingWaiting();
    }
}

void ConsoleDownloadWindow::resetBytesDownloaded()
{
    // Called just before the transport is made and started: the transfer's
    // clock starts here.
    m_bytes = 0;
    m_cancelled = false;
    // Otherwise an asset that fails midway would report the seconds of the one before.
    m_transferSeconds.reset();
    m_transferClock.start();
}

void ConsoleDownloadWindow::setProgressAssetName(const QString& name)
{
    m_bar.start(name);
    emit transferStarted();
}

void ConsoleDownloadWindow::addBytesDownloaded(quint64 length, const std::shared_ptr<MediaAsset>& asset)
{
    m_bytes += length;
    // By its first bytes the transport has said where it took up the file.
    if (m_bytes == length)
        m_bar.beginTransfer(asset ? asset->assetFileSizeInBytes() : std::nullopt, asset ? asset->resumedFromOffset : 0);
    m_bar.addReceived(length);
}

void ConsoleDownloadWindow::setProgressValue(double value, double maximum)
{
    // Only the move reports its own progress; the transfer's end shows as
    // "100 of 100", which the bar already shows.
    if (m_state == DownloadWindowState::copying && maximum > 0)
        m_bar.setStage(QStringLiteral("filing"), value / maximum);
}

void ConsoleDownloadWindow::recordError(const TARNDownloadError& error)
{
    QString line = error.asset ? error.asset->localFileName() + QStringLiteral(": ") : QString();
    line += error.reason;
    // A description that equals the reason would only say it twice.
    if (!error.description.isEmpty() && error.description != error.reason)
        line += QLatin1Char(' ') + error.description.trimmed();
    m_console.error(line);
}

void ConsoleDownloadWindow::showInsufficientDownloadVolumeSpaceAlertForPath(const QString& path, quint64 available,
                                                                            quint64 required)
{
    // One arg call fills all the places together, so a "%1" inside the path is left as it is.
    refuse(QStringLiteral("not enough space for the download in %1: %2 free, %3 needed")
               .arg(path, dataSize(available), dataSize(required)));
}

void ConsoleDownloadWindow::showInsufficientBootVolumeSpaceAlertForAvailable(quint64 available, quint64 required)
{
    refuse(QStringLiteral("not enough space for the download in the temporary folder: %1 free, %2 needed")
               .arg(dataSize(available), dataSize(required)));
}

DownloadDestinationAlerts::MissingFolderChoice
ConsoleDownloadWindow::showDownloadFolderMissingAlert(const QString& folderPath)
{
    if (m_createsMissingFolder)
        return MissingFolderChoice::Create;
    refuse(QStringLiteral("the download folder \"%1\" is missing: create it (--create-folder), or choose another "
                          "with --folder")
               .arg(QDir::toNativeSeparators(folderPath)));
    return MissingFolderChoice::Cancel;
}

void ConsoleDownloadWindow::showDownloadFolderNotCreatedAlert(const QString& folderPath, const QString& reason)
{
    refuse(QStringLiteral("the download folder \"%1\" could not be created: %2")
               .arg(QDir::toNativeSeparators(folderPath), reason));
}

void ConsoleDownloadWindow::setProgressLabels(const QString& status, const QString& detail)
{
    m_bar.setStage(detail.isEmpty() ? status : status + QStringLiteral(": ") + detail);
}

void ConsoleDownloadWindow::refuse(const QString& message)
{
    // Printed first, so that slots called directly by the signal run after the message.
    m_console.error(message);
    emit destinationRefused(message);
}
