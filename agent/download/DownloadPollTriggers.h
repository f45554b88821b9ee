#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <vector>

class DownloadPollScheduler;
class NotificationCenter;
class QDBusMessage;

// Feeds a poll scheduler the events that make the agent look for downloads,
// or stop looking, for as long as it lives:
//
// - inside the agent: a completed login polls at once, "auto poll now" asks
//   for a poll soon, a logoff stops the timer;
// - on the session bus: the screen saver stopping (ActiveChanged(false) of
//   org.freedesktop.ScreenSaver or org.gnome.ScreenSaver, from any sender and
//   path, since desktops differ in both) asks for a poll soon;
// - on the system bus, from systemd-logind only: waking from sleep asks for a
//   poll soon, going to sleep stops the timer, and this process's login
//   session becoming inactive (another user in front) or active again turns
//   timer-driven polls off and on.
//
// logind's signals are matched on the sender "org.freedesktop.login1": the
// bus hands them over only when that name's current owner sent them, so
// another process of the user cannot pose as logind. Signals of another
// shape than logind and the screen savers use are ignored.
//
// A bus that is not connected is noted in the log once and its triggers never
// fire. Nothing here waits on a bus peer: this process's login session is
// looked up with an asynchronous call, and its switches are followed once the
// answer is in.
class DownloadPollTriggers : public QObject {
    Q_OBJECT

public:
    // The agent passes QDBusConnection::sessionBus() and systemBus();
    // `notifications` is the agent's in-process centre.
    DownloadPollTriggers(DownloadPollScheduler& scheduler, const QDBusConnection& sessionBus,
                         const QDBusConnection& systemBus, NotificationCenter& notifications,
                         QObject* parent = nullptr);
    ~DownloadPollTriggers() override;

    // Whether logind named this process's login session and its switches are
    // being followed.
    bool isFollowingSession() const { return !sessionPath.isEmpty(); }

private slots:
    void screenSaverActiveChanged(const QDBusMessage& message);
    void prepareForSleep(const QDBusMessage& message);
    void sessionPropertiesChanged(const QDBusMessage& message);

private:
    struct Subscription {
        QDBusConnection bus;
        QString service;
        QString path;
        QString interface;
        QString name;
        const char* slot;
    };

    bool subscribe(const Subscription& subscription);
    void findSession();
    void followSession(const QString& path);

    DownloadPollScheduler& scheduler;
    NotificationCenter& notifications;
    QDBusConnection systemBus;
    std::vector<Subscription> subscriptions;
    QString sessionPath;
};
