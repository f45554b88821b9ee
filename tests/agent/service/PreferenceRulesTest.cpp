#include "service/PreferenceRules.h"

#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "launch/LoginItemsController.h"
#include "service/AgentDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PreferenceRulesTest : public testing::Test {
protected:
    bool on(const char* key) const { return defaults.boolForKey(QLatin1String(key)); }
    int singleChecksOn() const
    {
        int count = 0;
        for (const QString& key : PreferenceRules::singleQAChecks)
            count += defaults.boolForKey(key) ? 1 : 0;
        return count;
    }

    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.path()};
};

TEST_F(PreferenceRulesTest, TheAdvancedChecksCarryTheSixAndABypassTurnsThemAllOff)
{
    ASSERT_EQ(PreferenceRules::singleQAChecks.size(), 6);
    defaults.setBool(QStringLiteral("monoVideoQAChecks"), true);
    EXPECT_FALSE(PreferenceRules::canChangeSingleQAChecks(defaults));

    PreferenceRules::setPerformAdvVideoQAChecks(defaults, true);
    EXPECT_TRUE(on("performAdvVideoQAChecks"));
    EXPECT_EQ(singleChecksOn(), 6);
    EXPECT_TRUE(PreferenceRules::canChangeSingleQAChecks(defaults));

    PreferenceRules::setBypassVideoQAChecks(defaults, true);
    EXPECT_TRUE(on("bypassVideoQAChecks"));
    EXPECT_FALSE(on("performAdvVideoQAChecks"));
    EXPECT_EQ(singleChecksOn(), 0);
    EXPECT_FALSE(PreferenceRules::canChangePerformAdvVideoQAChecks(defaults));
    EXPECT_FALSE(PreferenceRules::canChangeSingleQAChecks(defaults));

    // Ending the bypass frees the advanced switch but turns nothing back on.
    PreferenceRules::setBypassVideoQAChecks(defaults, false);
    EXPECT_TRUE(PreferenceRules::canChangePerformAdvVideoQAChecks(defaults));
    EXPECT_FALSE(on("performAdvVideoQAChecks"));
    EXPECT_EQ(singleChecksOn(), 0);

    // A stored bypass wins over stored advanced checks.
    defaults.setBool(QStringLiteral("performAdvVideoQAChecks"), true);
    defaults.setBool(QStringLiteral("bypassVideoQAChecks"), true);
    EXPECT_FALSE(PreferenceRules::canChangeSingleQAChecks(defaults));
}

TEST_F(PreferenceRulesTest, TheTwoWaysOfFilingVideoExcludeEachOther)
{
    const QString release = QStringLiteral("downloadVideoToReleaseFolder");
    const QString sdhd = QStringLiteral("downloadVideoToSDHDFolder");
    EXPECT_TRUE(PreferenceRules::isVideoFolderOption(release));
    EXPECT_TRUE(PreferenceRules::isVideoFolderOption(sdhd));
    EXPECT_FALSE(PreferenceRules::isVideoFolderOption(QStringLiteral("moveMXFDownload")));

    EXPECT_TRUE(PreferenceRules::setVideoFolderOption(defaults, release, true).isNull());
    EXPECT_EQ(PreferenceRules::setVideoFolderOption(defaults, sdhd, true), release);
    EXPECT_TRUE(on("downloadVideoToSDHDFolder"));
    EXPECT_FALSE(on("downloadVideoToReleaseFolder"));

    // Switching one off leaves the other as it is.
    EXPECT_TRUE(PreferenceRules::setVideoFolderOption(defaults, sdhd, false).isNull());
    EXPECT_FALSE(on("downloadVideoToSDHDFolder"));
    EXPECT_FALSE(on("downloadVideoToReleaseFolder"));
}

TEST_F(PreferenceRulesTest, TheResetBringsBackTheInitialValuesTheLoginItemAndNoAdvancedChecks)
{
    const ApplicationBundle bundle(folder.filePath(QStringLiteral("bundle")));
    AgentDefaults::registerDefaults(defaults, bundle);
    const QVariantMap initial = AgentDefaults::registeredValues(bundle);
    ASSERT_FALSE(initial.isEmpty());
    for (auto it = initial.cbegin(); it != initial.cend(); ++it)
        defaults.setString(it.key(), QStringLiteral("the user's own"));
    defaults.setBool(QStringLiteral("downloadVideoToSDHDFolder"), true);
    PreferenceRules::setPerformAdvVideoQAChecks(defaults, true);
    LoginItemsController loginItems(folder.filePath(QStringLiteral("autostart")),
                                    folder.filePath(QStringLiteral("bin/TarnApp")));
    loginItems.setIsInLoginItems(false);

    PreferenceRules::revertToInitialValues(defaults, bundle, loginItems);

    for (auto it = initial.cbegin(); it != initial.cend(); ++it)
        EXPECT_EQ(defaults.objectForKey(it.key()), it.value()) << it.key().toStdString();
    EXPECT_FALSE(on("downloadVideoToSDHDFolder"));
    EXPECT_FALSE(on("performAdvVideoQAChecks"));
    EXPECT_EQ(singleChecksOn(), 0);
    EXPECT_TRUE(loginItems.isInLoginItems());
}

} // namespace
