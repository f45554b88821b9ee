#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThread;

// Copies or moves one file on a worker thread while its owner's event loop
// goes on. The owner (the thread that created the object) hears the bytes
// done every status interval through `progress`, and the end, whatever it
// was, through one `finished` that says how the operation ended. One
// operation at a time.
class AsyncFileOperation : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Succeeded, Failed, Cancelled };
    Q_ENUM(Outcome)

    explicit AsyncFileOperation(QObject* parent = nullptr);
    // Cancels a running operation and waits for its worker; no `finished` follows.
    ~AsyncFileOperation() override;

    // Removes the hidden partial copies ".tarn-partial-*" in `folder` that a
    // copy or move of a process that died left behind; one that a live
    // operation is writing is kept. Answers how many went.
    static int removeAbandonedPartials(const QString& folder);

    // Copies `source` into the existing `destinationFolder` under `newName`
    // (the source's name when empty). Never replaces an existing file: a name
    // already taken fails, leaving that file as it was. The permissions go
    // with the copy. Answers false, starting nothing, while an operation runs;
    // every other failure comes through `finished`.
    bool copy(const QString& source, const QString& destinationFolder, const QString& newName = QString());

    // Moves `source` into `destinationFolder` under `newName` (the source's
    // name when empty); with `replaceExisting` a file of that name is replaced
    // in one step, otherwise the move fails on it. Within one file system the
    // file is renamed; across file systems it is copied and the source removed
    // once the copy is complete in place.
    bool move(const QString& source, const QString& destinationFolder, const QString& newName, bool replaceExisting);

    // Stops the worker at its next chunk and removes what it had copied;
    // `finished` then reports Cancelled. Does nothing when the work is already
    // past the point of no return (the file in place) or nothing runs.
    void cancel();

    bool isRunning() const { return m_worker != nullptr; }

    // 500 ms unless set; takes effect at the next start.
    void setStatusInterval(std::chrono::milliseconds interval) { m_statusInterval = interval; }

    // Called on the worker thread after each chunk written, with the bytes
    // done so far; takes effect at the next start.
    void setChunkHook(std::function<void(quint64 bytesCompleted)> hook) { m_chunkHook = std::move(hook); }

    // What the worker thread works on; opaque outside the implementation.
    struct Job;

signals:
    // Bytes copied so far; sent only when they changed, never decreasing, and
    // once more before `finished` when the last count was not reported yet.
    void progress(quint64 bytesCompleted);
    // `error` describes a failure and is null otherwise.
    void finished(AsyncFileOperation::Outcome outcome, const QString& error);

private:
    bool start(std::unique_ptr<Job> job);
    void reportProgress();
    void workerFinished();

    std::unique_ptr<Job> m_job;
    QThread* m_worker = nullptr;
    QTimer m_statusTimer;
    std::chrono::milliseconds m_statusInterval{500};
    std::function<void(quint64)> m_chunkHook;
    quint64 m_reportedBytes = 0;
};
