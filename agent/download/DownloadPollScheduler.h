#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>

class Defaults;

// When the agent asks the service for the next waiting asset: on a repeating
// timer of "pollingInterval" minutes while "newTrackNotification" is on, at
// once after a login, and shortly after the machine or the user comes back,
// but not again within a minute of the last poll. The downloads window owns
// one and feeds it the events; the engine's poll is the callback.
class DownloadPollScheduler : public QObject {
    Q_OBJECT

public:
    struct Session {
        bool exists = false;
        bool canDownload = false;
    };

    // `poll` is the engine's downloadAssetXML: with NO; `session` answers
    // whether a session exists and may download, at the moment of asking.
    DownloadPollScheduler(const Defaults& defaults, std::function<Session()> session, std::function<void()> poll,
                          QObject* parent = nullptr);

    // Restarts the repeating timer when "newTrackNotification" is on and a
    // session exists; otherwise leaves a running timer as it is.
    void startAutoPollTimer();
    void invalidateAutoPollTimer();
    bool isTimerRunning() const { return timer.isActive(); }
    std::chrono::milliseconds timerInterval() const { return timer.intervalAsDuration(); }
    // When the timer polls next, by the scheduler's clock; null when it does
    // not run.
    QDateTime nextTimerPoll() const;

    // Polls now, when a session that may download exists and the user is
    // active.
    void autoPoll();
    // Polls one second from now unless a poll was made within the last
    // minute, and makes sure the timer runs. Triggers that come while such a
    // poll is pending join it.
    void autoPollNow();

    void setUserIsActive(bool active) { userIsActive = active; }
    // The clock the one-minute rule reads; tests move it.
    void setClock(std::function<QDateTime()> clock) { now = std::move(clock); }

    static constexpr int autoPollNowDelayMilliseconds = 1000;
    static constexpr qint64 minimumSecondsBetweenPolls = 60;

private:
    const Defaults& defaults;
    std::function<Session()> session;
    std::function<void()> poll;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    QTimer timer;
    QTimer pendingPoll;
    QDateTime autopollTimestamp;
    bool userIsActive = true;
};
