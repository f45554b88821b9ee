#include "app/AgentApplication.h"
#include "app/DownloadService.h"
#include "core/Defaults.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadController.h"

#include "support/DevServerProcess.h"
#include "support/RecordingAlerts.h"
#include "support/RecordingDownloadWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Choice = DownloadDestinationAlerts::MissingFolderChoice;

// A delivery waits at the stand-in while the download folder the settings
// name is gone: what the user answers decides where, and whether, it goes.
struct MissingFolderCase {
    const char* name;
    Choice choice;
    // The user picks an existing folder of the test's.
    bool choosesAnother;
    // Where the delivery is filed, relative to the test's folder; null: it
    // waits.
    const char* filedUnder;
    // The download folders the settings name afterwards, relative too.
    const char* folderSetting;
};

const MissingFolderCase missingFolderCases[] = {
    {"CreateMakesItWithItsParentsAndTheDeliveryArrives", Choice::Create, false, "Station/Downloads",
     "Station/Downloads"},
    {"AChosenFolderIsKeptAndTheDeliveryGoesThere", Choice::ChooseAnother, true, "Chosen", "Chosen"},
    {"NoFolderChosenLeavesTheDeliveryWaiting", Choice::ChooseAnother, false, nullptr, "Station/Downloads"},
    {"CancelLeavesTheDeliveryWaiting", Choice::Cancel, false, nullptr, "Station/Downloads"},
};

void PrintTo(const MissingFolderCase& c, std::ostream* out)
{
    *out << c.name;
}

class MissingDownloadFolderTest : public testing::TestWithParam<MissingFolderCase> {
protected:
    QString path(const QString& relative) const { return QDir(folder.path()).filePath(relative); }

    DevServerProcess server;
    QTemporaryDir folder;
    Defaults defaults{AgentApplication::bundleIdentifier, path(QStringLiteral("settings"))};
    RecordingAlerts alerts;
    RecordingWindow window;
};

TEST_P(MissingDownloadFolderTest, TheUsersAnswerDecidesWhereTheDeliveryGoes)
{
    const MissingFolderCase& c = GetParam();
    ASSERT_TRUE(server.isReady());
    const QString missing = path(QStringLiteral("Station/Downloads"));
    defaults.setString(QStringLiteral("tarnHost"), server.authority());
    defaults.setString(QStringLiteral("audioDownloadFolder"), missing);
    defaults.setString(QStringLiteral("videoDownloadFolder"), missing);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Chosen"))));
    server.addDelivery(QStringLiteral("rota.pdf"), QByteArray(16 * 1024, 'r'));

    AgentApplication::Environment environment;
    environment.temporaryRoot = folder.path();
    environment.bus = QDBusConnection(QString());
    AgentApplication application(defaults, ApplicationBundle(path(QStringLiteral("bundle"))), alerts, environment);
    ASSERT_TRUE(application.prepareTemporaryDirectory());
    DownloadService downloads(application, DownloadViews::of(window));
    downloads.setTemporaryDirectory(application.temporaryDirectory());
    const QString token
        = QJsonDocument::fromJson(server.request(QStringLiteral("/devserver/sessions"), "user=sample").body)
              .object()
              .value(QStringLiteral("token"))
              .toString();
    ASSERT_FALSE(token.isEmpty());
    application.client().setSessionId(token);
    application.session().setLoginInfo({{QStringLiteral("sessionId"), token}, {QStringLiteral("canDownload"), true}});

    window.missingFolderChoice = c.choice;
    if (c.choosesAnother)
        window.chosenFolder = path(QStringLiteral("Chosen"));
    QString filed;
    bool ended = false;
    QObject::connect(&downloads.engine(), &TARNDownloadController::assetEnded,
                     [&](std::shared_ptr<MediaAsset>, bool completed, const QString& finalPath, const QString&) {
                         ended = true;
                         if (completed)
                             filed = finalPath;
                     });

    downloads.pollNow();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.calls.contains(QStringLiteral("alert folder missing ") + missing); }, 30000))
        << "the alert does not name the folder in full";
    if (c.filedUnder) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 60000)) << "the delivery did not end";
        EXPECT_EQ(filed, QDir(path(QString::fromUtf8(c.filedUnder))).filePath(QStringLiteral("rota.pdf")));
        EXPECT_TRUE(QFileInfo(filed).isFile());
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !downloads.downloadIsActive(); }, 30000));
        QTest::qWait(200);
        EXPECT_FALSE(ended) << "the delivery was taken up";
        EXPECT_FALSE(QFileInfo::exists(missing));
    }
    EXPECT_EQ(window.calls.contains(QStringLiteral("choose folder for ") + missing), c.choice == Choice::ChooseAnother);
    for (const char* key : {"audioDownloadFolder", "videoDownloadFolder"})
        EXPECT_EQ(defaults.stringForKey(QLatin1String(key)), path(QString::fromUtf8(c.folderSetting))) << key;
}

INSTANTIATE_TEST_SUITE_P(MissingDownloadFolder, MissingDownloadFolderTest, testing::ValuesIn(missingFolderCases),
                         [](const testing::TestParamInfo<MissingFolderCase>& info) { return info.param.name; });

} // namespace
