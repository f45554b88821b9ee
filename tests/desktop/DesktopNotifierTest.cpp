#include "desktop/DesktopNotifier.h"
#include "support/PrivateSessionBus.h"
#include "support/RecordingNotificationServer.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test on a session bus of its own, the notifier on a connection of its
// own to it.
class DesktopNotifierTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_FALSE(bus.address().isEmpty());
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("notifier")));
        ASSERT_TRUE(connection->isConnected());
    }

    void TearDown() override
    {
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier"));
    }

    PrivateSessionBus bus;
    std::unique_ptr<QDBusConnection> connection;
};

TEST_F(DesktopNotifierTest, ACallReachesTheServerWithItsTextsAndActions)
{
    RecordingNotificationServer server(bus.address());
    ASSERT_TRUE(server.isRegistered());
    DesktopNotifier notifier(*connection);
    QSignalSpy notified(&notifier, &DesktopNotifier::notified);

    notifier.notify(
        QStringLiteral("Delivery filed"), QStringLiteral("Morning News.mp3"),
        {{QStringLiteral("open"), QStringLiteral("Open")}, {QStringLiteral("show"), QStringLiteral("Show in folder")}},
        {{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}});

    ASSERT_TRUE(notified.wait(10000));
    ASSERT_EQ(server.calls.size(), 1);
    const RecordingNotificationServer::Call& call = server.calls.first();
    EXPECT_EQ(call.applicationName, QStringLiteral("Tarn App"));
    EXPECT_EQ(call.summary, QStringLiteral("Delivery filed"));
    EXPECT_EQ(call.body, QStringLiteral("Morning News.mp3"));
    EXPECT_EQ(call.actions,
              QStringList({QStringLiteral("open"), QStringLiteral("Open"), QStringLiteral("show"),
                           QStringLiteral("Show in folder")}));
    EXPECT_EQ(call.hints.value(QStringLiteral("urgency")).toUInt(), 1u);
    EXPECT_EQ(notified.first().first().toUInt(), call.id);
}

TEST_F(DesktopNotifierTest, AnInvokedActionReachesItsCallerOnce)
{
    RecordingNotificationServer server(bus.address());
    ASSERT_TRUE(server.isRegistered());
    DesktopNotifier notifier(*connection);
    QSignalSpy notified(&notifier, &DesktopNotifier::notified);
    QSignalSpy invoked(&notifier, &DesktopNotifier::actionInvoked);
    QStringList chosenFirst;
    QStringList chosenSecond;

    notifier.notify(QStringLiteral("first"), QString(), {{QStringLiteral("open"), QStringLiteral("Open")}}, {},
                    [&](const QString& key) { chosenFirst << key; });
    notifier.notify(QStringLiteral("second"), QString(), {{QStringLiteral("open"), QStringLiteral("Open")}}, {},
                    [&](const QString& key) { chosenSecond << key; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return notified.size() == 2; }, 10000));
    ASSERT_EQ(server.calls.size(), 2);

    server.invokeAction(server.calls.at(1).id, QStringLiteral("open"));
    // A second report of the same choice, and one for a notification that is
    // not ours, are not obeyed.
    server.invokeAction(server.calls.at(1).id, QStringLiteral("open"));
    server.invokeAction(server.calls.at(1).id + 100, QStringLiteral("open"));
    // The signals come in the order sent: once the first notification's
    // choice is in, the others have been seen.
    server.invokeAction(server.calls.at(0).id, QStringLiteral("open"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chosenFirst.isEmpty(); }, 10000));

    EXPECT_EQ(chosenFirst, QStringList{QStringLiteral("open")});
    EXPECT_EQ(chosenSecond, QStringList{QStringLiteral("open")});
    ASSERT_EQ(invoked.size(), 2);
    EXPECT_EQ(invoked.at(0).at(0).toUInt(), server.calls.at(1).id);
    EXPECT_EQ(invoked.at(0).at(1).toString(), QStringLiteral("open"));
    EXPECT_EQ(invoked.at(1).at(0).toUInt(), server.calls.at(0).id);
}

TEST_F(DesktopNotifierTest, WithoutAServerTheFailureIsReportedAndNothingElseHappens)
{
    DesktopNotifier notifier(*connection);
    QSignalSpy failed(&notifier, &DesktopNotifier::failed);
    QSignalSpy notified(&notifier, &DesktopNotifier::notified);

    notifier.notify(QStringLiteral("Delivery filed"), QStringLiteral("Morning News.mp3"));

    ASSERT_TRUE(failed.wait(10000));
    EXPECT_FALSE(failed.first().first().toString().isEmpty());
    EXPECT_TRUE(notified.isEmpty());
}

TEST_F(DesktopNotifierTest, WithoutABusTheFailureIsReported)
{
    const QDBusConnection nowhere
        = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
    ASSERT_FALSE(nowhere.isConnected());
    {
        DesktopNotifier notifier(nowhere);
        QSignalSpy failed(&notifier, &DesktopNotifier::failed);

        notifier.notify(QStringLiteral("Delivery filed"), QString());

        ASSERT_TRUE(failed.wait(10000));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

} // namespace
