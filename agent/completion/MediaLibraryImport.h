#pragma once

#include "core/ApplicationBundle.h"
#include "core/SettingsKeys.h"

#include <QString>

#include <chrono>

class Defaults;
class MediaAsset;
class MediaLibraryImportPresenter;

// Hands a downloaded audio file to the user's media library through the
// agent's script "itunes_tarn": its handler "activateiTunes", then
// "convertAssetAndAddToPlaylist" with the file's temporary path, the playlist
// of the preference "iTunesPlaylist" and the asset's title, artist, composer,
// album, disc and track number. The texts go over with every backslash
// doubled (stringSafeForAppleScript), which the script undoes.
//
// A failed call is recorded through the presenter as a download error of
// domain "TARNAgentError", code 991, type "itunesImport"; the download goes on
// either way. Runs on the main thread and blocks it for each script call (up
// to the script time-out).
class MediaLibraryImport {
public:
    static inline const QString scriptName = QStringLiteral("itunes_tarn");
    static inline const QString playlistKey = SettingsKeys::iTunesPlaylist;
    static inline const QString defaultPlaylist = QStringLiteral("TARN");
    static inline const QString errorType = QStringLiteral("itunesImport");

    // `defaults` is the agent's (domain "com.fenwhist.tarnapp"); the script is
    // looked for in the "scripts" folder of `bundle`. The presenter and the
    // defaults are not owned and must outlive the import.
    MediaLibraryImport(MediaLibraryImportPresenter& presenter, const Defaults& defaults,
                       const ApplicationBundle& bundle = ApplicationBundle::mainBundle());

    // How long one script call may take; ScriptRunner's default (60 s) unless set.
    void setScriptTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // True when the file at the asset's temporary path (temporaryDirectory
    // must be set, or the path set with setTempFilePath) is audio and the
    // script took it, answering a value. Any other file gives false with
    // nothing shown or called; a missing script or a script error gives false
    // with an error recorded; an answer without a value gives false alone.
    bool addTrackToiTunes(const MediaAsset& asset);

private:
    void recordError(const MediaAsset& asset, const QString& description, const QString& reason);

    MediaLibraryImportPresenter& m_presenter;
    const Defaults& m_defaults;
    const ApplicationBundle m_bundle;
    std::chrono::milliseconds m_timeout;
};
