#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A desktop notification server of the test's own: owns the name
// "org.freedesktop.Notifications" on the bus at `busAddress`, keeps every
// Notify call and can report an action chosen as a real server does. It
// connects under a connection of its own, so it is another peer than the
// program under test.
class RecordingNotificationServer : public QDBusVirtualObject {
public:
    struct Call {
        QString applicationName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0;
    };

    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");

    explicit RecordingNotificationServer(const QString& busAddress)
        : m_bus(QDBusConnection::connectToBus(busAddress, QStringLiteral("notification-server")))
    {
        m_registered = m_bus.isConnected() && m_bus.registerVirtualObject(path, this, QDBusConnection::SingleNode)
            && m_bus.registerService(interface);
    }

    ~RecordingNotificationServer() override
    {
        m_bus.unregisterService(interface);
        m_bus.unregisterObject(path);
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
    }

    bool isRegistered() const { return m_registered; }

    // The user chose `actionKey` on the notification `id`.
    void invokeAction(uint id, const QString& actionKey)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("ActionInvoked"));
        signal << id << actionKey;
        m_bus.send(signal);
    }

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.Notifications\">"
                              "<method name=\"Notify\">"
                              "<arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"u\"/>"
                              "<arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
                              "<arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"as\"/>"
                              "<arg direction=\"in\" type=\"a{sv}\"/><arg direction=\"in\" type=\"i\"/>"
                              "<arg direction=\"out\" type=\"u\"/></method>"
                              "<signal name=\"ActionInvoked\"><arg type=\"u\"/><arg type=\"s\"/></signal>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != interface || message.member() != QStringLiteral("Notify"))
            return false;
        const QVariantList arguments = message.arguments();
        if (arguments.size() != 8 || message.signature() != QStringLiteral("susssasa{sv}i")) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("bad Notify call")));
            return true;
        }
        Call call;
        call.applicationName = arguments.at(0).toString();
        call.summary = arguments.at(3).toString();
        call.body = arguments.at(4).toString();
        call.actions = arguments.at(5).toStringList();
        call.hints = qdbus_cast<QVariantMap>(arguments.at(6));
        call.id = ++m_lastId;
        calls.append(call);
        connection.send(message.createReply(QVariant::fromValue(call.id)));
        return true;
    }

    QList<Call> calls;

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    uint m_lastId = 0;
};
