#include "download/DownloadPollScheduler.h"

#include <algorithm>
#include <limits>

#include "core/Defaults.h"
#include "core/SettingsKeys.h"

#include <chrono>

DownloadPollScheduler::DownloadPollScheduler(const Defaults& defaults, std::function<Session()> session,
                                             std::function<void()> poll, QObject* parent)
    : QObject(parent)
    , defaults(defaults)
    , session(std::move(session))
    , poll(std::move(poll))
{
    connect(&timer, &QTimer::timeout, this, &DownloadPollScheduler::autoPoll);
    pendingPoll.setSingleShot(true);
    pendingPoll.setInterval(autoPollNowDelayMilliseconds);
    connect(&pendingPoll, &QTimer::timeout, this, &DownloadPollScheduler::autoPoll);
}

void DownloadPollScheduler::startAutoPollTimer()
{
    if (!defaults.boolForKey(SettingsKeys::newTrackNotification) || !session().exists)
        return;
    // A zero or negative interval would fire without pause; a minute is the
    // shortest the preferences offer. The timer counts milliseconds in an int:
    // a longer interval would overflow it, so it is cut to the longest the
    // timer takes (about 24 days).
    constexpr qint64 longestMinutes = std::numeric_limits<int>::max() / 60000;
    const qint64 minutes = std::clamp<qint64>(defaults.integerForKey(SettingsKeys::pollingInterval), 1, longestMinutes);
    timer.stop();
    timer.start(std::chrono::minutes(minutes));
}

QDateTime DownloadPollScheduler::nextTimerPoll() const
{
    if (!timer.isActive())
        return QDateTime();
    return now().addMSecs(qMax(0, timer.remainingTime()));
}

void DownloadPollScheduler::invalidateAutoPollTimer()
{
    timer.stop();
    pendingPoll.stop();
}

void DownloadPollScheduler::autoPoll()
{
    const Session current = session();
    if (!current.exists || !current.canDownload || !userIsActive)
        return;
    autopollTimestamp = now();
    poll();
}

void DownloadPollScheduler::autoPollNow()
{
    const bool polledRecently
        = autopollTimestamp.isValid() && autopollTimestamp > now().addSecs(-minimumSecondsBetweenPolls);
    // A trigger while a poll is already pending joins it: waking from sleep
    // and the screen saver stopping arrive together, and each would
    // otherwise ask the service once.
    if (!polledRecently && !pendingPoll.isActive())
        pendingPoll.start();
    if (!timer.isActive())
        startAutoPollTimer();
}
