#pragma once

#include <QString>

// The names of the user-default keys the agent and the uploader read and write,
// spelled as the two applications have always spelled them (misspellings
// included: they are what the users' files hold). Each constant is named
// after its key, so a search finds both.
namespace SettingsKeys {

// The service and how it is reached.
inline const QString tarnHost = QStringLiteral("tarnHost");
inline const QString useHttps = QStringLiteral("useHttps");
inline const QString useHttpsForLogin = QStringLiteral("useHttpsForLogin");
inline const QString URLTimeoutInterval = QStringLiteral("URLTimeoutInterval");
inline const QString networkReachabilityHost = QStringLiteral("networkReachabilityHost");
inline const QString downloadSocketHost = QStringLiteral("downloadSocketHost");
inline const QString downloadSocketPort = QStringLiteral("downloadSocketPort");
// The largest reply, in bytes, either application reads from the web service.
inline const QString maximumServiceReplySize = QStringLiteral("maximumServiceReplySize");

// Sign-in.
inline const QString tarnManagerUsername = QStringLiteral("tarnManagerUsername");
inline const QString tarnUseAutoLogin = QStringLiteral("tarnUseAutoLogin");
inline const QString openTARNWebsiteAfterLogin = QStringLiteral("openTARNWebsiteAfterLogin");

// Downloads: when, where, and what goes with them.
inline const QString pollingInterval = QStringLiteral("pollingInterval");
inline const QString enableAutoDownload = QStringLiteral("enableAutoDownload");
inline const QString newTrackNotification = QStringLiteral("newTrackNotification");
inline const QString audioDownloadFolder = QStringLiteral("audioDownloadFolder");
inline const QString videoDownloadFolder = QStringLiteral("videoDownloadFolder");
inline const QString downloadXMLFiles = QStringLiteral("downloadXMLFiles");
inline const QString xmlDowloadFolder = QStringLiteral("xmlDowloadFolder");
inline const QString xmlDownloadFormat = QStringLiteral("xmlDownloadFormat");
inline const QString mxfDowloadFolder = QStringLiteral("mxfDowloadFolder");
inline const QString moveMXFDownload = QStringLiteral("moveMXFDownload");
inline const QString uncDowloadFolder = QStringLiteral("uncDowloadFolder");
inline const QString moveUNCDownload = QStringLiteral("moveUNCDownload");
inline const QString downloadAudioToReleaseFolder = QStringLiteral("downloadAudioToReleaseFolder");
inline const QString downloadVideoToReleaseFolder = QStringLiteral("downloadVideoToReleaseFolder");
inline const QString downloadVideoToSDHDFolder = QStringLiteral("downloadVideoToSDHDFolder");
inline const QString TARNDecryptKeyFile = QStringLiteral("TARNDecryptKeyFile");
inline const QString TARNWriteMP3ID3Tags = QStringLiteral("TARNWriteMP3ID3Tags");
// How long, in whole hours, and up to how many megabytes in all, the partial
// files of deliveries that were not offered again are kept for a resume.
inline const QString TARNPartialDownloadMaxAgeHours = QStringLiteral("TARNPartialDownloadMaxAgeHours");
inline const QString TARNPartialDownloadMaxMegabytes = QStringLiteral("TARNPartialDownloadMaxMegabytes");

// The music library.
inline const QString addDownloadedTracksToiTunes = QStringLiteral("addDownloadedTracksToiTunes");
inline const QString deleteAfteriTunesImport = QStringLiteral("deleteAfteriTunesImport");
inline const QString iTunesPlaylist = QStringLiteral("iTunesPlaylist");
inline const QString useiTunesForCDMetadata = QStringLiteral("useiTunesForCDMetadata");

// The video quality checks.
inline const QString bypassVideoQAChecks = QStringLiteral("bypassVideoQAChecks");
inline const QString performAdvVideoQAChecks = QStringLiteral("performAdvVideoQAChecks");
inline const QString monoVideoQAChecks = QStringLiteral("monoVideoQAChecks");
inline const QString levelsVideoQAChecks = QStringLiteral("levelsVideoQAChecks");
inline const QString phaseVideoQAChecks = QStringLiteral("phaseVideoQAChecks");
inline const QString loudnessVideoQAChecks = QStringLiteral("loudnessVideoQAChecks");
inline const QString chromaVideoQAChecks = QStringLiteral("chromaVideoQAChecks");
inline const QString fieldDomVideoQAChecks = QStringLiteral("fieldDomVideoQAChecks");

// Uploads and the import.
inline const QString asperaMaxRate = QStringLiteral("asperaMaxRate");
inline const QString asperaMaxUploadAttempts = QStringLiteral("asperaMaxUploadAttempts");
// A PEM file of the certificates the Aspera transport trusts for its
// server; unset, the system's.
inline const QString asperaTrustedCertificates = QStringLiteral("asperaTrustedCertificates");
inline const QString maxUploadSizeLimit = QStringLiteral("maxUploadSizeLimit");
inline const QString TARNMakeLocalCopyOnImport = QStringLiteral("TARNMakeLocalCopyOnImport");
// The uploader's watch folder: the folder, and whether it is watched.
inline const QString TARNWatchFolder = QStringLiteral("TARNWatchFolder");
inline const QString TARNWatchFolderEnabled = QStringLiteral("TARNWatchFolderEnabled");
inline const QString writeMediaInfoXMLToFile = QStringLiteral("writeMediaInfoXMLToFile");
inline const QString writeMediaInfoXMLToFilePath = QStringLiteral("writeMediaInfoXMLToFilePath");
inline const QString logAssetXMLOnSave = QStringLiteral("logAssetXMLOnSave");
inline const QString ForceAdProductType = QStringLiteral("ForceAdProductType");
inline const QString MVUseAutoFill = QStringLiteral("MVUseAutoFill");
inline const QString ADVUseAutoFill = QStringLiteral("ADVUseAutoFill");
inline const QString ADVStartOfMessage = QStringLiteral("ADVStartOfMessage");
inline const QString ADVPerformLengthCheck = QStringLiteral("ADVPerformLengthCheck");

// The applications themselves.
inline const QString TARNAppHasRun = QStringLiteral("TARNAppHasRun");
inline const QString TARNHideLaunchHintWindow = QStringLiteral("TARNHideLaunchHintWindow");
// Desktop notifications of the agent: a delivery filed or failed, the session
// expired. ("newTrackNotification" is the automatic polling, not these.)
inline const QString TARNShowDesktopNotifications = QStringLiteral("TARNShowDesktopNotifications");
// The uploader's desktop notification at the end of an upload session: what
// went and what failed. On unless switched off (in the agent's preferences,
// whose domain the uploader reads).
inline const QString TARNShowUploadNotifications = QStringLiteral("TARNShowUploadNotifications");
inline const QString SUCheckAtStartup = QStringLiteral("SUCheckAtStartup");
inline const QString NSQuitAlwaysKeepsWindows = QStringLiteral("NSQuitAlwaysKeepsWindows");

} // namespace SettingsKeys
