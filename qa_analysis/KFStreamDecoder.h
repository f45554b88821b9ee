#pragma once

#include "PacketQueue.h"

#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// The decoder of one stream fed from its packet queue: the send/receive loop
// that both stream kinds share. A flush marker resets the decoder; when the
// queue gives up, whatever the decoder still holds is drained out before the
// stream reports that it has nothing more.
class KFStreamDecoder {
public:
    KFStreamDecoder() = default;
    KFStreamDecoder(const KFStreamDecoder&) = delete;
    KFStreamDecoder& operator=(const KFStreamDecoder&) = delete;
    ~KFStreamDecoder();

    // Finds and opens the decoder of stream `index` when it has the expected
    // media type, and creates the packet queue. False leaves it unusable.
    bool open(AVFormatContext* container, int index, AVMediaType expected, int threadCount);

    bool isOpen() const { return context != nullptr; }
    AVCodecContext* codecContext() const { return context; }
    const AVCodec* codec() const { return decoder; }
    PacketQueue* packetQueue() const { return queue; }

    // Fills `frame` with the next decoded frame, taking packets from the
    // queue with a blocking get. `onPacket` sees every packet before it is
    // decoded. False when the queue gave up and nothing was left to drain.
    bool receive(AVFrame* frame, const std::function<void(const AVPacket&)>& onPacket = {});

    // Drops queued packets and the decoder's state.
    void flush();

private:
    AVCodecContext* context = nullptr;
    const AVCodec* decoder = nullptr;
    PacketQueue* queue = nullptr;
    AVPacket* packet = nullptr;
    bool draining = false;
    bool holdsInput = false;
};
