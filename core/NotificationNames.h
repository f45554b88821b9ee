#pragma once

#include <QString>

// The names of the notifications the agent and the uploader post, spelled as
// the two applications have always spelled them.
namespace NotificationNames {

// Between the applications (distributed).
inline const QString loginRequest = QStringLiteral("kTARNLoginRequestNotification");
inline const QString loginCredentials = QStringLiteral("kTARNLoginCredentialsNotification");
inline const QString appIsQuitting = QStringLiteral("kTARNAppIsQuittingNotification");
inline const QString bringAllToFront = QStringLiteral("kTARNBringAllToFronNotification");
inline const QString preferencesRequest = QStringLiteral("kTARNPreferencesRequestNotification");
inline const QString helpPageRequest = QStringLiteral("kTARNHelpPageRequestNotification");

// Inside the uploader.
inline const QString forceUploadQuit = QStringLiteral("kTARNForceUploadQuitNotification");

// Inside the agent.
inline const QString loginComplete = QStringLiteral("kTARNLoginCompleteNotification");
inline const QString autoPollNow = QStringLiteral("kTARNAutoPollNowNotification");
inline const QString showDownloadsWindow = QStringLiteral("kTARNShowDownloadsWindowNotification");
inline const QString closeDownloadsWindow = QStringLiteral("kTARNCloseDownloadsWindowNotification");
inline const QString logoff = QStringLiteral("kTARNLogoffNotification");

} // namespace NotificationNames
