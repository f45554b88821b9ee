#include "completion/MediaLibraryImport.h"

#include "completion/MediaLibraryImportPresenter.h"
#include "core/Defaults.h"
#include "core/FileUtilities.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/ScriptRunner.h"
#include "core/StringAdditions.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadError.h"

#include <memory>

namespace {

// Turns a null text into an empty one that is not null, so a missing title or composer still holds
// its place in the handler's positional parameters.
QString textOrEmpty(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("") : stringSafeForAppleScript(text);
}

// A missing disc or track number goes over as "0"; other text passes unchanged, so "3/12" stays
// "3/12".
QString numberOrZero(const QString& number)
{
    return number.isEmpty() ? QStringLiteral("0") : number;
}

} // namespace

MediaLibraryImport::MediaLibraryImport(MediaLibraryImportPresenter& presenter, const Defaults& defaults,
                                       const ApplicationBundle& bundle)
    : m_presenter(presenter)
    , m_defaults(defaults)
    , m_bundle(bundle)
    , m_timeout(ScriptRunner::defaultTimeout)
{
}

bool MediaLibraryImport::addTrackToiTunes(const MediaAsset& asset)
{
    const QString path = asset.tempFilePath();
    if (path.isEmpty() || !FileUtilities::fileTypeIsAudio(path))
        return false;

    m_presenter.setProgressLabels(tarnLocalizedString(QStringLiteral("DownloadProgressITunesImport")),
                                  tarnLocalizedString(QStringLiteral("DownloadProgressProcessing")));
    m_presenter.setProgressIndicatorIndeterminate();
    // Cancel is off because the script calls block this thread, which could not handle a click
    // until they return.
    m_presenter.setCancelButtonEnabled(false);
    // Must follow the setters above: it draws their result at once, the last chance before the
    // first blocking call.
    m_presenter.redisplay();

    bool added = false;
    auto script = ScriptRunner::scriptNamed(scriptName, m_bundle);
    if (!script) {
        tarnLog("Cannot load the script %s from %s", qUtf8Printable(scriptName),
                qUtf8Printable(m_bundle.resourcesPath()));
        recordError(asset, tarnLocalizedString(QStringLiteral("iTunesScriptMissingErrorInformativeText")),
                    tarnLocalizedString(QStringLiteral("iTunesImportErrorMessageText")));
    } else {
        script->setTimeout(m_timeout);
        const auto activated = script->callHandler(QStringLiteral("activateiTunes"));
        if (activated.isError()) {
            tarnLog("activateiTunes failed: %s", qUtf8Printable(activated.errorMessage));
            recordError(asset, tarnLocalizedString(QStringLiteral("iTunesTimeoutErrorInformativeText")),
                        tarnLocalizedString(QStringLiteral("iTunesTimeoutErrorMessageText")));
        } else {
            QString playlist = m_defaults.stringForKey(playlistKey);
            // Only a null preference falls back to "TARN"; one that is empty but not null is
            // passed on as an empty playlist name.
            if (playlist.isNull())
                playlist = defaultPlaylist;
            const QStringList parameters{
                textOrEmpty(path),
                textOrEmpty(playlist),
                textOrEmpty(asset.title),
                textOrEmpty(asset.artist),
                textOrEmpty(asset.composer),
                textOrEmpty(asset.albumTitle),
                numberOrZero(asset.discNumber),
                numberOrZero(asset.trackNumber),
            };
            const auto converted = script->callHandler(QStringLiteral("convertAssetAndAddToPlaylist"), parameters);
            if (converted.isError()) {
                tarnLog("convertAssetAndAddToPlaylist failed: %s", qUtf8Printable(converted.errorMessage));
                recordError(asset,
                            filledFormat(tarnLocalizedString(QStringLiteral("iTunesImportErrorInformativeText")),
                                         {converted.errorMessage}),
                            tarnLocalizedString(QStringLiteral("iTunesImportErrorMessageText")));
            }
            added = converted.hasValue();
        }
    }

    // Reached from the missing-script and script-error branches too, so neither can leave the
    // button off or the bar indeterminate.
    m_presenter.setCancelButtonEnabled(true);
    m_presenter.setProgressIndicatorDeterminate();
    return added;
}

void MediaLibraryImport::recordError(const MediaAsset& asset, const QString& description, const QString& reason)
{
    // The window keeps the error after this call; it gets a copy of the asset
    // as it is now.
    m_presenter.recordError(
        {std::make_shared<MediaAsset>(asset), QStringLiteral("TARNAgentError"), 991, description, errorType, reason});
}
