// Several readers of one reader's sound: each block decoded once, read by
// every reader as from a reader of its own.

#include "AudioFeed.h"
#include "KFWrap.h"
#include "PacketQueue.h"
#include "support/TestMedia.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A block's values as bytes, with its format; frees the block.
std::string taken(KFAudioSample block)
{
    std::string bytes = std::to_string(block.sampleFormat) + "/" + std::to_string(block.channels) + ":";
    if (block.count > 0 && block.data)
        bytes.append(reinterpret_cast<const char*>(block.data),
                     static_cast<size_t>(block.count) * static_cast<size_t>(block.bytesPerSample));
    KFWrap::freeSample(block);
    return bytes;
}

// Every block of `stream` of a reader of its own, the empty one that ends
// them included.
std::vector<std::string> blocksOfOwnReader(const std::string& file, uint16_t stream)
{
    KFWrap reader(file);
    reader.discardVideo(true);
    reader.startBuffering();
    std::vector<std::string> blocks;
    for (;;) {
        const KFAudioSample block = reader.getAudioStream(stream)->getNextSample();
        const bool last = block.count == 0;
        blocks.push_back(taken(block));
        if (last)
            return blocks;
    }
}

TEST(AudioFeed, EveryReaderReadsTheBlocksOfAReaderOfItsOwnDecodedOnce)
{
    const std::string file = mediaPath("bars_stereo.mov");
    const std::vector<std::string> own = blocksOfOwnReader(file, 0);
    ASSERT_GT(own.size(), 20u);

    KFWrap reader(file);
    reader.discardVideo(true);
    reader.startBuffering();
    KFAudioStream* stream = reader.getAudioStream(0);
    const size_t readTo = own.size() / 2;
    std::vector<std::vector<std::string>> got(3);
    {
        AudioFeed feed(&reader, 3, 4);
        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r) {
            readers.emplace_back([&, r] {
                // The readers stop at different blocks.
                for (size_t k = 0; k < readTo - static_cast<size_t>(r); ++k)
                    got[static_cast<size_t>(r)].push_back(taken(feed.next(r, stream)));
            });
        }
        for (std::thread& thread : readers)
            thread.join();
        // The decoder went as far as the furthest reader and no further.
        EXPECT_EQ(taken(stream->getNextSample()), own[readTo]);
    }
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(got[static_cast<size_t>(r)],
                  std::vector<std::string>(own.begin(), own.begin() + static_cast<long>(readTo) - r));
}

TEST(AudioFeed, ReadsOnAtTheEndAndPastIt)
{
    const std::string file = mediaPath("audio_only.wav");
    const std::vector<std::string> own = blocksOfOwnReader(file, 0);
    KFWrap reader(file);
    reader.discardVideo(true);
    reader.startBuffering();
    AudioFeed feed(&reader, 2, 2);
    KFAudioStream* stream = reader.getAudioStream(0);
    std::vector<std::string> first;
    std::vector<std::string> second;
    // The first reader leads by one block all along: never more than the
    // two that it may run ahead.
    for (size_t k = 0; k < own.size(); ++k) {
        first.push_back(taken(feed.next(0, stream)));
        if (k > 0)
            second.push_back(taken(feed.next(1, stream)));
    }
    second.push_back(taken(feed.next(1, stream)));
    EXPECT_EQ(first, own);
    EXPECT_EQ(second, own);
    // Past the end the stream stays empty, as a stream of one's own does.
    EXPECT_EQ(taken(feed.next(0, stream)), own.back());
    EXPECT_EQ(taken(feed.next(1, stream)), own.back());
}

// A reader of the first stream alone lets another read the second on its own,
// and a stream that nobody reads any longer stops filling its queue.
TEST(AudioFeed, StreamsThatNobodyReadsAreLetGo)
{
    const std::string file = mediaPath("streams4.mov");
    const std::vector<std::string> own0 = blocksOfOwnReader(file, 0);
    const std::vector<std::string> own1 = blocksOfOwnReader(file, 1);

    KFWrap reader(file);
    reader.discardVideo(true);
    reader.startBuffering();
    ASSERT_EQ(reader.getNumberOfAudioStreams(), 4);
    AudioFeed feed(&reader, 2, 2);
    feed.readFirstStreams(0, 1);
    std::vector<std::string> second;
    for (size_t k = 0; k < own1.size(); ++k)
        second.push_back(taken(feed.next(1, reader.getAudioStream(1))));
    EXPECT_EQ(second, own1);
    // Reader 0 said it reads only the first stream.
    EXPECT_EQ(feed.next(0, reader.getAudioStream(1)).count, 0);
    feed.leave(1);

    std::vector<std::string> first;
    for (size_t k = 0; k < own0.size(); ++k)
        first.push_back(taken(feed.next(0, reader.getAudioStream(0))));
    EXPECT_EQ(first, own0);
    // The whole file has been read: the streams nobody reads hold nothing.
    for (uint16_t s = 1; s < 4; ++s)
        EXPECT_EQ(KFPackets::packet_queue_bytes(reader.getAudioStream(s)->getPacketQueue()), 0) << s;
}

} // namespace
