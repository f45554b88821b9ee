#include "AudioFeed.h"

#include "KFWrap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A block of the caller's own with the values of `block`.
KFAudioSample copyOf(const KFAudioSample& block)
{
    KFAudioSample copy = block;
    copy.data = nullptr;
    if (block.count == 0 || !block.data)
        return copy;
    const size_t bytes = static_cast<size_t>(block.count) * static_cast<size_t>(block.bytesPerSample);
    copy.data = static_cast<uint8_t*>(std::malloc(bytes));
    if (!copy.data) {
        copy.count = 0;
        return copy;
    }
    std::memcpy(copy.data, block.data, bytes);
    return copy;
}

} // namespace

AudioFeed::AudioFeed(KFWrap* reader, int readers, size_t blocksAhead)
    : wrap(reader)
    , ahead(std::max<size_t>(blocksAhead, 1))
{
    const int count = reader ? reader->getNumberOfAudioStreams() : 0;
    for (int s = 0; s < count; ++s) {
        auto stream = std::make_unique<Stream>();
        stream->decoder = reader->getAudioStream(static_cast<uint16_t>(s));
        stream->position.assign(static_cast<size_t>(std::max(readers, 0)), 0);
        streams.push_back(std::move(stream));
    }
}

AudioFeed::~AudioFeed()
{
    for (const std::unique_ptr<Stream>& stream : streams) {
        for (const KFAudioSample& block : stream->blocks)
            KFWrap::freeSample(block);
    }
}

int64_t AudioFeed::slowest(const Stream& stream)
{
    int64_t lowest = -1;
    for (const int64_t position : stream.position) {
        if (position >= 0 && (lowest < 0 || position < lowest))
            lowest = position;
    }
    return lowest;
}

void AudioFeed::trim(Stream& stream, size_t index)
{
    const int64_t lowest = slowest(stream);
    while (!stream.blocks.empty() && (lowest < 0 || stream.first < lowest)) {
        KFWrap::freeSample(stream.blocks.front());
        stream.blocks.pop_front();
        ++stream.first;
    }
    if (lowest < 0 && !stream.dropped) {
        // Nobody reads the stream any more: its packets would fill its queue
        // and hold up the reading of the others.
        stream.dropped = true;
        wrap->stopReadingAudioStream(static_cast<int>(index));
    }
}

bool AudioFeed::reads(const KFAudioStream* stream) const
{
    return std::any_of(streams.begin(), streams.end(),
                       [stream](const std::unique_ptr<Stream>& s) { return s->decoder == stream; });
}

void AudioFeed::readFirstStreams(int readerIndex, int count)
{
    for (size_t s = static_cast<size_t>(std::max(count, 0)); s < streams.size(); ++s) {
        Stream& stream = *streams[s];
        std::lock_guard lock(stream.mutex);
        stream.position[static_cast<size_t>(readerIndex)] = -1;
        trim(stream, s);
        stream.advanced.notify_all();
    }
}

KFAudioSample AudioFeed::next(int readerIndex, const KFAudioStream* decoder)
{
    const auto found = std::find_if(streams.begin(), streams.end(),
                                    [decoder](const std::unique_ptr<Stream>& s) { return s->decoder == decoder; });
    KFAudioSample none;
    if (found == streams.end())
        return none;
    const size_t index = static_cast<size_t>(found - streams.begin());
    Stream& stream = **found;
    std::unique_lock lock(stream.mutex);
    int64_t& position = stream.position[static_cast<size_t>(readerIndex)];
    // A test reads only the streams it said it reads.
    if (position < 0)
        return none;
    const auto decoded = [&stream] { return stream.first + static_cast<int64_t>(stream.blocks.size()); };
    if (position >= decoded() && !stream.ended) {
        stream.advanced.wait(lock, [&] {
            return position < decoded() || stream.ended || position - slowest(stream) < static_cast<int64_t>(ahead);
        });
        if (position >= decoded() && !stream.ended) {
            const KFAudioSample block = stream.decoder->getNextSample();
            stream.blocks.push_back(block);
            if (block.count == 0) {
                stream.ended = true;
                stream.endBlock = block;
                stream.endBlock.data = nullptr;
            }
        }
    }
    KFAudioSample block;
    if (position < decoded()) {
        block = copyOf(stream.blocks[static_cast<size_t>(position - stream.first)]);
        ++position;
    } else {
        // Past the end, as a stream of one's own keeps saying.
        block = stream.endBlock;
    }
    trim(stream, index);
    stream.advanced.notify_all();
    return block;
}

void AudioFeed::leave(int readerIndex)
{
    for (size_t s = 0; s < streams.size(); ++s) {
        Stream& stream = *streams[s];
        std::lock_guard lock(stream.mutex);
        stream.position[static_cast<size_t>(readerIndex)] = -1;
        trim(stream, s);
        stream.advanced.notify_all();
    }
}
