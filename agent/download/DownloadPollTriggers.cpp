#include "download/DownloadPollTriggers.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "download/DownloadPollScheduler.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <optional>

#include <unistd.h>

namespace {

const QString screenSaverInterfaces[] = {
    QStringLiteral("org.freedesktop.ScreenSaver"),
    QStringLiteral("org.gnome.ScreenSaver"),
};
const QString screenSaverSignal = QStringLiteral("ActiveChanged");

const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString logindSession = QStringLiteral("org.freedesktop.login1.Session");
const QString sleepSignal = QStringLiteral("PrepareForSleep");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString propertiesChangedSignal = QStringLiteral("PropertiesChanged");

// logind answers at once when it runs at all; the call is asynchronous, so
// this only bounds how long a lost answer is waited for.
constexpr int sessionLookupTimeoutMilliseconds = 10000;

// The single truth value of a signal that carries exactly one, as
// ActiveChanged and PrepareForSleep do.
std::optional<bool> onlyBoolean(const QDBusMessage& message)
{
    // The signature is compared before the value is read because QVariant::toBool also converts
    // other types: an integer 1 would pass as true. Callers treat an empty result as no event.
    if (message.signature() != QStringLiteral("b") || message.arguments().size() != 1)
        return std::nullopt;
    return message.arguments().constFirst().toBool();
}

} // namespace

DownloadPollTriggers::DownloadPollTriggers(DownloadPollScheduler& scheduler, const QDBusConnection& sessionBus,
                                           const QDBusConnection& systemBus, NotificationCenter& notifications,
                                           QObject* parent)
    : QObject(parent)
    , scheduler(scheduler)
    , notifications(notifications)
    , systemBus(systemBus)
{
    // The handlers write this->scheduler because the plain name is the constructor's parameter
    // here, which the lambda does not capture. They hold a bare pointer to this object, hence the
    // removeObserver call in the destructor.
    notifications.addObserver(this, NotificationNames::loginComplete, nullptr,
                              [this](const Notification&) { this->scheduler.autoPoll(); });
    notifications.addObserver(this, NotificationNames::autoPollNow, nullptr,
                              [this](const Notification&) { this->scheduler.autoPollNow(); });
    notifications.addObserver(this, NotificationNames::logoff, nullptr,
                              [this](const Notification&) { this->scheduler.invalidateAutoPollTimer(); });

    if (sessionBus.isConnected()) {
        // A desktop that emits both signals causes two calls for one event; the scheduler lets the
        // second join the poll already pending.
        for (const QString& interface : screenSaverInterfaces)
            subscribe({sessionBus, QString(), QString(), interface, screenSaverSignal,
                       SLOT(screenSaverActiveChanged(QDBusMessage))});
    } else {
        tarnLogLine(QStringLiteral("No session bus: the screen saver will not trigger download checks"));
    }

    if (systemBus.isConnected()) {
        subscribe(
            {systemBus, logindService, logindPath, logindManager, sleepSignal, SLOT(prepareForSleep(QDBusMessage))});
        // Works on the systemBus member, not the parameter of the same name, so it relies on the
        // initializer list having run.
        findSession();
    } else {
        tarnLogLine(QStringLiteral("No system bus: sleep, wake and user switching will not affect download checks"));
    }
}

DownloadPollTriggers::~DownloadPollTriggers()
{
    // Observers go first, so no notification can reach the object while its bus connections are
    // being undone.
    notifications.removeObserver(this);
    for (Subscription& subscription : subscriptions)
        subscription.bus.disconnect(subscription.service, subscription.path, subscription.interface, subscription.name,
                                    this, subscription.slot);
}

bool DownloadPollTriggers::subscribe(const Subscription& subscription)
{
    // connect is not a const method, so it needs a copy; copies of a QDBusConnection refer to the
    // same connection.
    QDBusConnection bus = subscription.bus;
    if (!bus.connect(subscription.service, subscription.path, subscription.interface, subscription.name, this,
                     subscription.slot)) {
        tarnLog("Cannot listen for %s.%s: %s", qUtf8Printable(subscription.interface),
                qUtf8Printable(subscription.name), qUtf8Printable(bus.lastError().message()));
        return false;
    }
    // Recorded only after success. A refused subscription is logged, and the others keep working
    // without it.
    subscriptions.push_back(subscription);
    return true;
}

// Session signals come only from the session's own object, never from
// logind's "self" or "auto" stand-ins, so the real path is asked for first.
void DownloadPollTriggers::findSession()
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(logindService, logindPath, logindManager, QStringLiteral("GetSessionByPID"));
    // The method takes an unsigned 32-bit argument, and D-Bus matches calls by exact type, so the
    // signed pid has to be converted.
    call << quint32(::getpid());
    // As a child of this object the watcher dies with it, so a late answer cannot call into a
    // destroyed object.
    auto* watcher = new QDBusPendingCallWatcher(systemBus.asyncCall(call, sessionLookupTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        // The watcher is the sender of the running signal, so it may only be deleted once control
        // is back in the event loop.
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isError()) {
            tarnLog("Cannot find this login session, user switching will not affect download checks: %s",
                    qUtf8Printable(reply.error().message()));
            return;
        }
        followSession(reply.value().path());
    });
}

void DownloadPollTriggers::followSession(const QString& path)
{
    // The path is kept only when the subscription succeeded, because isFollowingSession reads a
    // non-empty path as proof that switches are followed.
    if (subscribe({systemBus, logindService, path, propertiesInterface, propertiesChangedSignal,
                   SLOT(sessionPropertiesChanged(QDBusMessage))}))
        sessionPath = path;
}

void DownloadPollTriggers::screenSaverActiveChanged(const QDBusMessage& message)
{
    const std::optional<bool> active = onlyBoolean(message);
    // Only the end of the screen saver counts. Its start changes nothing, so the repeating timer
    // goes on.
    if (active && !*active)
        scheduler.autoPollNow();
}

void DownloadPollTriggers::prepareForSleep(const QDBusMessage& message)
{
    const std::optional<bool> goingToSleep = onlyBoolean(message);
    if (!goingToSleep)
        return;
    // Going to sleep also drops a poll that is still pending. On waking, autoPollNow finds the
    // timer stopped and starts it again.
    if (*goingToSleep)
        scheduler.invalidateAutoPollTimer();
    else
        scheduler.autoPollNow();
}

void DownloadPollTriggers::sessionPropertiesChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // The three arguments are the interface name, the changed values and the names of invalidated
    // properties. The subscription covers the whole session object, so changes of its other
    // interfaces are dropped here. The signature check also guarantees that the cast below gets a
    // map.
    if (message.signature() != QStringLiteral("sa{sv}as") || arguments.size() != 3
        || arguments[0].toString() != logindSession)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments[1]);
    const QVariant active = changed.value(QStringLiteral("Active"));
    // A change that does not mention Active yields an invalid variant, which is not a Bool, so the
    // last known state stays. Until a first change arrives, the scheduler's initial value of true
    // holds.
    if (active.metaType().id() == QMetaType::Bool)
        scheduler.setUserIsActive(active.toBool());
}
