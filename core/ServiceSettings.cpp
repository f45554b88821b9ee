#include "core/ServiceSettings.h"
#include "core/SettingsKeys.h"

#include "core/Defaults.h"

namespace ServiceSettings {

QString scheme(const Defaults& defaults)
{
    return defaults.boolForKey(SettingsKeys::useHttps) ? QStringLiteral("https") : QStringLiteral("http");
}

QString loginScheme(const Defaults& defaults)
{
    return defaults.boolForKey(SettingsKeys::useHttpsForLogin) ? QStringLiteral("https") : QStringLiteral("http");
}

QString host(const Defaults& defaults)
{
    return defaults.stringForKey(SettingsKeys::tarnHost);
}

double urlTimeoutSeconds(const Defaults& defaults)
{
    // Stored as text ("180.0"); a missing or unusable value must not make
    // every download time out at once.
    const double seconds = defaults.doubleForKey(SettingsKeys::URLTimeoutInterval);
    return seconds > 0 ? seconds : 180.0;
}

qint64 maximumReplyBytes(const Defaults& defaults)
{
    const qint64 bytes = defaults.integerForKey(SettingsKeys::maximumServiceReplySize);
    return bytes > 0 ? bytes : defaultMaximumReplyBytes;
}

} // namespace ServiceSettings
