#include "core/NotificationCenter.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace {

const QString loginComplete = QStringLiteral("kTARNLoginCompleteNotification");
const QString autoPollNow = QStringLiteral("kTARNAutoPollNowNotification");
const QString logoff = QStringLiteral("kTARNLogoffNotification");

TEST(NotificationCenter, DeliversToTheObserversOfTheNameAndTheSender)
{
    QObject document;
    QObject menuController;
    struct Case {
        QString observedName;
        QObject* observedSender;
        QString postedName;
        QObject* postedSender;
        bool delivered;
    };
    // On the observing side a null name or sender matches whatever is posted, including a post
    // without a sender. On the posting side a null sender is no wildcard: an observer tied to
    // document does not hear a post that names no sender. When both name and sender are given,
    // both must match.
    const Case cases[] = {
        {loginComplete, nullptr, loginComplete, &document, true},
        {loginComplete, nullptr, loginComplete, nullptr, true},
        {loginComplete, nullptr, autoPollNow, &document, false},
        {loginComplete, &document, loginComplete, &document, true},
        {loginComplete, &document, loginComplete, &menuController, false},
        {loginComplete, &document, loginComplete, nullptr, false},
        {QString(), nullptr, logoff, &menuController, true},
        {QString(), &document, autoPollNow, &document, true},
        {QString(), &document, logoff, &menuController, false},
    };
    const QVariantMap session{{"sessionId", "0f8b6c1e"}, {"canUpload", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.observedName.toStdString() + " <- " + c.postedName.toStdString());
        // A new center for each case keeps the observers of earlier rows from answering this row's
        // post.
        NotificationCenter center;
        std::optional<Notification> received;
        center.addObserverForName(c.observedName, c.observedSender,
                                  [&](const Notification& notification) { received = notification; });
        center.postNotification(c.postedName, c.postedSender, session);
        ASSERT_EQ(received.has_value(), c.delivered);
        if (received) {
            EXPECT_EQ(received->name, c.postedName);
            EXPECT_EQ(received->sender, c.postedSender);
            EXPECT_EQ(received->userInfo, session);
        }
    }
}

TEST(NotificationCenter, DeliversOnThePostingThreadBeforeThePostReturns)
{
    NotificationCenter center;
    std::thread::id deliveredOn;
    center.addObserverForName(logoff, nullptr, [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    // The comparison runs on the poster thread directly after the post. A delivery that was queued
    // or handed to another thread would leave deliveredOn unset or different at that moment, and
    // the flag would stay false.
    bool deliveredHereFirst = false;
    std::thread poster([&] {
        center.postNotification(logoff);
        deliveredHereFirst = deliveredOn == std::this_thread::get_id();
    });
    poster.join();
    EXPECT_TRUE(deliveredHereFirst);
}

TEST(NotificationCenter, ObserversMayRemoveAddAndPostDuringADelivery)
{
    NotificationCenter center;
    QStringList calls;
    NotificationCenter::Token first;
    NotificationCenter::Token second;
    NotificationCenter::Token added;
    // This observer removes itself, removes one the running delivery has not reached yet, adds a
    // third and posts again from inside the call. It captures the token by reference because the
    // token is assigned only after the registration returns. It also goes on using its captures
    // after removing itself, so the center must keep the running closure alive until it returns.
    first = center.addObserverForName(loginComplete, nullptr, [&](const Notification&) {
        calls << "first";
        center.removeObserver(first);
        center.removeObserver(second);
        added = center.addObserverForName(loginComplete, nullptr, [&](const Notification&) { calls << "added"; });
        center.postNotification(logoff);
    });
    second = center.addObserverForName(loginComplete, nullptr, [&](const Notification&) { calls << "second"; });
    center.addObserverForName(logoff, nullptr, [&](const Notification&) { calls << "logoff"; });

    center.postNotification(loginComplete);
    // The second observer was registered when the post began, yet its removal takes effect at
    // once. The added observer does not join the delivery already under way.
    EXPECT_EQ(calls, (QStringList{"first", "logoff"}));
    center.postNotification(loginComplete);
    // Only the added observer is left for this name, and since the first is gone nothing posts the
    // logoff again.
    EXPECT_EQ(calls, (QStringList{"first", "logoff", "added"}));
    center.removeObserver(added);
    center.postNotification(loginComplete);
    EXPECT_EQ(calls.size(), 3);
}

TEST(NotificationCenter, ObserversTiedToAReceiverGoWithIt)
{
    NotificationCenter center;
    QStringList calls;
    // Held by a smart pointer so that the test can destroy this receiver while the center lives
    // on.
    auto downloadsWindow = std::make_unique<QObject>();
    QObject appController;
    center.addObserver(downloadsWindow.get(), logoff, nullptr, [&](const Notification&) { calls << "window"; });
    center.addObserver(&appController, logoff, nullptr, [&](const Notification&) { calls << "controller"; });
    center.addObserverForName(logoff, nullptr, [&](const Notification&) { calls << "unowned"; });

    downloadsWindow.reset();
    center.postNotification(logoff);
    EXPECT_EQ(calls, (QStringList{"controller", "unowned"}));

    calls.clear();
    center.removeObserver(&appController);
    // A null receiver must remove nothing. If it were matched against observers registered without
    // a receiver, the "unowned" one would vanish here. The cast selects the overload that takes a
    // receiver.
    center.removeObserver(static_cast<const QObject*>(nullptr));
    center.postNotification(logoff);
    EXPECT_EQ(calls, QStringList{"unowned"});
}

TEST(NotificationCenter, AnObserverOfADestroyedSenderIgnoresALaterObjectAtItsAddress)
{
    NotificationCenter center;
    int calls = 0;
    // Placement new in a fixed buffer guarantees that the second object gets the address of the
    // first, which two heap allocations would not. The destructors are therefore called by hand,
    // as delete would try to free stack memory.
    alignas(QObject) unsigned char storage[sizeof(QObject)];
    QObject* document = new (storage) QObject;
    center.addObserverForName(loginComplete, document, [&](const Notification&) { ++calls; });
    document->~QObject();
    QObject* successor = new (storage) QObject;

    center.postNotification(loginComplete, successor);
    EXPECT_EQ(calls, 0);
    successor->~QObject();
}

TEST(NotificationCenter, EveryPostOfSeveralThreadsReachesEveryObserver)
{
    constexpr int threads = 8;
    constexpr int postsPerThread = 200;
    NotificationCenter center;
    // Atomic because the observer runs on whichever thread posts, so up to eight increments can
    // overlap.
    std::atomic<int> delivered = 0;
    center.addObserverForName(autoPollNow, nullptr, [&](const Notification&) { ++delivered; });

    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < postsPerThread; ++i)
                center.postNotification(autoPollNow);
        });
    }
    // Registrations come and go meanwhile.
    for (int i = 0; i < postsPerThread; ++i)
        center.removeObserver(center.addObserverForName(autoPollNow, nullptr, [](const Notification&) {}));
    // The joins make the total final before it is read: 8 threads times 200 posts is 1600
    // deliveries. The short-lived observers registered meanwhile have empty bodies and add nothing
    // to it.
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(delivered, threads * postsPerThread);
}

} // namespace
