#include "core/ServiceSettings.h"

#include "core/Defaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ServiceSettings, AreReadAtTheMomentOfUse)
{
    QTemporaryDir folder;
    Defaults defaults(QStringLiteral("com.fenwhist.tarnapp"), folder.path());
    defaults.registerDefaults({{QStringLiteral("tarnHost"), QStringLiteral("tarn.example.net")},
                               {QStringLiteral("URLTimeoutInterval"), QStringLiteral("180.0")}});

    EXPECT_EQ(ServiceSettings::scheme(defaults), QStringLiteral("http"));
    EXPECT_EQ(ServiceSettings::loginScheme(defaults), QStringLiteral("http"));
    EXPECT_EQ(ServiceSettings::host(defaults), QStringLiteral("tarn.example.net"));
    EXPECT_EQ(ServiceSettings::urlTimeoutSeconds(defaults), 180.0);

    defaults.setBool(QStringLiteral("useHttps"), true);
    defaults.setString(QStringLiteral("tarnHost"), QStringLiteral("127.0.0.1"));
    defaults.setString(QStringLiteral("URLTimeoutInterval"), QStringLiteral("30.5"));
    EXPECT_EQ(ServiceSettings::scheme(defaults), QStringLiteral("https"));
    EXPECT_EQ(ServiceSettings::loginScheme(defaults), QStringLiteral("http"));
    EXPECT_EQ(ServiceSettings::host(defaults), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ServiceSettings::urlTimeoutSeconds(defaults), 30.5);

    for (const char* unusable : {"0", "-5", "soon"}) {
        defaults.setString(QStringLiteral("URLTimeoutInterval"), QLatin1String(unusable));
        EXPECT_EQ(ServiceSettings::urlTimeoutSeconds(defaults), 180.0) << unusable;
    }
}
