// The window application's watch folder: tarn-upload --watch run as its
// child against the stand-in, switched on and off by the user's settings.

#include "app/WatchFolderRunner.h"

#include "core/Defaults.h"
#include "core/SettingsKeys.h"

#include "support/DevServerProcess.h"
#include "support/HeadlessUploader.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int patience = 60000;

QByteArray wav(int samples)
{
    const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    QByteArray data(samples, Qt::Uninitialized);
    for (int index = 0; index < samples; ++index)
        data[index] = char((index * 37) & 0xff);
    return "RIFF" + le32(quint32(36 + samples)) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(8000)
        + le16(1) + le16(8) + "data" + le32(quint32(samples)) + data;
}

class WatchFolderRunnerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady());
        ASSERT_TRUE(root.isValid());
        for (const char* name : {"XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
            saved.emplace_back(name, qgetenv(name));
            qputenv(name, root.filePath(QString::fromLatin1(name)).toUtf8());
        }
        ASSERT_TRUE(QDir().mkpath(folder()));
        const QString token = server.signIn();
        ASSERT_FALSE(token.isEmpty());
        DevServerProcess::writeFile(
            root.filePath(QStringLiteral("session.json")),
            QJsonDocument::fromVariant(HeadlessUploader::credentials(token, server.host(), server.uploadPort()))
                .toJson());
        DevServerProcess::writeFile(QDir(folder()).filePath(QStringLiteral(".tarn-metadata")),
                                    R"({"artist": "The Samples"})");
    }

    void TearDown() override
    {
        for (const auto& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    QString folder() const { return root.filePath(QStringLiteral("drop")); }

    std::unique_ptr<WatchFolderRunner> runner()
    {
        auto made = std::make_unique<WatchFolderRunner>(QStringLiteral(TARN_UPLOAD_PATH));
        made->setExtraArguments(
            {"--session", root.filePath(QStringLiteral("session.json")), "--host", server.authority()});
        made->setSettleSeconds(0.3);
        return made;
    }

    DevServerProcess server;
    QTemporaryDir root;
    std::vector<std::pair<const char*, QByteArray>> saved;
};

} // namespace

TEST_F(WatchFolderRunnerTest, WhenTheSettingsSwitchItOnADroppedFileIsSentAndTheStatusSaysSo)
{
    QTemporaryDir settings;
    Defaults defaults(QStringLiteral("com.fenwhist.tarnupload"), settings.path());
    defaults.setString(SettingsKeys::TARNWatchFolder, folder());
    defaults.setBool(SettingsKeys::TARNWatchFolderEnabled, true);
    const auto watch = runner();
    QSignalSpy finished(watch.get(), &WatchFolderRunner::fileFinished);

    watch->applySettings(defaults);
    EXPECT_TRUE(watch->isRunning());
    DevServerProcess::writeFile(QDir(folder()).filePath(QStringLiteral("tone.wav")), wav(16000));

    ASSERT_TRUE(finished.wait(patience)) << watch->statusText().toStdString();
    EXPECT_EQ(finished[0][0].toString(), QStringLiteral("tone.wav"));
    EXPECT_EQ(finished[0][1].toString(), QStringLiteral("sent")) << finished[0][2].toString().toStdString();
    EXPECT_TRUE(watch->statusText().contains(QStringLiteral("sent tone.wav"))) << watch->statusText().toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("sent/tone.wav"))));

    defaults.setBool(SettingsKeys::TARNWatchFolderEnabled, false);
    watch->applySettings(defaults);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch->isRunning(); }, patience));
    EXPECT_EQ(watch->statusText(), QStringLiteral("Watch folder stopped"));
}

TEST_F(WatchFolderRunnerTest, AFolderThatCannotBeWatchedIsNamedInTheStatus)
{
    const auto watch = runner();
    const QString missing = root.filePath(QStringLiteral("no-such-folder"));

    watch->start(missing);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch->isRunning(); }, patience));
    EXPECT_TRUE(watch->statusText().contains(QStringLiteral("not a folder"))) << watch->statusText().toStdString();
}
