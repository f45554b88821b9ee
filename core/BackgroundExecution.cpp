#include "core/BackgroundExecution.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

namespace {

// What the URL loading system allows a request that sets no time-out of its own.
constexpr int kDefaultTransferTimeoutMs = 60 * 1000;

const QString kUrlErrorDomain = QStringLiteral("QNetworkReply");

// How much of a bounded answer the reply buffers before it is taken.
constexpr qint64 kBoundedReadChunk = 64 * 1024;

// QNetworkReply turns HTTP error statuses into content (2xx) and server (4xx)
// errors; with a status line present those are the server's answer.
bool isServerAnswer(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return (code >= 201 && code <= 299) || (code >= 401 && code <= 499);
}

// The requests on their way. An application that ends while a request thread
// still runs would tear Qt down under it, so the application object's
// destructor first aborts them and waits for their threads.
struct RequestsInFlight {
    std::mutex mutex;
    std::condition_variable allDone;
    int running = 0;
    bool closing = false;
    std::set<QNetworkReply*> replies;
};

// Never destroyed: request threads may still look at it during exit.
RequestsInFlight& requestsInFlight()
{
    static auto* requests = new RequestsInFlight;
    return *requests;
}

// Asynchronous requests sent whose completions have not returned yet.
std::atomic<int> requestsPending{0};

// How long the application's end waits for aborted requests to wind up.
constexpr auto kRequestShutdownWait = std::chrono::seconds(10);

void abortRequestsInFlight()
{
    RequestsInFlight& requests = requestsInFlight();
    std::unique_lock lock(requests.mutex);
    requests.closing = true;
    for (QNetworkReply* reply : requests.replies)
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    requests.allDone.wait_for(lock, kRequestShutdownWait, [&] { return requests.running == 0; });
}

// Counts a request thread in; false when the application is ending and no
// request may start any more.
bool beginRequestInFlight()
{
    static std::once_flag registered;
    std::call_once(registered, [] { qAddPostRoutine(abortRequestsInFlight); });
    RequestsInFlight& requests = requestsInFlight();
    const std::lock_guard lock(requests.mutex);
    if (requests.closing)
        return false;
    ++requests.running;
    return true;
}

void endRequestInFlight()
{
    RequestsInFlight& requests = requestsInFlight();
    const std::lock_guard lock(requests.mutex);
    --requests.running;
    requests.allDone.notify_all();
}

// Runs the request on the current thread's own event loop, which therefore
// must not be a loop anybody else is waiting on.
UrlReply performRequest(const UrlRequest& request)
{
    QNetworkAccessManager manager;
    manager.setTransferTimeout(kDefaultTransferTimeoutMs);

    QNetworkRequest networkRequest = request.request;
    if (!request.body.isEmpty() && !networkRequest.header(QNetworkRequest::ContentTypeHeader).isValid())
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader,
                                 QByteArrayLiteral("application/x-www-form-urlencoded"));

    // With a bound the body is taken from the reply as it comes, so that
    // neither the reply's buffer nor ours ever holds much more than the bound.
    // (Declared before the reply, which the handlers below look into.)
    const qint64 bound = request.maximumBodyBytes;
    QByteArray bounded;
    bool tooLarge = false;

    std::unique_ptr<QNetworkReply> reply(request.verb == "GET" && request.body.isEmpty()
                                             ? manager.get(networkRequest)
                                             : manager.sendCustomRequest(networkRequest, request.verb, request.body));
    if (bound > 0) {
        reply->setReadBufferSize(std::min<qint64>(bound + 1, kBoundedReadChunk));
        QNetworkReply* const watched = reply.get();
        const auto refuse = [watched, &tooLarge] {
            tooLarge = true;
            watched->abort();
        };
        QObject::connect(watched, &QNetworkReply::metaDataChanged, watched, [watched, bound, refuse] {
            const QVariant length = watched->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > bound)
                refuse();
        });
        QObject::connect(watched, &QNetworkReply::readyRead, watched, [watched, bound, refuse, &bounded, &tooLarge] {
            if (tooLarge)
                return;
            bounded += watched->read(bound + 1 - bounded.size());
            if (bounded.size() > bound)
                refuse();
        });
    }

    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        RequestsInFlight& requests = requestsInFlight();
        {
            const std::lock_guard lock(requests.mutex);
            requests.replies.insert(reply.get());
            if (requests.closing)
                QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
        loop.exec();
        const std::lock_guard lock(requests.mutex);
        requests.replies.erase(reply.get());
    }

    UrlReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        result.response = UrlResponse{status.toInt(), reply->url(), reply->rawHeaderPairs()};
    if (bound > 0 && !tooLarge) {
        bounded += reply->read(bound + 1 - bounded.size());
        tooLarge = bounded.size() > bound;
    }
    if (tooLarge) {
        result.error = UrlError::replyTooLarge(bound);
        return result;
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError || (result.response && isServerAnswer(error))) {
        result.body = bound > 0 ? bounded : reply->readAll();
        if (result.body.isNull())
            result.body = QByteArray("");
    } else {
        result.error = UrlError{kUrlErrorDomain, static_cast<int>(error), reply->errorString()};
    }
    return result;
}

} // namespace

