#include "core/DistributedNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include "support/PrivateSessionBus.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

const QString loginRequest = QStringLiteral("kTARNLoginRequestNotification");
const QString loginCredentials = QStringLiteral("kTARNLoginCredentialsNotification");
const QString appIsQuitting = QStringLiteral("kTARNAppIsQuittingNotification");
const QString bringAllToFront = QStringLiteral("kTARNBringAllToFronNotification");
const QString helpPageRequest = QStringLiteral("kTARNHelpPageRequestNotification");

// The upper limit of a wait, not a fixed delay: a wait ends as soon as its condition holds.
constexpr int patienceMilliseconds = 10000;

// Every test talks over a private bus of its own suite, never the user's.
class DistributedNotificationCenterTest : public PrivateSessionBusSuite<> {
protected:
    void SetUp() override
    {
        // A machine without the daemon skips the test, but a daemon that is installed and gives no
        // address is a failure.
        if (!bus->isInstalled())
            GTEST_SKIP() << "dbus-daemon is not installed";
        address = bus->address();
        ASSERT_FALSE(address.isEmpty()) << "the private bus did not start";
        connection.emplace(QDBusConnection::connectToBus(address, connectionName));
        ASSERT_TRUE(connection->isConnected()) << connection->lastError().message().toStdString();
    }

    void TearDown() override
    {
        // Lets go of the handle before the connection is closed by its name.
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }

    // Also handed to the helper program, which has to join the same bus.
    static inline QString address;
    // Takes in the name of the running test, so that one test does not pick up the connection of
    // another.
    const QString connectionName = QStringLiteral("tarn-test-")
        + QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name());
    std::optional<QDBusConnection> connection;
};

TEST_F(DistributedNotificationCenterTest, APostReachesAnObserverInThisProcessWithNestedUserInfoIntact)
{
    DistributedNotificationCenter center(*connection);
    ASSERT_TRUE(center.isListening());
    QObject uploader;
    QString receivedName;
    // Empty until the observer runs, which tells "not called yet" apart from a call with empty
    // user info.
    std::optional<QVariantMap> received;
    center.addObserver(&uploader, loginCredentials, [&](const QString& name, const QVariantMap& userInfo) {
        receivedName = name;
        received = userInfo;
    });
    // Covers values that a careless encoding would change: 1 << 40 does not fit in 32 bits, the
    // empty list and the empty map must stay different, and the bytes begin with a zero. That zero
    // is why their length of 3 is given.
    const QVariantMap session{
        {"sessionId", "0f8b6c1e-3a2d-4b8e-9c7f-5d1e2a3b4c5d"},
        {"canUpload", true},
        {"canDownload", false},
        {"socketPort", 4000},
        {"asperaMaxRate", qulonglong(10000)},
        {"quota", qint64(1) << 40},
        {"rate", 2.5},
        {"organizations", QVariantList{QVariantMap{{"id", 7}, {"name", "Fenwhist Records"}}, "Other"}},
        {"genres", QStringList{"Rock", "Pop"}},
        {"token", QByteArray("\0\x01\xff", 3)},
        {"noGenres", QVariantList{}},
        {"noContact", QVariantMap{}},
    };

    ASSERT_TRUE(center.postNotificationName(loginCredentials, session, true));
    // Runs the event loop while waiting; without it the signal would not be handed to the
    // observer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.has_value(); }, patienceMilliseconds));
    EXPECT_EQ(receivedName, loginCredentials);
    EXPECT_EQ(*received, session);
}

TEST_F(DistributedNotificationCenterTest, APostFromAnotherProcessReachesThisOne)
{
    DistributedNotificationCenter center(*connection);
    QObject uploader;
    std::optional<QVariantMap> received;
    center.addObserver(&uploader, appIsQuitting,
                       [&](const QString&, const QVariantMap& userInfo) { received = userInfo; });
    const QByteArray userInfo = R"({"reason":"logoff","nested":{"list":[1,"two",true,2.5],"empty":{}}})";

    // The poster quits right after posting; the signal must have left it by then.
    QProcess poster;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Overrides the inherited address, so the helper posts on the private bus and not on the
    // session bus of whoever runs the test.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    poster.setProcessEnvironment(environment);
    poster.start(QStringLiteral(TARN_NOTIFY_POST), {appIsQuitting, QString::fromUtf8(userInfo)});
    ASSERT_TRUE(poster.waitForFinished(patienceMilliseconds));
    ASSERT_EQ(poster.exitCode(), 0) << poster.readAllStandardError().toStdString();

    ASSERT_TRUE(QTest::qWaitFor([&] { return received.has_value(); }, patienceMilliseconds));
    EXPECT_EQ(*received, QJsonDocument::fromJson(userInfo).toVariant().toMap());
}

