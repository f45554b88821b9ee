#include "download/DownloadPollTriggers.h"

#include "core/Defaults.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "download/DownloadPollScheduler.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QTemporaryDir>
#include <QTest>

#include "support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

constexpr int patienceMilliseconds = 10000;

class DownloadPollTriggersTest : public testing::Test {
protected:
    DownloadPollTriggersTest()
        : defaults(QStringLiteral("com.fenwhist.tarnapp"), folder.path())
    {
        defaults.registerDefaults(
            {{QStringLiteral("newTrackNotification"), true}, {QStringLiteral("pollingInterval"), 5}});
    }

    // One agent's poll timing with its triggers, made afresh for each case so
    // that no earlier poll holds back the next one. The session exists and
    // may download.
    struct Agent {
        Agent(DownloadPollTriggersTest& test, const QDBusConnection& sessionBus, const QDBusConnection& systemBus)
            : scheduler(test.defaults, session, [this] { ++polls; })
            , triggers(scheduler, sessionBus, systemBus, test.notifications)
        {
        }

        bool pollsWithin(int milliseconds)
        {
            return QTest::qWaitFor([this] { return polls > 0; }, milliseconds);
        }

        static DownloadPollScheduler::Session session() { return {true, true}; }

        int polls = 0;
        DownloadPollScheduler scheduler;
        DownloadPollTriggers triggers;
    };

    QTemporaryDir folder;
    Defaults defaults;
    NotificationCenter notifications;
};

TEST_F(DownloadPollTriggersTest, InProcessNotificationsDriveTheSchedulerWithoutAnyBus)
{
    struct Case {
        QString name;
        bool timerBefore;
        int pollsAtOnce;
        bool pollsLater;
        bool timerAfter;
    };
    const Case cases[] = {
        {NotificationNames::loginComplete, false, 1, false, false},
        {NotificationNames::autoPollNow, false, 0, true, true},
        {NotificationNames::logoff, true, 0, false, false},
    };
    const QDBusConnection noBus(QStringLiteral("tarn-test-no-bus"));
    ASSERT_FALSE(noBus.isConnected());
    for (const Case& c : cases) {
        Agent agent(*this, noBus, noBus);
        if (c.timerBefore)
            agent.scheduler.startAutoPollTimer();
        ASSERT_EQ(agent.scheduler.isTimerRunning(), c.timerBefore);

        notifications.postNotification(c.name);
        EXPECT_EQ(agent.polls, c.pollsAtOnce) << c.name.toStdString();
        if (c.pollsLater) {
            EXPECT_TRUE(agent.pollsWithin(patienceMilliseconds)) << c.name.toStdString();
        }
        EXPECT_EQ(agent.scheduler.isTimerRunning(), c.timerAfter) << c.name.toStdString();
    }
}

const QString logindName = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString ourSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");
const QString otherSessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");

// Answers logind's GetSessionByPID for this test process only.
class FakeLogindManager : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QStringLiteral("org.freedesktop.login1.Manager")
            || message.member() != QStringLiteral("GetSessionByPID"))
            return false;
        const QVariantList arguments = message.arguments();
        if (message.signature() == QStringLiteral("u")
            && arguments.constFirst().toLongLong() == QCoreApplication::applicationPid())
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(ourSessionPath))));
        else
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                                                     QStringLiteral("no session for that process")));
        return true;
    }

    QString introspect(const QString&) const override { return QString(); }
};

