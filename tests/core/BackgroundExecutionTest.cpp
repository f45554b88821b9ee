#include "core/BackgroundExecution.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QNetworkReply>
#include <QProcess>
#include <QSemaphore>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

constexpr int kPatienceMs = 20000;

// Runs the current thread's loop until `done`; the limit only keeps a broken
// build from hanging.
bool spinUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(kPatienceMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}

// A thread running its own event loop, stopped at the end of the test.
class LoopThread : public QThread {
public:
    ~LoopThread() override
    {
        // Destroying a QThread that is still running aborts the program, so the loop is told to
        // stop and the thread is joined first. For a thread that was never started both calls
        // return at once.
        quit();
        wait();
    }
};

} // namespace

TEST(BackgroundExecution, RunAfterDelayOfZeroRunsOnTheNextPassNotAtOnce)
{
    // Shared ownership keeps the flag alive for a closure that runs after the test has given up
    // and returned.
    auto ran = std::make_shared<bool>(false);
    RunAfterDelay(0, [ran] { *ran = true; });
    EXPECT_FALSE(*ran);
    EXPECT_TRUE(spinUntil([ran] { return *ran; }));
}

TEST(BackgroundExecution, RunAfterDelayRunsOnTheLoopOfTheCallingThread)
{
    LoopThread worker;
    worker.start();
    auto ranOn = std::make_shared<std::atomic<QThread*>>(nullptr);
    // The outer closure only serves to make the call from the worker; the inner one records where
    // the delayed call ends up.
    RunOnThread(&worker, false, [ranOn] { RunAfterDelay(0.01, [ranOn] { *ranOn = QThread::currentThread(); }); });
    ASSERT_TRUE(spinUntil([ranOn] { return ranOn->load() != nullptr; }));
    EXPECT_EQ(ranOn->load(), &worker);
}

TEST(BackgroundExecution, RunOnMainThreadWaitingFromAWorkerRunsThereBeforeReturning)
{
    struct State {
        std::atomic<QThread*> ranOn{nullptr};
        std::atomic<bool> ranBeforeReturn{false};
        std::atomic<bool> workerDone{false};
    };
    // Held by both closures as well, so a late worker never writes to a dead object.
    auto state = std::make_shared<State>();
    RunInBackground([state] {
        RunOnMainThread(true, [state] { state->ranOn = QThread::currentThread(); });
        // Read straight after the call returns: a call that did not wait would most likely leave
        // the pointer null here.
        state->ranBeforeReturn = state->ranOn.load() != nullptr;
        state->workerDone = true;
    });
    // The main loop has to turn while the worker waits, since the closure runs on it. Blocking on
    // a semaphore here would leave both threads waiting for each other.
    ASSERT_TRUE(spinUntil([state] { return state->workerDone.load(); }));
    EXPECT_EQ(state->ranOn.load(), QCoreApplication::instance()->thread());
    EXPECT_TRUE(state->ranBeforeReturn);
}

TEST(BackgroundExecution, RunOnMainThreadWithoutWaitingRunsLater)
{
    struct State {
        std::atomic<bool> ran{false};
        std::atomic<bool> ranBeforeReturn{false};
        QSemaphore returned;
    };
    auto state = std::make_shared<State>();
    RunInBackground([state] {
        RunOnMainThread(false, [state] { state->ran = true; });
        state->ranBeforeReturn = state->ran.load();
        state->returned.release();
    });
    // The main loop stands still until the worker has returned, so an early
    // run could only have happened inside RunOnMainThread.
    ASSERT_TRUE(state->returned.tryAcquire(1, kPatienceMs));
    EXPECT_FALSE(state->ranBeforeReturn);
    // Now the loop turns, which shows that the closure was queued and not dropped.
    EXPECT_TRUE(spinUntil([state] { return state->ran.load(); }));
}