// Makes it possible to test that something did not happen, without a fixed sleep. It observes one
// name of its own and counts its arrivals as markers. Tests create it after the center, so it is
// destroyed first and its reference stays valid.
class BusObserver {
public:
    explicit BusObserver(DistributedNotificationCenter& center)
        : m_center(center)
    {
        center.addObserver(&m_owner, helpPageRequest, [this](const QString&, const QVariantMap&) { ++m_markers; });
    }

    // Signals arrive in the order they were sent, so once a marker posted
    // after `names` is in, every observer of theirs has been called.
    bool postThenSettle(const QStringList& names)
    {
        for (const QString& name : names)
            m_center.postNotificationName(name);
        // Worked out before the marker is posted: the first call waits for a count of 1, the
        // second for 2. Each call consumes its own marker, so one from an earlier call cannot end
        // the wait.
        const int expected = m_markers + 1;
        m_center.postNotificationName(helpPageRequest);
        return QTest::qWaitFor([&] { return m_markers == expected; }, patienceMilliseconds);
    }

private:
    DistributedNotificationCenter& m_center;
    QObject m_owner;
    int m_markers = 0;
};

TEST_F(DistributedNotificationCenterTest, OnlyTheObserversOfThePostedNameAreCalledUntilRemoved)
{
    DistributedNotificationCenter center(*connection);
    BusObserver settle(center);
    QStringList calls;
    QObject appController;
    // Held by pointer so that the test can destroy it halfway through.
    auto uploaderWindow = std::make_unique<QObject>();
    const NotificationCenter::Token requestToken = center.addObserver(
        &appController, loginRequest, [&](const QString& name, const QVariantMap&) { calls << name; });
    center.addObserver(&appController, appIsQuitting, [&](const QString& name, const QVariantMap&) { calls << name; });
    center.addObserver(uploaderWindow.get(), bringAllToFront,
                       [&](const QString& name, const QVariantMap&) { calls << name; });

    ASSERT_TRUE(settle.postThenSettle({loginRequest}));
    EXPECT_EQ(calls, QStringList{loginRequest});

    // Two ways to stop observing: by the token from addObserver, and by destroying the object the
    // observer was registered for.
    center.removeObserver(requestToken);
    uploaderWindow.reset();
    ASSERT_TRUE(settle.postThenSettle({loginRequest, bringAllToFront, appIsQuitting}));
    // The second round posts three names but adds one entry, since the observers of the other two
    // are gone. The first entry is from the round before.
    EXPECT_EQ(calls, (QStringList{loginRequest, appIsQuitting}));
}

TEST_F(DistributedNotificationCenterTest, IgnoresSignalsOfAnotherShape)
{
    DistributedNotificationCenter center(*connection);
    BusObserver settle(center);
    QStringList calls;
    QObject agent;
    // Registered without a name, this observer is called for every name, so a malformed signal
    // that got through would show up in calls.
    center.addObserver(&agent, QString(), [&](const QString& name, const QVariantMap&) { calls << name; });
    // A valid signal carries a text that is not empty and a map, and nothing more. The last two
    // have that shape but hold an object path, directly or inside a list, which is refused at both
    // depths.
    const QVariantList malformed[] = {
        {},
        {loginRequest},
        {loginRequest, QStringList{"a"}},
        {loginRequest, QVariantMap{}, "extra"},
        {42, QVariantMap{}},
        {"", QVariantMap{}},
        {loginRequest, QVariantMap{{"path", QVariant::fromValue(QDBusObjectPath("/com/fenwhist"))}}},
        {loginRequest, QVariantMap{{"nested", QVariantList{QVariant::fromValue(QDBusObjectPath("/com"))}}}},
    };
    for (const QVariantList& arguments : malformed) {
        QDBusMessage signal
            = QDBusMessage::createSignal("/com/fenwhist/Tarn", "com.fenwhist.Tarn.Notifications", "Notification");
        signal.setArguments(arguments);
        // Sent on the connection directly, because the center's own posting takes a name and a map
        // and could not produce these shapes.
        ASSERT_TRUE(connection->send(signal));
    }

    ASSERT_TRUE(settle.postThenSettle({}));
    // The marker alone arrived. It was sent last, so the malformed signals had been handled by
    // then.
    EXPECT_EQ(calls, QStringList{helpPageRequest});
}

TEST(DistributedNotificationCenterWithoutBus, ReportsThatAPostCannotReachTheBus)
{
    const QString name = QStringLiteral("tarn-test-no-bus");
    testing::internal::CaptureStderr();
    {
        // The inner scope destroys the center before its connection is closed by name below.
        DistributedNotificationCenter center(
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tarn-bus"), name));
        EXPECT_FALSE(center.isListening());
        // The caller gets false and the log names the notification, so a lost post can be noticed
        // both ways.
        EXPECT_FALSE(center.postNotificationName(loginRequest, QVariantMap(), true));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    QDBusConnection::disconnectFromBus(name);
    EXPECT_NE(log.find("Could not post the notification kTARNLoginRequestNotification"), std::string::npos) << log;
}

} // namespace
