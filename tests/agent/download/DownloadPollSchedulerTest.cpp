#include "download/DownloadPollScheduler.h"

#include "core/Defaults.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class DownloadPollSchedulerTest : public testing::Test {
protected:
    DownloadPollSchedulerTest()
        : defaults(QStringLiteral("com.fenwhist.tarnapp"), folder.path())
        , scheduler(
              defaults, [this] { return session; }, [this] { ++polls; })
    {
        defaults.registerDefaults(
            {{QStringLiteral("newTrackNotification"), true}, {QStringLiteral("pollingInterval"), 5}});
        scheduler.setClock([this] { return clock; });
    }

    // Long enough for the delayed poll of autoPollNow to have fired, with room
    // for a busy machine.
    void passTheDelay() { QTest::qWait(2 * DownloadPollScheduler::autoPollNowDelayMilliseconds); }

    QTemporaryDir folder;
    Defaults defaults;
    DownloadPollScheduler::Session session{true, true};
    int polls = 0;
    QDateTime clock = QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
    DownloadPollScheduler scheduler;
};

} // namespace

TEST_F(DownloadPollSchedulerTest, PollsOnlyWithASessionThatMayDownloadAndAnActiveUser)
{
    struct Case {
        bool exists, canDownload, active;
        int polls;
    };
    const Case cases[] = {
        {true, true, true, 1},
        {false, true, true, 0},
        {true, false, true, 0},
        {true, true, false, 0},
    };
    for (const Case& c : cases) {
        polls = 0;
        session = {c.exists, c.canDownload};
        scheduler.setUserIsActive(c.active);
        scheduler.autoPoll();
        EXPECT_EQ(polls, c.polls) << c.exists << c.canDownload << c.active;
    }
}

TEST_F(DownloadPollSchedulerTest, TwoTriggersWithinASecondGiveOnePoll)
{
    scheduler.autoPollNow();
    EXPECT_EQ(polls, 0) << "the poll waits a second";
    QTest::qWait(200);
    scheduler.autoPollNow();
    passTheDelay();
    EXPECT_EQ(polls, 1);
    EXPECT_TRUE(scheduler.isTimerRunning());
}

TEST_F(DownloadPollSchedulerTest, NoSecondPollWithinAMinuteOfTheLast)
{
    scheduler.autoPoll();
    ASSERT_EQ(polls, 1);

    clock = clock.addSecs(59);
    scheduler.autoPollNow();
    passTheDelay();
    EXPECT_EQ(polls, 1);

    clock = clock.addSecs(2);
    scheduler.autoPollNow();
    passTheDelay();
    EXPECT_EQ(polls, 2);
}

TEST_F(DownloadPollSchedulerTest, TheTimerRunsOnlyWhenNotificationsAreOnAndASessionExists)
{
    defaults.setBool(QStringLiteral("newTrackNotification"), false);
    scheduler.startAutoPollTimer();
    EXPECT_FALSE(scheduler.isTimerRunning());

    defaults.setBool(QStringLiteral("newTrackNotification"), true);
    session.exists = false;
    scheduler.startAutoPollTimer();
    EXPECT_FALSE(scheduler.isTimerRunning());

    session.exists = true;
    scheduler.startAutoPollTimer();
    EXPECT_TRUE(scheduler.isTimerRunning());

    // Turning notifications off later leaves the running timer as it is.
    defaults.setBool(QStringLiteral("newTrackNotification"), false);
    scheduler.startAutoPollTimer();
    EXPECT_TRUE(scheduler.isTimerRunning());

    scheduler.autoPollNow();
    scheduler.invalidateAutoPollTimer();
    EXPECT_FALSE(scheduler.isTimerRunning());
    passTheDelay();
    EXPECT_EQ(polls, 0) << "stopping also drops a pending poll";
}

TEST_F(DownloadPollSchedulerTest, TheIntervalIsCutToWhatTheTimerTakes)
{
    using std::chrono::minutes;
    const std::pair<const char*, std::chrono::milliseconds> cases[] = {
        {"30", minutes(30)},
        {"0", minutes(1)},
        {"-5", minutes(1)},
        {"35791", minutes(35791)},
        // Beyond about 24 days the timer's milliseconds would overflow.
        {"35792", minutes(35791)},
        {"9999999999", minutes(35791)},
    };
    for (const auto& [setting, interval] : cases) {
        defaults.setString(QStringLiteral("pollingInterval"), QString::fromLatin1(setting));
        scheduler.startAutoPollTimer();
        EXPECT_TRUE(scheduler.isTimerRunning()) << setting;
        EXPECT_EQ(scheduler.timerInterval(), interval) << setting;
    }
}
