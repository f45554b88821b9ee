#pragma once

#include "core/UrlError.h"
#include "core/UrlReply.h"
#include "core/UrlRequest.h"
#include "core/UrlResponse.h"

#include <QByteArray>

#include <functional>
#include <optional>

class QThread;

// Running closures on other threads and later on the current one. Every
// closure is taken by value, so it outlives the caller's frame, and is
// released once it has run. A closure aimed at a thread whose event loop does
// not run never executes.

// Starts a new detached thread that runs `closure`.
void RunInBackground(std::function<void()> closure);

// Runs `closure` on the main thread; with `wait` the caller blocks until it
// has run. Waiting from the main thread itself runs it at once.
void RunOnMainThread(bool wait, std::function<void()> closure);

// Runs `closure` on `thread`'s event loop; with `wait` the caller blocks until
// it has run. Waiting from `thread` itself runs it at once. A thread that has
// been started but not yet reached its loop runs the closure once it does.
void RunOnThread(QThread* thread, bool wait, std::function<void()> closure);

// Runs `closure` on the current thread's event loop after `seconds`; 0 (or
// less) means the next pass of the loop, never at once.
void RunAfterDelay(double seconds, std::function<void()> closure);

// Runs `closure` in a scope of its own.
void WithAutoreleasePool(const std::function<void()>& closure);

// Starts `closure(index)` for every index from 0 to count - 1, each on its own
// background thread, and returns at once. A count of 0 or less starts nothing.
void Parallelized(int count, std::function<void(int index)> closure);

// Receives a finished request: the body (null on failure), the server's answer
// if one came, and the error if the request failed.
using UrlCompletion = std::function<void(const QByteArray& body, const std::optional<UrlResponse>& response,
                                         const std::optional<UrlError>& error)>;

// Sends `request` from a new background thread and hands the outcome to
// `completion` on the calling thread, whose event loop must run. HTTPS
// certificates are verified; one that does not verify fails the request.
void sendAsynchronousRequest(const UrlRequest& request, UrlCompletion completion);
void sendAsynchronousRequest(const QNetworkRequest& request, UrlCompletion completion);

// How many asynchronous requests have been sent and have not completed yet:
// a request counts until its completion has returned. A program that ends
// once its work is done waits for 0, so that no reply on its way (a status
// report, a sidecar) is cut off by the end.
int asynchronousRequestsPending();

// Sends `request` and blocks the calling thread until the outcome is known,
// without running the caller's event loop.
UrlReply sendSynchronousRequest(const UrlRequest& request);