TEST(BackgroundExecution, OnTheCurrentThreadWaitingRunsAtOnceAndNotWaitingRunsOnTheNextPass)
{
    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "wait" : "no wait");
        auto ranOnMain = std::make_shared<bool>(false);
        auto ranOnThread = std::make_shared<bool>(false);
        RunOnMainThread(wait, [ranOnMain] { *ranOnMain = true; });
        // Waiting on one's own thread has to mean a direct call: a closure queued for a loop that
        // is itself blocked would never run.
        RunOnThread(QThread::currentThread(), wait, [ranOnThread] { *ranOnThread = true; });
        // The expected value is `wait` itself: true means it has already run, false means not yet.
        EXPECT_EQ(*ranOnMain, wait);
        EXPECT_EQ(*ranOnThread, wait);
        EXPECT_TRUE(spinUntil([ranOnMain, ranOnThread] { return *ranOnMain && *ranOnThread; }));
    }
}

TEST(BackgroundExecution, RunOnThreadRunsOnThatThreadsLoopAlsoWhenItIsStartedLater)
{
    LoopThread running;
    running.start();
    // A plain local captured by reference is enough here, because the waiting call returns after
    // the closure has run. The calls below that don't wait use shared atomics.
    QThread* ranOn = nullptr;
    RunOnThread(&running, true, [&ranOn] { ranOn = QThread::currentThread(); });
    EXPECT_EQ(ranOn, &running);

    LoopThread later;
    auto laterRanOn = std::make_shared<std::atomic<QThread*>>(nullptr);
    // Handed over before the thread is started, so the closure has to be kept until its loop
    // begins.
    RunOnThread(&later, false, [laterRanOn] { *laterRanOn = QThread::currentThread(); });
    later.start();
    ASSERT_TRUE(spinUntil([laterRanOn] { return laterRanOn->load() != nullptr; }));
    EXPECT_EQ(laterRanOn->load(), &later);
}

TEST(BackgroundExecution, ParallelizedStartsNothingForACountOfZeroOrLess)
{
    auto calls = std::make_shared<std::atomic<int>>(0);
    for (const int count : {0, -3})
        Parallelized(count, [calls](int) { ++*calls; });
    // Threads started before this one have had time to run by the time it has.
    auto sentinel = std::make_shared<QSemaphore>();
    RunInBackground([sentinel] { sentinel->release(); });
    ASSERT_TRUE(sentinel->tryAcquire(1, kPatienceMs));
    EXPECT_EQ(calls->load(), 0);
}

TEST(BackgroundExecution, ParallelizedRunsEveryIndexOnceOnThreadsOfTheirOwnAndReturnsAtOnce)
{
    constexpr int kCount = 6;
    struct State {
        // `arrived` counts closures that have started, `gate` holds them, and `done` counts those
        // let through.
        QSemaphore arrived, gate, done;
        QMutex mutex;
        QList<int> indexes;
        QSet<QThread*> threads;
    };
    auto state = std::make_shared<State>();
    Parallelized(kCount, [state](int index) {
        {
            // The inner scope frees the mutex before the wait at the gate. Held any longer, it
            // would keep the other closures from arriving.
            const QMutexLocker lock(&state->mutex);
            state->indexes << index;
            state->threads << QThread::currentThread();
        }
        state->arrived.release();
        state->gate.tryAcquire(1, kPatienceMs);
        state->done.release();
    });
    // Every closure is held at the gate, so all of them run side by side and
    // none can have ended before Parallelized returned.
    ASSERT_TRUE(state->arrived.tryAcquire(kCount, kPatienceMs));
    EXPECT_EQ(state->done.available(), 0);
    // One permit for each closure; with fewer, some would sit at the gate until their time ran
    // out.
    state->gate.release(kCount);
    ASSERT_TRUE(state->done.tryAcquire(kCount, kPatienceMs));

    const QMutexLocker lock(&state->mutex);
    // The threads may arrive in any order, so the indexes are sorted before they are compared. A
    // repeated or missing index still shows.
    std::sort(state->indexes.begin(), state->indexes.end());
    EXPECT_EQ(state->indexes, QList<int>({0, 1, 2, 3, 4, 5}));
    // All the threads were alive together at the gate, so no address can have been reused and six
    // entries mean six threads.
    EXPECT_EQ(state->threads.size(), kCount);
    EXPECT_FALSE(state->threads.contains(QThread::currentThread()));
}