// A private bus stands in for both the session and the system bus. The agent,
// logind and the desktop (screen savers, and a process posing as logind)
// each have a connection of their own.
class DownloadPollTriggersOnBusTest : public PrivateSessionBusSuite<DownloadPollTriggersTest> {
protected:
    void SetUp() override
    {
        if (!bus->isInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_FALSE(bus->address().isEmpty()) << "the private bus did not start";
        for (const QString& name : connectionNames)
            connections.push_back(QDBusConnection::connectToBus(bus->address(), name));
        for (const QDBusConnection& connection : connections)
            ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
        ASSERT_TRUE(logind().registerService(logindName));
        ASSERT_TRUE(logind().registerVirtualObject(logindPath, &logindManager));
    }

    void TearDown() override
    {
        connections.clear();
        for (const QString& name : connectionNames)
            QDBusConnection::disconnectFromBus(name);
    }

    QDBusConnection& agentBus() { return connections[0]; }
    QDBusConnection& logind() { return connections[1]; }
    QDBusConnection& desktop() { return connections[2]; }

    std::unique_ptr<Agent> startAgent() { return std::make_unique<Agent>(*this, agentBus(), agentBus()); }

    static void sendSignal(QDBusConnection& from, const QString& path, const QString& interface, const QString& name,
                           const QVariantList& arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal.setArguments(arguments);
        ASSERT_TRUE(from.send(signal));
    }

    static void sendPrepareForSleep(QDBusConnection& from, bool start)
    {
        sendSignal(from, logindPath, QStringLiteral("org.freedesktop.login1.Manager"),
                   QStringLiteral("PrepareForSleep"), {start});
    }

    void sendSessionActive(const QString& sessionPath, bool active)
    {
        sendSignal(logind(), sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                   QStringLiteral("PropertiesChanged"),
                   {QStringLiteral("org.freedesktop.login1.Session"), QVariantMap{{QStringLiteral("Active"), active}},
                    QStringList()});
    }

    // Returns once everything `sender` has sent so far has reached the
    // agent's handlers: the bus passes on each connection's messages in
    // order, a round trip from the sender shows the bus has routed them, one
    // from the agent's connection that they have arrived there, and the
    // events then hand them to the handlers.
    void settle(QDBusConnection& sender)
    {
        for (QDBusConnection* connection : {&sender, &agentBus()}) {
            const QDBusMessage reply
                = connection->call(QDBusMessage::createMethodCall(
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
                                   QDBus::Block, patienceMilliseconds);
            ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        }
        QCoreApplication::processEvents();
    }

    const QStringList connectionNames{QStringLiteral("tarn-test-agent"), QStringLiteral("tarn-test-logind"),
                                      QStringLiteral("tarn-test-desktop")};
    std::vector<QDBusConnection> connections;
    FakeLogindManager logindManager;
};

TEST_F(DownloadPollTriggersOnBusTest, OnlyTheScreenSaverStoppingAsksForAPoll)
{
    struct Case {
        QString interface;
        QString path;
        QVariant active;
        bool polls;
    };
    const Case cases[] = {
        {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"), false, true},
        {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"), false, true},
        {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/ScreenSaver"), true, false},
        {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/ScreenSaver"), QStringLiteral("false"), false},
        {QStringLiteral("org.example.ScreenSaver"), QStringLiteral("/ScreenSaver"), false, false},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Agent> agent = startAgent();
        settle(agentBus());
        const std::string label = c.interface.toStdString() + " " + c.active.toString().toStdString();

        sendSignal(desktop(), c.path, c.interface, QStringLiteral("ActiveChanged"), {c.active});
        if (c.polls) {
            EXPECT_TRUE(agent->pollsWithin(patienceMilliseconds)) << label;
        } else {
            settle(desktop());
            // A poll asked for would already have started the timer.
            EXPECT_FALSE(agent->scheduler.isTimerRunning()) << label;
            EXPECT_EQ(agent->polls, 0) << label;
        }
    }
}

TEST_F(DownloadPollTriggersOnBusTest, SleepStopsTheTimerAndWakingPollsOnlyWhenLogindSaysSo)
{
    const std::unique_ptr<Agent> agent = startAgent();
    settle(agentBus());
    agent->scheduler.startAutoPollTimer();

    sendPrepareForSleep(desktop(), true);
    settle(desktop());
    EXPECT_TRUE(agent->scheduler.isTimerRunning()) << "a sleep announced by another process is ignored";

    sendPrepareForSleep(logind(), true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !agent->scheduler.isTimerRunning(); }, patienceMilliseconds));

    sendPrepareForSleep(desktop(), false);
    settle(desktop());
    EXPECT_FALSE(agent->scheduler.isTimerRunning()) << "a wake announced by another process is ignored";

    sendPrepareForSleep(logind(), false);
    EXPECT_TRUE(agent->pollsWithin(patienceMilliseconds));
    EXPECT_TRUE(agent->scheduler.isTimerRunning());
}

TEST_F(DownloadPollTriggersOnBusTest, TimerPollsPauseWhileThisLoginSessionIsNotInFront)
{
    const std::unique_ptr<Agent> agent = startAgent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent->triggers.isFollowingSession(); }, patienceMilliseconds));
    settle(agentBus());

    sendSessionActive(otherSessionPath, false);
    settle(logind());
    agent->scheduler.autoPoll();
    EXPECT_EQ(agent->polls, 1) << "another session going to the background changes nothing";

    sendSessionActive(ourSessionPath, false);
    settle(logind());
    agent->scheduler.autoPoll();
    EXPECT_EQ(agent->polls, 1);

    sendSessionActive(ourSessionPath, true);
    settle(logind());
    agent->scheduler.autoPoll();
    EXPECT_EQ(agent->polls, 2);
}

} // namespace
