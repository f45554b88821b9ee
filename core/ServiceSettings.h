#pragma once

#include <QString>

class Defaults;

// Where the service is and how it is reached, read from the user defaults at
// the moment a request is built, so that a change takes effect on the next
// request.
namespace ServiceSettings {

inline const QString agentServicesPath = QStringLiteral("/TARN.WebApp.Public/Services/AgentServices.asmx");
inline const QString agentDownloadServicesPath
    = QStringLiteral("/TARN.WebApp.Public/Services/AgentDownloadServices.asmx");
inline const QString webApplicationRootPath = QStringLiteral("/TARN.WebApp.Public");

// "https" when "useHttps" is set, else "http".
QString scheme(const Defaults& defaults);
// The same choice for the login page alone ("useHttpsForLogin").
QString loginScheme(const Defaults& defaults);
// "tarnHost".
QString host(const Defaults& defaults);
// "URLTimeoutInterval" as seconds; 180 when it is not a positive number.
double urlTimeoutSeconds(const Defaults& defaults);

// The largest web-service reply read before the call fails: a document of
// the service is a few kilobytes, and a reply without bound would be held
// whole in memory (its parsed tree takes twenty times its size).
inline constexpr qint64 defaultMaximumReplyBytes = 4 * 1024 * 1024;
// "maximumServiceReplySize" in bytes; defaultMaximumReplyBytes when it is not
// a positive number.
qint64 maximumReplyBytes(const Defaults& defaults);

} // namespace ServiceSettings
