#pragma once

#include "KFFrames.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class KFAudioStream;
class KFWrap;

// The sound of one reader, read by several tests at once: each stream's
// blocks are decoded once, by whichever test first wants the next one, and
// every test reads the same blocks in the same order as from a reader of its
// own. A block is kept until every test that reads its stream has read it;
// a test that is `blocksAhead` blocks ahead of the slowest waits for it.
class AudioFeed {
public:
    AudioFeed(KFWrap* reader, int readers, size_t blocksAhead);
    ~AudioFeed();
    AudioFeed(const AudioFeed&) = delete;
    AudioFeed& operator=(const AudioFeed&) = delete;

    KFWrap* reader() const { return wrap; }
    // True when `stream` is one of the reader's.
    bool reads(const KFAudioStream* stream) const;

    // Test `readerIndex` reads only the first `count` audio streams: the
    // others go on without it.
    void readFirstStreams(int readerIndex, int count);
    // The next block of `stream` for test `readerIndex`, in a buffer of the
    // caller's own (KFWrap::freeSample); count 0 once the stream has run dry.
    KFAudioSample next(int readerIndex, const KFAudioStream* stream);
    // Test `readerIndex` reads no more; a stream no test reads any longer is
    // no longer buffered.
    void leave(int readerIndex);

private:
    struct Stream {
        KFAudioStream* decoder = nullptr;
        // Guards the fields below; held while a block is decoded.
        std::mutex mutex;
        std::condition_variable advanced;
        // The blocks from index `first` on; the first empty one ends them.
        std::deque<KFAudioSample> blocks;
        int64_t first = 0;
        bool ended = false;
        // The empty block that ended them, as it came.
        KFAudioSample endBlock;
        // Each test's next index; -1 for a test that does not read it.
        std::vector<int64_t> position;
        bool dropped = false;
    };

    // The lowest index a test still has to read; -1 when none reads it.
    static int64_t slowest(const Stream& stream);
    // Frees the blocks every test has read, or all of them with nobody left.
    void trim(Stream& stream, size_t index);

    KFWrap* wrap;
    size_t ahead;
    std::vector<std::unique_ptr<Stream>> streams;
};
