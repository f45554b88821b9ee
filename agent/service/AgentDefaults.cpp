#include "service/AgentDefaults.h"

#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "core/SettingsKeys.h"

#include <QStandardPaths>

namespace AgentDefaults {

QVariantMap registeredValues(const ApplicationBundle& bundle)
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return {
        {SettingsKeys::tarnHost, bundle.objectForInfoDictionaryKey(QStringLiteral("TARNDefaultHost")).toString()},
        {SettingsKeys::useHttps, false},
        {SettingsKeys::useHttpsForLogin, false},
        {SettingsKeys::pollingInterval, "30"},
        {SettingsKeys::newTrackNotification, true},
        {SettingsKeys::addDownloadedTracksToiTunes, false},
        {SettingsKeys::deleteAfteriTunesImport, false},
        {SettingsKeys::openTARNWebsiteAfterLogin, true},
        {SettingsKeys::iTunesPlaylist, "TARN"},
        {SettingsKeys::audioDownloadFolder, downloads},
        {SettingsKeys::videoDownloadFolder, downloads},
        {SettingsKeys::downloadXMLFiles, true},
        {SettingsKeys::xmlDowloadFolder, "TARNDownloadSameAsFile"},
        {SettingsKeys::mxfDowloadFolder, downloads},
        {SettingsKeys::moveMXFDownload, false},
        {SettingsKeys::uncDowloadFolder, downloads},
        {SettingsKeys::moveUNCDownload, false},
        {SettingsKeys::downloadAudioToReleaseFolder, true},
        {SettingsKeys::downloadVideoToReleaseFolder, true},
        {SettingsKeys::xmlDownloadFormat, "TARN"},
        {SettingsKeys::tarnUseAutoLogin, false},
        {SettingsKeys::TARNHideLaunchHintWindow, false},
        {SettingsKeys::TARNShowDesktopNotifications, true},
        {SettingsKeys::TARNShowUploadNotifications, true},
        {SettingsKeys::TARNWriteMP3ID3Tags, true},
        {SettingsKeys::TARNPartialDownloadMaxAgeHours, "168"},
        {SettingsKeys::TARNPartialDownloadMaxMegabytes, "102400"},
        {SettingsKeys::URLTimeoutInterval, "180.0"},
        {SettingsKeys::SUCheckAtStartup, true},
        {SettingsKeys::bypassVideoQAChecks, false},
        {SettingsKeys::performAdvVideoQAChecks, false},
        {SettingsKeys::monoVideoQAChecks, false},
        {SettingsKeys::levelsVideoQAChecks, false},
        {SettingsKeys::phaseVideoQAChecks, false},
        {SettingsKeys::loudnessVideoQAChecks, false},
        {SettingsKeys::chromaVideoQAChecks, false},
        {SettingsKeys::fieldDomVideoQAChecks, false},
        {SettingsKeys::asperaMaxRate, quint64(10000)},
        {SettingsKeys::asperaMaxUploadAttempts, 5},
        {SettingsKeys::TARNMakeLocalCopyOnImport, false},
        {SettingsKeys::useiTunesForCDMetadata, true},
    };
}

// The map is built anew on each call, so a later change of the Downloads location does not reach
// values already registered.
void registerDefaults(Defaults& defaults, const ApplicationBundle& bundle)
{
    defaults.registerDefaults(registeredValues(bundle));
}

} // namespace AgentDefaults
