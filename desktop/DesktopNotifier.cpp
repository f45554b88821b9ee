#include "desktop/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    // Any sender: the server's signals come from its unique name, whichever
    // process owns the well-known one.
    m_bus.connect(QString(), objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(QString(), objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

void DesktopNotifier::notify(const QString& summary, const QString& body, const QList<Action>& actions,
                             const QVariantMap& hints, ActionHandler onAction)
{
    QStringList actionList;
    for (const Action& action : actions)
        actionList << action.key << action.label;
    QDBusMessage call
        = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Notify"));
    call << m_applicationName << uint(0) << QString() << summary << body << actionList << hints << int(-1);
    const QDBusPendingCall pending = m_bus.asyncCall(call);
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    auto answered = [this, summary, handler = std::move(onAction)](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            const QString message = reply.error().message().isEmpty() ? reply.error().name() : reply.error().message();
            qWarning().noquote() << "Desktop notification" << summary << "not shown:" << message;
            emit failed(message);
            return;
        }
        const uint id = reply.value();
        m_shown.insert(id, handler);
        emit notified(id);
    };
    // A call that could not even be sent (no bus) is finished already and
    // its watcher never signals; it is answered on the next turn of the loop
    // all the same, so that the caller sees no difference.
    if (watcher->isFinished())
        QMetaObject::invokeMethod(
            this, [watcher, answered = std::move(answered)]() mutable { answered(watcher); }, Qt::QueuedConnection);
    else
        connect(watcher, &QDBusPendingCallWatcher::finished, this, std::move(answered));
}

void DesktopNotifier::onActionInvoked(uint id, const QString& actionKey)
{
    const auto shown = m_shown.constFind(id);
    if (shown == m_shown.constEnd())
        return;
    const ActionHandler handler = shown.value();
    // One choice per notification: a server that reports a second is not
    // obeyed twice.
    m_shown.remove(id);
    if (handler)
        handler(actionKey);
    emit actionInvoked(id, actionKey);
}

void DesktopNotifier::onNotificationClosed(uint id, uint reason)
{
    if (m_shown.remove(id) == 0)
        return;
    emit closed(id, reason);
}