void RunInBackground(std::function<void()> closure)
{
    if (!closure)
        return;
    // A QThread rather than a detached std::thread: Qt starts and knows the
    // thread from its first line, so objects the closure creates belong to it,
    // a local QEventLoop gets a dispatcher, and the thread can be handed to
    // RunOnThread.
    QThread* thread = QThread::create([closure = std::move(closure)]() mutable {
        // Captured values go now, on this thread, not whenever the QThread
        // object is reclaimed.
        const std::function<void()> run = std::move(closure);
        run();
    });
    // The starting thread may have no event loop of its own to reclaim the
    // QThread object; the main thread's loop always runs.
    if (QCoreApplication* application = QCoreApplication::instance())
        thread->moveToThread(application->thread());
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void RunOnMainThread(bool wait, std::function<void()> closure)
{
    QCoreApplication* application = QCoreApplication::instance();
    RunOnThread(application ? application->thread() : nullptr, wait, std::move(closure));
}

void RunOnThread(QThread* thread, bool wait, std::function<void()> closure)
{
    if (!thread || !closure)
        return;
    if (wait && thread == QThread::currentThread()) {
        closure();
        return;
    }
    // A carrier object of our own rather than the thread's event dispatcher:
    // a thread just started has no dispatcher yet, and a dispatcher dies with
    // its thread while we still hold it. Calls queued to the carrier wait in
    // the thread's queue until its loop runs.
    auto* carrier = new QObject;
    carrier->moveToThread(thread);
    QMetaObject::invokeMethod(
        carrier,
        [carrier, closure = std::move(closure)] {
            closure();
            carrier->deleteLater();
        },
        wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void RunAfterDelay(double seconds, std::function<void()> closure)
{
    const double milliseconds = std::isnan(seconds) ? 0.0 : std::clamp(seconds * 1000.0, 0.0, double(INT_MAX));
    // Without a context object the timer belongs to the current thread; a zero
    // delay becomes a queued call, so it never runs inside this call.
    QTimer::singleShot(std::chrono::milliseconds(std::llround(milliseconds)), std::move(closure));
}

void WithAutoreleasePool(const std::function<void()>& closure)
{
    // There is no pool to drain in C++: whatever the closure creates is
    // released when its owners go out of scope inside it.
    closure();
}

void Parallelized(int count, std::function<void(int index)> closure)
{
    for (int index = 0; index < count; ++index)
        RunInBackground([closure, index] { closure(index); });
}

void sendAsynchronousRequest(const UrlRequest& request, UrlCompletion completion)
{
    // An issuing worker thread that has already ended when the reply comes
    // gets nothing; its QThread object may be gone.
    const QPointer<QThread> issuer = QThread::currentThread();
    // A request made while the application ends is dropped; its completion
    // could never be delivered.
    if (!beginRequestInFlight())
        return;
    ++requestsPending;
    RunInBackground([request, completion = std::move(completion), issuer] {
        UrlReply reply;
        WithAutoreleasePool([&] { reply = performRequest(request); });
        if (issuer) {
            RunOnThread(issuer, false, [completion, reply] {
                completion(reply.body, reply.response, reply.error);
                --requestsPending;
            });
        } else {
            --requestsPending;
        }
        endRequestInFlight();
    });
}

void sendAsynchronousRequest(const QNetworkRequest& request, UrlCompletion completion)
{
    UrlRequest get;
    get.request = request;
    sendAsynchronousRequest(get, std::move(completion));
}

int asynchronousRequestsPending()
{
    return requestsPending.load();
}

UrlReply sendSynchronousRequest(const UrlRequest& request)
{
    // The transfer gets a thread of its own: spinning the caller's loop here
    // would deliver the caller's timers and replies in the middle of its work.
    struct Exchange {
        QSemaphore done;
        UrlReply reply;
    };
    auto exchange = std::make_shared<Exchange>();
    RunInBackground([request, exchange] {
        exchange->reply = performRequest(request);
        exchange->done.release();
    });
    exchange->done.acquire();
    return exchange->reply;
}
