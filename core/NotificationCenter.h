#pragma once

#include "core/Notification.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

// In-process notifications: a post reaches, synchronously and on the posting
// thread, every observer registered for its name (a null name observes all)
// and for its sender (a null sender observes any).
//
// Observers may add or remove observers, themselves included, and post again
// from inside a delivery; several threads may post at once. An observer
// removed during a delivery is not called after its removal; one added during
// a delivery is called from the next post on. A removal from another thread
// does not wait for a delivery already under way there.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const Notification&)>;

    // Identifies one registration; a default-made token identifies none.
    class Token {
    public:
        bool isValid() const { return m_id != 0; }
        bool operator==(const Token&) const = default;

    private:
        friend class NotificationCenter;
        quint64 m_id = 0;
    };

    explicit NotificationCenter(QObject* parent = nullptr);
    ~NotificationCenter() override;

    static NotificationCenter& defaultCenter();

    // An observer filtering on a sender stops matching once that sender is
    // destroyed, even when a new object takes its address.
    Token addObserverForName(const QString& name, const QObject* sender, Callback callback);
    // The same, removed when `receiver` is destroyed; removeObserver(receiver)
    // removes all of the receiver's observers at once.
    Token addObserver(QObject* receiver, const QString& name, const QObject* sender, Callback callback);
    void removeObserver(Token token);
    void removeObserver(const QObject* receiver);

    void postNotification(const Notification& notification);
    void postNotification(const QString& name, QObject* sender = nullptr, const QVariantMap& userInfo = QVariantMap());

private:
    struct Observer;

    Token add(QObject* receiver, const QString& name, const QObject* sender, Callback callback);

    QMutex m_mutex;
    quint64 m_lastId = 0;
    std::vector<std::shared_ptr<Observer>> m_observers;
};