namespace {

// An HTTP/1.1 server on 127.0.0.1 with its own thread, so that a caller
// blocked on a request does not block it. Every reply has the status the path
// asks for ("/status/500") or 200, and its body names the method, the path,
// the content type and the body it received, one per line.
class LocalHttpServer {
public:
    // The listening socket must be created in the thread whose loop serves it, so listen() is sent
    // there through m_context. The blocking call returns once the port is known, which lets url()
    // read m_port from another thread without a lock.
    LocalHttpServer()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }
    ~LocalHttpServer()
    {
        // The server is destroyed in its own thread, along with the sockets it owns. This must
        // come before quit(): a blocking call to a loop that has stopped would never return.
        QMetaObject::invokeMethod(
            &m_context, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }

private:
    void listen()
    {
        m_server = std::make_unique<QTcpServer>();
        // Port 0 lets the system pick a free one, so tests running side by side don't collide.
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
        QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(), [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection())
                serve(socket);
        });
    }

    // TCP may deliver a request in several pieces, so each readyRead adds to a buffer and starts
    // parsing again from the beginning. Nothing is answered until the head is complete and as many
    // body bytes as Content-Length names have come. The buffer belongs to the lambda and so lives
    // as long as the connection.
    static void serve(QTcpSocket* socket)
    {
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received] {
            received->append(socket->readAll());
            const qsizetype headEnd = received->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            // Splitting at the line feed leaves a carriage return at the end of each line, which
            // trimmed() takes off. "POST /sync HTTP/1.1" then yields the verb at index 0 and the
            // path at index 1.
            const QList<QByteArray> lines = received->left(headEnd).split('\n');
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            QByteArray contentType;
            qsizetype length = 0;
            for (const QByteArray& line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                // Header names are case-insensitive in HTTP, so they are lowered before the
                // comparison.
                const QByteArray name = line.left(colon).trimmed().toLower();
                // Splits at the first colon, so a value with colons of its own, such as a host
                // with a port, stays whole.
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-type")
                    contentType = value;
                else if (name == "content-length")
                    length = value.toLongLong();
            }
            // The 4 is the blank line that ends the head. For the body "a=1" the buffer must hold
            // headEnd + 4 + 3 bytes.
            if (received->size() < headEnd + 4 + length)
                return;
            const QByteArray path = requestLine.value(1);
            // "/status/" is 8 characters long, so "/status/500" leaves "500".
            const QByteArray status = path.startsWith("/status/") ? path.mid(8) : QByteArray("200");
            const QByteArray body
                = requestLine.value(0) + '\n' + path + '\n' + contentType + '\n' + received->mid(headEnd + 4, length);
            socket->write("HTTP/1.1 " + status + " Answer\r\nContent-Type: text/plain\r\nX-Probe: served\r\n"
                          + "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"
                          + body);
            // Closes once the written bytes have gone out, in line with the "Connection: close"
            // header.
            socket->disconnectFromHost();
        });
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<QTcpServer> m_server;
    quint16 m_port = 0;
};

// Plain fields without a lock: a test reads them on the thread that ran the completion, or after a
// semaphore released by it.
struct Delivery {
    bool arrived = false;
    QThread* thread = nullptr;
    QByteArray body;
    std::optional<UrlResponse> response;
    std::optional<UrlError> error;
};

// The closure shares ownership of the record, so a completion that comes after a test has given up
// still has somewhere to write.
UrlCompletion recordInto(const std::shared_ptr<Delivery>& delivery)
{
    return [delivery](const QByteArray& body, const std::optional<UrlResponse>& response,
                      const std::optional<UrlError>& error) {
        delivery->thread = QThread::currentThread();
        delivery->body = body;
        delivery->response = response;
        delivery->error = error;
        // Set last, as the tests take it to mean that the other fields are filled.
        delivery->arrived = true;
    };
}

