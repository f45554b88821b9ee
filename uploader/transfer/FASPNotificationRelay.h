#pragma once

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVariantMap>

#include <functional>

// Hands a notification posted on another thread to the main thread and waits
// until it has been handled there. Shared by the observers (on the poster's
// thread) and its owner; once detached, what is still on its way is dropped,
// so an owner may go while the poster is waiting.
class FASPNotificationRelay : public QObject {
public:
    using Handler = std::function<void(const QString& name, const QVariantMap& info)>;

    // Lives on the calling (main) thread.
    FASPNotificationRelay() = default;

    // Main thread.
    void attach(QObject* owner, Handler handler)
    {
        m_owner = owner;
        m_handler = std::move(handler);
    }
    void detach()
    {
        m_owner = nullptr;
        m_handler = nullptr;
    }

    // Any thread; returns once the handler has run (or was dropped).
    void deliver(const QString& name, const QVariantMap& info)
    {
        auto run = [this, name, info] {
            if (m_owner && m_handler)
                m_handler(name, info);
        };
        if (thread() == QThread::currentThread())
            run();
        else
            QMetaObject::invokeMethod(this, run, Qt::BlockingQueuedConnection);
    }

private:
    QPointer<QObject> m_owner;
    Handler m_handler;
};
