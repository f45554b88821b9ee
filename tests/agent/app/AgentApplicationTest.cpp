#include "app/AgentApplication.h"
#include "app/DownloadService.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/NotificationNames.h"
#include "download/TARNDownloadController.h"

#include "support/DevServerProcess.h"
#include "support/PrivateSessionBus.h"
#include "support/RecordingAlerts.h"
#include "support/RecordingDownloadWindow.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What may stop a quit or a logoff, for the states a station can be in.
struct QuitCase {
    const char* name;
    bool session;
    // A poll is under way against the stand-in.
    bool transfer;
    bool uploaderRunning;
    // The button the user chooses: 0 yes, 1 no.
    int answer;

    bool allowed;
    bool asked;
    // The lines of the question's informative text, by key, in their order.
    QStringList informativeKeys;
    bool transferCancelled;
    bool uploaderToldToQuit;
};

const QuitCase quitCases[] = {
    {"NoSessionGoesWithoutAsking", false, false, true, 1, true, false, {}, false, false},
    {"ASessionAsksAndYesGoes", true, false, false, 0, true, true, {}, false, false},
    {"ASessionAsksAndNoStays", true, false, false, 1, false, true, {}, false, false},
    {"ATransferIsNamedAndCancelledOnYes",
     true,
     true,
     false,
     0,
     true,
     true,
     {"LogoutWarningTransfersInProgressText", "LogoutWarningFinalText"},
     true,
     false},
    {"ARunningUploaderIsNamedAndToldToQuitOnYes",
     true,
     false,
     true,
     0,
     true,
     true,
     {"LogoutWarningUploadAgentRunningText", "LogoutWarningFinalText"},
     false,
     true},
    {"NoKeepsTheTransferAndTheUploader",
     true,
     true,
     true,
     1,
     false,
     true,
     {"LogoutWarningTransfersInProgressText", "LogoutWarningUploadAgentRunningText", "LogoutWarningFinalText"},
     false,
     false},
};

void PrintTo(const QuitCase& rule, std::ostream* out)
{
    *out << rule.name;
}

class AgentApplicationQuitTest : public PrivateSessionBusSuite<testing::TestWithParam<QuitCase>> {
protected:
    void SetUp() override
    {
        if (!bus->isInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(server.isReady());
        agentBus = QDBusConnection::connectToBus(bus->address(), QStringLiteral("agent"));
        uploaderBus = QDBusConnection::connectToBus(bus->address(), QStringLiteral("uploader"));
        ASSERT_TRUE(agentBus.isConnected() && uploaderBus.isConnected());
        defaults.setString(QStringLiteral("tarnHost"), server.authority());
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("agent"));
        QDBusConnection::disconnectFromBus(QStringLiteral("uploader"));
    }

    static QString informativeText(const QStringList& keys)
    {
        QString text;
        for (const QString& key : keys)
            text += tarnLocalizedString(key) + (key == QLatin1String("LogoutWarningFinalText") ? "" : "\r");
        return text;
    }

    DevServerProcess server;
    QTemporaryDir folder;
    Defaults defaults{AgentApplication::bundleIdentifier, folder.filePath("settings")};
    QDBusConnection agentBus{QString()};
    QDBusConnection uploaderBus{QString()};
    RecordingAlerts alerts;
    RecordingWindow window;
};

TEST_P(AgentApplicationQuitTest, AsksWhatTheStateCallsForAndActsOnTheAnswer)
{
    const QuitCase& rule = GetParam();
    AgentApplication::Environment environment;
    environment.temporaryRoot = folder.path();
    environment.bus = agentBus;
    AgentApplication application(defaults, ApplicationBundle(folder.filePath("bundle")), alerts, environment);
    ASSERT_TRUE(application.prepareTemporaryDirectory());
    DownloadService downloads(application, DownloadViews::of(window));

    // The uploader as the agent sees it: its name on the bus, and what it
    // hears from the agent.
    DistributedNotificationCenter uploaderCenter(uploaderBus);
    bool toldToQuit = false;
    uploaderCenter.addObserver(&uploaderCenter, NotificationNames::appIsQuitting,
                               [&](const QString&, const QVariantMap&) { toldToQuit = true; });
    if (rule.uploaderRunning) {
        ASSERT_TRUE(uploaderBus.registerService(AgentApplication::uploaderBundleIdentifier));
        ASSERT_TRUE(QTest::qWaitFor([&] { return application.isUploadAgentRunning(); }, 5000));
    }
    if (rule.session)
        application.session().setLoginInfo(
            {{QStringLiteral("sessionId"), QStringLiteral("token-1")}, {QStringLiteral("canDownload"), true}});
    // The poll stays under way until the event loop hears the host lookup.
    if (rule.transfer)
        downloads.pollNow();
    ASSERT_EQ(downloads.downloadIsActive(), rule.transfer);

    QSignalSpy cancelled(&application, &AgentApplication::cancelTransferRequested);
    alerts.answers = {rule.answer};
    EXPECT_EQ(application.allowTerminateOrLogoff(), rule.allowed);

    ASSERT_EQ(alerts.requests.size(), rule.asked ? 1 : 0);
    if (rule.asked) {
        EXPECT_EQ(alerts.requests[0].messageKey, QStringLiteral("LogoutWarningMessageText"));
        EXPECT_EQ(alerts.requests[0].informativeText, informativeText(rule.informativeKeys));
    }
    EXPECT_EQ(cancelled.size(), rule.transferCancelled ? 1 : 0);
    if (rule.uploaderToldToQuit)
        EXPECT_TRUE(QTest::qWaitFor([&] { return toldToQuit; }, 5000));
    else
        QTest::qWait(200);
    EXPECT_EQ(toldToQuit, rule.uploaderToldToQuit);
    if (rule.uploaderRunning)
        uploaderBus.unregisterService(AgentApplication::uploaderBundleIdentifier);
}

INSTANTIATE_TEST_SUITE_P(QuitAndLogoffRules, AgentApplicationQuitTest, testing::ValuesIn(quitCases),
                         [](const testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

} // namespace
