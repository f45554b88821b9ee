#include "service/AgentDefaults.h"

#include "core/ApplicationBundle.h"
#include "core/Defaults.h"

#include <QStandardPaths>

namespace AgentDefaults {

QVariantMap registeredValues(const ApplicationBundle& bundle)
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return {
        {"tarnHost", bundle.objectForInfoDictionaryKey(QStringLiteral("TARNDefaultHost")).toString()},
        {"useHttps", false},
        {"useHttpsForLogin", false},
        {"pollingInterval", "30"},
        {"newTrackNotification", true},
        {"addDownloadedTracksToiTunes", false},
        {"deleteAfteriTunesImport", false},
        {"openTARNWebsiteAfterLogin", true},
        {"iTunesPlaylist", "TARN"},
        {"audioDownloadFolder", downloads},
        {"videoDownloadFolder", downloads},
        {"downloadXMLFiles", true},
        {"xmlDowloadFolder", "TARNDownloadSameAsFile"},
        {"mxfDowloadFolder", downloads},
        {"moveMXFDownload", false},
        {"uncDowloadFolder", downloads},
        {"moveUNCDownload", false},
        {"downloadAudioToReleaseFolder", true},
        {"downloadVideoToReleaseFolder", true},
        {"xmlDownloadFormat", "TARN"},
        {"tarnUseAutoLogin", false},
        {"TARNHideLaunchHintWindow", false},
        {"TARNWriteMP3ID3Tags", true},
        {"URLTimeoutInterval", "180.0"},
        {"SUCheckAtStartup", true},
        {"bypassVideoQAChecks", false},
        {"performAdvVideoQAChecks", false},
        {"monoVideoQAChecks", false},
        {"levelsVideoQAChecks", false},
        {"phaseVideoQAChecks", false},
        {"loudnessVideoQAChecks", false},
        {"chromaVideoQAChecks", false},
        {"fieldDomVideoQAChecks", false},
        {"asperaMaxRate", quint64(10000)},
        {"asperaMaxUploadAttempts", 5},
        {"TARNMakeLocalCopyOnImport", false},
        {"useiTunesForCDMetadata", true},
    };
}

void registerDefaults(Defaults& defaults, const ApplicationBundle& bundle)
{
    defaults.registerDefaults(registeredValues(bundle));
}

} // namespace AgentDefaults
