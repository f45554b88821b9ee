#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

// Hashes whole files with MD5 by reading them one chunk at a time, so that a
// file of many gigabytes costs one chunk of memory, and so that another thread
// can cancel a long hash. The uploader and the agent both hash with 1 MiB
// chunks.
class DLMD5HashUtilities {
public:
    DLMD5HashUtilities() = default;

    // Settable from any thread; a running hash sees it before its next chunk.
    // The flag is not reset by a hash: once set, every later hash answers
    // nothing until it is cleared.
    bool isCanceling() const;
    void setIsCanceling(bool isCanceling);

    // The MD5 of the file at `path` as 32 lower-case hexadecimal digits, read
    // `chunkSize` bytes at a time. A file that cannot be opened reads as empty
    // (d41d8cd98f00b204e9800998ecf8427e). Answers a null QString when the hash
    // was cancelled, when a read fails part way, and for a chunk size of 0.
    QString calculateMD5ForFile(const QString& path, quint64 chunkSize) const;

private:
    std::atomic<bool> m_isCanceling{false};
};
