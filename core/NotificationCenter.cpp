#include "core/NotificationCenter.h"

#include <QMutexLocker>
#include <QPointer>

#include <algorithm>
#include <atomic>

struct NotificationCenter::Observer {
    quint64 id = 0;
    QString name;
    // Kept apart from `sender`, because the pointer to a destroyed sender is null too and would
    // otherwise read as "any sender".
    bool anySender = true;
    QPointer<const QObject> sender;
    // Compared only, never followed: the receiver may be gone.
    const QObject* receiver = nullptr;
    // Null from the start for an observer without a receiver, so it tells of a dead receiver only
    // where `receiver` is set.
    QPointer<const QObject> liveReceiver;
    Callback callback;
    // Set under the centre's lock, read without it by a delivery in progress.
    std::atomic<bool> removed = false;
    QMetaObject::Connection receiverDestroyed;

    bool matches(const Notification& notification) const
    {
        // Only a null name observes everything; an empty one that is not null is compared like any
        // other.
        if (!name.isNull() && name != notification.name)
            return false;
        // Without the null test, a filter whose sender has been destroyed would match
        // notifications posted with no sender, null being equal to null.
        return anySender || (!sender.isNull() && sender.data() == notification.sender);
    }
};

NotificationCenter::NotificationCenter(QObject* parent)
    : QObject(parent)
{
}

NotificationCenter::~NotificationCenter()
{
    const QMutexLocker locker(&m_mutex);
    for (const auto& observer : m_observers) {
        // A delivery in progress holds its own pointers to these observers, and the flag is all
        // that tells it to stop.
        observer->removed = true;
        // The base class would drop the connection only after the mutex and the list are
        // destroyed, and removeObserver() uses both.
        QObject::disconnect(observer->receiverDestroyed);
    }
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserverForName(const QString& name, const QObject* sender,
                                                                 Callback callback)
{
    return add(nullptr, name, sender, std::move(callback));
}

NotificationCenter::Token NotificationCenter::addObserver(QObject* receiver, const QString& name, const QObject* sender,
                                                          Callback callback)
{
    return add(receiver, name, sender, std::move(callback));
}

NotificationCenter::Token NotificationCenter::add(QObject* receiver, const QString& name, const QObject* sender,
                                                  Callback callback)
{
    auto observer = std::make_shared<Observer>();
    observer->name = name;
    observer->anySender = sender == nullptr;
    observer->sender = sender;
    observer->receiver = receiver;
    observer->liveReceiver = receiver;
    observer->callback = std::move(callback);
    {
        const QMutexLocker locker(&m_mutex);
        // Counting starts at 1, so 0 stays free for the token that identifies nothing. The id is
        // needed before connecting, since the lambda below copies the finished token.
        observer->id = ++m_lastId;
    }
    Token token;
    token.m_id = observer->id;
    if (receiver) {
        // Direct, so that the observer is gone before the receiver's destruction
        // goes on, whichever thread destroys it.
        observer->receiverDestroyed = connect(
            receiver, &QObject::destroyed, this, [this, token] { removeObserver(token); }, Qt::DirectConnection);
    }
    // Listed only once its connection is stored, so that a removal that finds the observer can
    // also disconnect it.
    const QMutexLocker locker(&m_mutex);
    m_observers.push_back(std::move(observer));
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    const QMutexLocker locker(&m_mutex);
    const auto found = std::find_if(m_observers.begin(), m_observers.end(),
                                    [token](const auto& observer) { return observer->id == token.m_id; });
    // A token that was already removed, or never valid, ends here without effect.
    if (found == m_observers.end())
        return;
    (*found)->removed = true;
    QObject::disconnect((*found)->receiverDestroyed);
    m_observers.erase(found);
}

void NotificationCenter::removeObserver(const QObject* receiver)
{
    // Observers added without a receiver are not the null receiver's.
    if (!receiver)
        return;
    const QMutexLocker locker(&m_mutex);
    std::erase_if(m_observers, [receiver](const auto& observer) {
        if (observer->receiver != receiver)
            return false;
        observer->removed = true;
        QObject::disconnect(observer->receiverDestroyed);
        return true;
    });
}

void NotificationCenter::postNotification(const Notification& notification)
{
    // The pointers keep a callback alive even while it removes its own registration. Observers are
    // called in the order they were added.
    std::vector<std::shared_ptr<Observer>> matching;
    {
        const QMutexLocker locker(&m_mutex);
        for (const auto& observer : m_observers) {
            if (observer->matches(notification))
                matching.push_back(observer);
        }
    }
    // Called outside the lock, so that a callback may add, remove and post.
    for (const auto& observer : matching) {
        // Asked right before each call, so that a callback can still stop the observers after it.
        if (observer->removed)
            continue;
        if (observer->receiver && observer->liveReceiver.isNull())
            continue;
        observer->callback(notification);
    }
}

void NotificationCenter::postNotification(const QString& name, QObject* sender, const QVariantMap& userInfo)
{
    postNotification(Notification{name, sender, userInfo});
}
