#include "service/PreferenceRules.h"

#include "core/Defaults.h"

namespace PreferenceRules {

namespace {

const QString bypassKey = QStringLiteral("bypassVideoQAChecks");
const QString advancedKey = QStringLiteral("performAdvVideoQAChecks");
const QString toSDHD = QStringLiteral("downloadVideoToSDHDFolder");
const QString toRelease = QStringLiteral("downloadVideoToReleaseFolder");

} // namespace

const QStringList singleQAChecks = {"monoVideoQAChecks",     "levelsVideoQAChecks", "phaseVideoQAChecks",
                                    "loudnessVideoQAChecks", "chromaVideoQAChecks", "fieldDomVideoQAChecks"};

void setBypassVideoQAChecks(Defaults& defaults, bool on)
{
    defaults.setBool(bypassKey, on);
    if (on)
        defaults.setBool(advancedKey, false);
    setPerformAdvVideoQAChecks(defaults, defaults.boolForKey(advancedKey));
}

void setPerformAdvVideoQAChecks(Defaults& defaults, bool on)
{
    defaults.setBool(advancedKey, on);
    for (const QString& key : singleQAChecks)
        defaults.setBool(key, on);
}

bool canChangePerformAdvVideoQAChecks(const Defaults& defaults)
{
    return !defaults.boolForKey(bypassKey);
}

bool canChangeSingleQAChecks(const Defaults& defaults)
{
    return defaults.boolForKey(advancedKey) && !defaults.boolForKey(bypassKey);
}

bool isVideoFolderOption(const QString& key)
{
    return key == toSDHD || key == toRelease;
}

QString setVideoFolderOption(Defaults& defaults, const QString& key, bool on)
{
    defaults.setBool(key, on);
    const QString other = key == toSDHD ? toRelease : toSDHD;
    if (!on || !defaults.boolForKey(other))
        return {};
    defaults.setBool(other, false);
    return other;
}

} // namespace PreferenceRules
