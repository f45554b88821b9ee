#include "service/PreferenceRules.h"

#include "core/Defaults.h"
#include "core/SettingsKeys.h"
#include "launch/LoginItemsController.h"
#include "service/AgentDefaults.h"

namespace PreferenceRules {

namespace {

} // namespace

const QStringList singleQAChecks = {"monoVideoQAChecks",     "levelsVideoQAChecks", "phaseVideoQAChecks",
                                    "loudnessVideoQAChecks", "chromaVideoQAChecks", "fieldDomVideoQAChecks"};

void setBypassVideoQAChecks(Defaults& defaults, bool on)
{
    defaults.setBool(SettingsKeys::bypassVideoQAChecks, on);
    if (on)
        defaults.setBool(SettingsKeys::performAdvVideoQAChecks, false);
    setPerformAdvVideoQAChecks(defaults, defaults.boolForKey(SettingsKeys::performAdvVideoQAChecks));
}

void setPerformAdvVideoQAChecks(Defaults& defaults, bool on)
{
    defaults.setBool(SettingsKeys::performAdvVideoQAChecks, on);
    for (const QString& key : singleQAChecks)
        defaults.setBool(key, on);
}

bool canChangePerformAdvVideoQAChecks(const Defaults& defaults)
{
    return !defaults.boolForKey(SettingsKeys::bypassVideoQAChecks);
}

bool canChangeSingleQAChecks(const Defaults& defaults)
{
    return defaults.boolForKey(SettingsKeys::performAdvVideoQAChecks)
        && !defaults.boolForKey(SettingsKeys::bypassVideoQAChecks);
}

bool isVideoFolderOption(const QString& key)
{
    return key == SettingsKeys::downloadVideoToSDHDFolder || key == SettingsKeys::downloadVideoToReleaseFolder;
}

QString setVideoFolderOption(Defaults& defaults, const QString& key, bool on)
{
    defaults.setBool(key, on);
    const QString other = key == SettingsKeys::downloadVideoToSDHDFolder ? SettingsKeys::downloadVideoToReleaseFolder
                                                                         : SettingsKeys::downloadVideoToSDHDFolder;
    if (!on || !defaults.boolForKey(other))
        return {};
    defaults.setBool(other, false);
    return other;
}

void revertToInitialValues(Defaults& defaults, const ApplicationBundle& bundle, LoginItemsController& loginItems)
{
    // The initial values come back from the registration domain once the
    // user's own values are gone.
    const QVariantMap initial = AgentDefaults::registeredValues(bundle);
    for (auto it = initial.cbegin(); it != initial.cend(); ++it)
        defaults.removeObjectForKey(it.key());
    defaults.removeObjectForKey(SettingsKeys::downloadVideoToSDHDFolder);
    loginItems.setIsInLoginItems(true);
    setPerformAdvVideoQAChecks(defaults, false);
}

} // namespace PreferenceRules
