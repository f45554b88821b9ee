#pragma once

#include "DLMD5HashUtilities.h"

#include <QString>

#include <atomic>
#include <memory>

// What the import pipeline will do for a file, reduced to what an upload
// needs: the copy into the uploader's folder (when the asset's final path is
// not the file itself) and the MD5 of what will be sent, both off the main
// thread so that a signal can stop them.
class MediaImport {
public:
    struct Result {
        QString md5; // null when it failed or was cancelled
        QString error; // why it failed; empty when cancelled
    };

    MediaImport();

    // Runs on the calling thread; copies `source` to `destination` unless
    // they are the same path, then hashes the destination in 1 MiB chunks.
    Result run(const QString& source, const QString& destination) const;
    // Safe from any thread: the running copy or hash stops at its next chunk.
    void cancel() const;
    bool isCancelled() const { return m_state->cancelled.load(); }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        DLMD5HashUtilities hasher;
    };
    // Shared with the copies a worker thread runs on.
    std::shared_ptr<State> m_state;
};
