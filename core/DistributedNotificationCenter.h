#pragma once

#include "core/NotificationCenter.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QDBusMessage;

// Notifications between the applications of one user: a post is one
// broadcast signal on the D-Bus session bus carrying the name and the user
// information, and reaches the observers of every process listening there,
// the posting one included.
//
// Observers are called on this object's thread through its event loop, in
// the order the bus delivered the signals. The user information may hold
// texts, truth values, whole and real numbers, byte arrays, lists and
// string-keyed dictionaries, nested freely. The session bus admits only the
// user's own processes; a signal that does not have the expected shape is
// ignored.
class DistributedNotificationCenter : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const QString& name, const QVariantMap& userInfo)>;

    explicit DistributedNotificationCenter(const QDBusConnection& connection = QDBusConnection::sessionBus(),
                                           QObject* parent = nullptr);
    ~DistributedNotificationCenter() override;

    // Whether this centre receives from the bus.
    bool isListening() const { return m_listening; }

    // Answers whether the signal reached the bus: it has left this process
    // when this returns, so a process may quit right after posting.
    // `deliverImmediately` is kept for the callers' sake only: the bus delivers
    // every signal at once to every listening process.
    bool postNotificationName(const QString& name, const QVariantMap& userInfo = QVariantMap(),
                              bool deliverImmediately = false);

    // A null name observes all notifications. Removed when `receiver` is destroyed.
    NotificationCenter::Token addObserver(QObject* receiver, const QString& name, Callback callback);
    void removeObserver(NotificationCenter::Token token);
    void removeObserver(const QObject* receiver);

private slots:
    void handleBusSignal(const QDBusMessage& message);

private:
    QDBusConnection m_connection;
    bool m_listening = false;
    NotificationCenter m_observers;
};
