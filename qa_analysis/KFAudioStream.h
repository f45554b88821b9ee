#pragma once

#include "KFFrames.h"
#include "KFStreamDecoder.h"

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct SwrContext;

// The decoder of one audio stream. Blocks come out interleaved across the
// channels as unsigned 8-bit, signed 16-bit or signed 32-bit values, the
// formats the tests read: planar output is interleaved, and floating-point
// output is converted to signed 16-bit for lossy codecs and to signed 32-bit
// otherwise.
class KFAudioStream {
public:
    static constexpr int DecodeBufferSize = 192000;

    // An index outside the file or a stream without a usable decoder leaves
    // the object unusable.
    KFAudioStream(AVFormatContext* container, int streamIndex);
    ~KFAudioStream();
    KFAudioStream(const KFAudioStream&) = delete;
    KFAudioStream& operator=(const KFAudioStream&) = delete;

    // The channel count; -1 without a decoder.
    int getNumberOfChannels() const;

    // Decodes the next block into the stream's buffer and writes the block's
    // time into *time. Returns the bytes decoded, or -1 when the stream has
    // run dry. A stream may change its layout midway: the block's channel
    // count is the one its values are interleaved across.
    int decodeFrame(double* time);
    int decodedChannels() const { return bufferChannels; }

    // The next block, one decode's output in a buffer of its own; count 0
    // when the stream has run dry.
    KFAudioSample getNextSample();

    // The values of one channel of an interleaved block, in a new buffer. A
    // channel past the block's last gives count 0 and the text "Channel is
    // too large" in place of the data.
    KFAudioSample getSampleChannel(KFAudioSample block, uint16_t channel) const;

    int getStreamIndex() const { return streamIndex; }
    PacketQueue* getPacketQueue() const { return decoder.packetQueue(); }
    AVCodecContext* getCodecContext() const { return decoder.codecContext(); }
    AVStream* getStream() const { return stream; }
    // The container's duration in whole seconds, else the stream's own; -1
    // when neither is known.
    int64_t getDurationSeconds() const { return durationSeconds; }
    // Samples per channel in those whole seconds (as many as an int64_t
    // holds at most); as many as it holds when the duration is unknown, for
    // the stream is then read until it ends.
    int64_t getDurationSamples() const;
    int getSampleRate() const { return sampleRate; }
    int getSampleFormat() const { return sampleFormat; }
    int getBytesPerSample() const { return bytesPerSample; }

private:
    // Moves the decoded frame, converted to the output format, into `pending`.
    bool convert(const AVFrame* frame);

    AVFormatContext* container;
    AVStream* stream = nullptr;
    int streamIndex;
    KFStreamDecoder decoder;
    int64_t durationSeconds = -1;
    int sampleRate = 0;
    int sampleFormat = 0;
    int bytesPerSample = 0;

    // Decoded output not yet handed out: the unread part of the current
    // packet, which may be more than one buffer can hold.
    std::vector<uint8_t> pending;
    size_t pendingRead = 0;
    int pendingChannels = 0;
    int pendingRate = 0;
    AVFrame* decoded = nullptr;
    // The resampler converts the sample format only; it is made for one
    // input layout, rate and format and made again when any of them changes.
    SwrContext* resampler = nullptr;
    AVChannelLayout resamplerLayout{};
    int resamplerRate = 0;
    int resamplerFormat = -1;

    uint8_t buffer[DecodeBufferSize];
    int bufferBytes = 0;
    int bufferRead = 0;
    int bufferChannels = 0;
    double clock = 0.0;
};