// Gives the first header of that name, or a null array if there is none.
QByteArray headerValue(const UrlResponse& response, const QByteArray& name)
{
    for (const auto& [key, value] : response.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

class AsynchronousRequest : public testing::Test {
protected:
    LocalHttpServer server;
};

} // namespace

TEST_F(AsynchronousRequest, DeliversTheBodyAndTheResponseWhateverTheStatus)
{
    struct Case {
        QByteArray verb;
        QString path;
        QByteArray body;
        int status;
        QByteArray echoedContentType;
    };
    // The second case shows two things: status 500 counts as a response and not as an error, and a
    // body sent without a content type goes out as form data.
    const Case cases[] = {
        {"GET", QStringLiteral("/hello"), QByteArray(), 200, QByteArray()},
        {"POST", QStringLiteral("/status/500"), "contactInfoXML=%3CA%2F%3E&mediaID=7", 500,
         "application/x-www-form-urlencoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto delivery = std::make_shared<Delivery>();
        sendAsynchronousRequest(UrlRequest{QNetworkRequest(server.url(c.path)), c.verb, c.body}, recordInto(delivery));
        ASSERT_TRUE(spinUntil([delivery] { return delivery->arrived; }));

        EXPECT_FALSE(delivery->error.has_value());
        // For the GET this is "GET\n/hello\n\n": both the content type and the body are empty.
        EXPECT_EQ(delivery->body, c.verb + '\n' + c.path.toUtf8() + '\n' + c.echoedContentType + '\n' + c.body);
        ASSERT_TRUE(delivery->response.has_value());
        EXPECT_EQ(delivery->response->statusCode, c.status);
        EXPECT_EQ(delivery->response->url, server.url(c.path));
        EXPECT_EQ(headerValue(*delivery->response, "X-Probe"), "served");
    }
}

TEST_F(AsynchronousRequest, RefusedConnectionArrivesWithTheErrorAndNoBody)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // The port is free, since the system has just given it out. It is read before close() because
    // a closed server reports port 0.
    const QUrl closed(QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort()));
    probe.close();

    auto delivery = std::make_shared<Delivery>();
    sendAsynchronousRequest(QNetworkRequest(closed), recordInto(delivery));
    ASSERT_TRUE(spinUntil([delivery] { return delivery->arrived; }));

    // Stricter than empty: there must be no body at all.
    EXPECT_TRUE(delivery->body.isNull());
    EXPECT_FALSE(delivery->response.has_value());
    ASSERT_TRUE(delivery->error.has_value());
    EXPECT_EQ(delivery->error->code, QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(delivery->error->domain.isEmpty());
    EXPECT_FALSE(delivery->error->description.isEmpty());
}

TEST_F(AsynchronousRequest, CompletionRunsOnTheIssuingThread)
{
    auto fromMain = std::make_shared<Delivery>();
    sendAsynchronousRequest(QNetworkRequest(server.url(QStringLiteral("/main"))), recordInto(fromMain));
    ASSERT_TRUE(spinUntil([fromMain] { return fromMain->arrived; }));
    EXPECT_EQ(fromMain->thread, QThread::currentThread());

    LoopThread worker;
    worker.start();
    auto fromWorker = std::make_shared<Delivery>();
    auto arrived = std::make_shared<QSemaphore>();
    const QUrl url = server.url(QStringLiteral("/worker"));
    // Issued on the worker while the main thread blocks on the semaphore, so a completion that
    // needed the main loop would not arrive in time.
    RunOnThread(&worker, false, [url, fromWorker, arrived] {
        sendAsynchronousRequest(QNetworkRequest(url),
                                [fromWorker, arrived](const QByteArray& body,
                                                      const std::optional<UrlResponse>& response,
                                                      const std::optional<UrlError>& error) {
                                    recordInto(fromWorker)(body, response, error);
                                    // Released after the record is filled, which makes it visible
                                    // to the main thread without a lock.
                                    arrived->release();
                                });
    });
    ASSERT_TRUE(arrived->tryAcquire(1, kPatienceMs));
    EXPECT_EQ(fromWorker->thread, &worker);
    EXPECT_FALSE(fromWorker->error.has_value());
}

TEST_F(AsynchronousRequest, CountsAsPendingUntilItsCompletionHasRun)
{
    // The checks compare with this starting count and so don't rely on it being zero.
    const int before = asynchronousRequestsPending();
    auto delivery = std::make_shared<Delivery>();
    auto pendingInCompletion = std::make_shared<int>(-1);
    sendAsynchronousRequest(QNetworkRequest(server.url(QStringLiteral("/pending"))),
                            [delivery, pendingInCompletion](const QByteArray& body,
                                                            const std::optional<UrlResponse>& response,
                                                            const std::optional<UrlError>& error) {
                                *pendingInCompletion = asynchronousRequestsPending();
                                recordInto(delivery)(body, response, error);
                            });
    // Already counted when the call returns, before the loop has had a chance to run.
    EXPECT_EQ(asynchronousRequestsPending(), before + 1);
    ASSERT_TRUE(spinUntil([delivery] { return delivery->arrived; }));
    EXPECT_EQ(*pendingInCompletion, before + 1) << "the reply is on its way until its completion has returned";
    EXPECT_EQ(asynchronousRequestsPending(), before);
}

TEST_F(AsynchronousRequest, SynchronousFormBlocksWithoutRunningTheCallersLoop)
{
    auto queuedRan = std::make_shared<bool>(false);
    // Serves as a probe: if the blocking request ran this thread's loop inside itself, the closure
    // would run before it returned.
    RunAfterDelay(0, [queuedRan] { *queuedRan = true; });
    const UrlReply reply
        = sendSynchronousRequest(UrlRequest{QNetworkRequest(server.url(QStringLiteral("/sync"))), "POST", "a=1"});
    EXPECT_FALSE(*queuedRan);

    EXPECT_FALSE(reply.error.has_value());
    ASSERT_TRUE(reply.response.has_value());
    EXPECT_EQ(reply.response->statusCode, 200);
    EXPECT_EQ(reply.body, "POST\n/sync\napplication/x-www-form-urlencoded\na=1");
    // Proves that the closure was waiting in the queue all along, without which the earlier check
    // would mean nothing.
    EXPECT_TRUE(spinUntil([queuedRan] { return *queuedRan; }));
}

TEST_F(AsynchronousRequest, AnApplicationThatEndsWithARequestOnItsWayEndsCleanly)
{
    // A server that takes the connection and never answers, beside one that
    // answers at once; the program ends at various moments of the exchange.
    QTcpServer silent;
    // The system completes connections to a listening socket by itself, so the program gets
    // through although this thread accepts nothing and is blocked in waitForFinished.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QUrl silentUrl(QStringLiteral("http://127.0.0.1:%1/never").arg(silent.serverPort()));
    for (const QUrl& url : {server.url(QStringLiteral("/answer")), silentUrl}) {
        // From no wait at all up to 50 ms, close together at the short end; with two addresses
        // this makes 16 runs.
        for (const int microseconds : {0, 500, 1000, 2000, 3000, 5000, 10000, 50000}) {
            QProcess program;
            program.start(QStringLiteral(TARN_REQUEST_AT_EXIT), {url.toString(), QString::number(microseconds)});
            ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not end";
            // Tells a crash from an ordinary end. The exit code means something only after a
            // normal exit, so both are checked.
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit)
                << url.toString().toStdString() << " " << microseconds;
            EXPECT_EQ(program.exitCode(), 0) << url.toString().toStdString() << " " << microseconds;
        }
    }
}
