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

} // namespace ServiceSettings
