#include "core/ApplicationBundle.h"

#include "CoreMedia.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The path is spliced in without XML escaping, so it must hold no `<` or `&`.
QByteArray infoFile(const char* logFile)
{
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>TARNDefaultHost</key><string>tarn.example.net</string>
    <key>TARNAppLogFile</key><string>)")
        + logFile + R"(</string>
    <key>TARNEnableSD</key><true/>
    <key>TARNPorts</key><array><integer>8001</integer><string>x</string></array>
</dict>
</plist>
)";
}

} // namespace

TEST(ApplicationBundle, ReadsTheInformationFileOfItsResources)
{
    QTemporaryDir resources;
    ASSERT_TRUE(writeBytes(resources.filePath(QStringLiteral("Info.plist")), infoFile(".local/state/tarn/agent.log")));
    const ApplicationBundle bundle(resources.path());

    EXPECT_EQ(bundle.objectForInfoDictionaryKey(QStringLiteral("TARNDefaultHost")).toString(),
              QStringLiteral("tarn.example.net"));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey(QStringLiteral("TARNEnableSD")), QVariant(true));
    const QVariantList ports = bundle.objectForInfoDictionaryKey(QStringLiteral("TARNPorts")).toList();
    ASSERT_EQ(ports.size(), 2);
    EXPECT_EQ(ports[0].toInt(), 8001);
    EXPECT_EQ(ports[1].toString(), QStringLiteral("x"));
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey(QStringLiteral("Missing")).isValid());
    EXPECT_EQ(bundle.logFilePath(QStringLiteral("/home/ann")), QStringLiteral("/home/ann/.local/state/tarn/agent.log"));
    EXPECT_EQ(bundle.pathForResource(QStringLiteral("Info.plist")), resources.filePath(QStringLiteral("Info.plist")));
    EXPECT_TRUE(bundle.pathForResource(QStringLiteral("missing")).isNull());
}

TEST(ApplicationBundle, AMissingOrBrokenInformationFileIsEmpty)
{
    QTemporaryDir resources;
    EXPECT_TRUE(ApplicationBundle(resources.path()).infoDictionary().isEmpty());
    // The text stops after a key with no value. A reader that kept what it had parsed so far would
    // return part of a dictionary here.
    ASSERT_TRUE(writeBytes(resources.filePath(QStringLiteral("Info.plist")), "<plist><dict><key>a</key>"));
    EXPECT_TRUE(ApplicationBundle(resources.path()).infoDictionary().isEmpty());
    EXPECT_TRUE(ApplicationBundle(resources.path()).logFilePath(QStringLiteral("/home/ann")).isNull());
}

TEST(ApplicationBundle, TheLogFileStaysUnderTheHomeFolder)
{
    // One absolute path and two that climb out. From /home/ann the second leads to
    // /home/other/agent.log; the third enters a, goes up twice and ends at /home/agent.log, so
    // looking for a leading ".." would not catch it.
    for (const char* logFile : {"/tmp/agent.log", "../other/agent.log", "a/../../agent.log"}) {
        QTemporaryDir resources;
        ASSERT_TRUE(writeBytes(resources.filePath(QStringLiteral("Info.plist")), infoFile(logFile)));
        EXPECT_TRUE(ApplicationBundle(resources.path()).logFilePath(QStringLiteral("/home/ann")).isNull()) << logFile;
    }
}

TEST(ApplicationBundle, TheMainBundleFollowsTheEnvironment)
{
    qputenv("TARN_RESOURCES_DIR", "/opt/tarn/resources");
    EXPECT_EQ(ApplicationBundle::mainBundle().resourcesPath(), QStringLiteral("/opt/tarn/resources"));
    // The variable belongs to the whole process, so it has to go before the fallback can be seen.
    qunsetenv("TARN_RESOURCES_DIR");
    EXPECT_TRUE(ApplicationBundle::mainBundle().resourcesPath().endsWith(QStringLiteral("/share/tarn/core_tests")));
}
