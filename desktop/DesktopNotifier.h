#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// Desktop notifications through the freedesktop notification server
// ("org.freedesktop.Notifications" on the session bus). Every call is
// asynchronous: notify returns at once, and when no server runs (or no bus
// is there) the failure is logged and reported by `failed`, never waited
// for. The actions the server reports back reach the handler given with the
// notification, then `actionInvoked`. Lives on, and is called from, the main
// thread.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString applicationName = QStringLiteral("Tarn App");

    struct Action {
        // What the server reports back when the user chooses it.
        QString key;
        // What the user sees.
        QString label;
    };
    using ActionHandler = std::function<void(const QString& actionKey)>;

    explicit DesktopNotifier(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // The program the server names as the sender; applicationName unless
    // set.
    void setApplicationName(const QString& name) { m_applicationName = name; }

    // Asks the server to show a notification; `onAction` is called with the
    // key of the action the user chooses, at most once.
    void notify(const QString& summary, const QString& body, const QList<Action>& actions = {},
                const QVariantMap& hints = {}, ActionHandler onAction = {});

signals:
    // The server showed a notification under `id`.
    void notified(uint id);
    // The server could not be asked, or refused; `message` says why.
    void failed(const QString& message);
    // The user chose `actionKey` on the notification `id` of ours.
    void actionInvoked(uint id, const QString& actionKey);
    // The notification `id` of ours went away.
    void closed(uint id, uint reason);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    QString m_applicationName = applicationName;
    // The handlers of the notifications of ours still shown.
    QHash<uint, ActionHandler> m_shown;
};
