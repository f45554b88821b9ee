#pragma once

#include "KFFrames.h"
#include "KFStreamDecoder.h"

#include <cstdint>
#include <string>

struct SwsContext;

// The decoder of a file's first video stream. Pictures come out in decoding
// order of presentation, one per call, from the packets that the reader's
// buffering thread queued.
class KFVideoStream {
public:
    // An index outside the file or a stream without a usable decoder leaves
    // the object unusable: no stream record, no pictures.
    KFVideoStream(AVFormatContext* container, int streamIndex);
    ~KFVideoStream();
    KFVideoStream(const KFVideoStream&) = delete;
    KFVideoStream& operator=(const KFVideoStream&) = delete;

    // Average frame rate; -1 without a stream record.
    float getFPS() const;
    // The container's duration in seconds, else the stream's, else its frame
    // count over its rate; negative when none is known (or without a
    // container): the stream is then read until it ends.
    double getDurationSeconds() const;
    // The frame count the container declares; -1 without a stream record.
    int64_t getFrameCount() const;
    // "YUV420P pixel format.", "YUV422P pixel format.", "YUV444P pixel
    // format." (the layout the pictures come out in: a picture the decoder
    // gives in another layout, such as 10-bit 4:2:2, packed 4:2:2 or RGB,
    // is converted to the 8-bit planar one of its chroma subsampling), or
    // "Other" when the decoder's format is not yet known.
    std::string getPixelFormat() const;

    // The next picture; not valid when the stream has run dry.
    KFVideoFrameYUV getNextYUVFrame();
    // True once the input has ended and every picture has come out: a read
    // that was not valid will not be followed by a valid one.
    bool hasEnded() const;
    // `frame` converted to packed BGR; not valid when `frame` is not.
    KFVideoFrameRGB getRGBFromYUV(KFVideoFrameYUV* frame);
    // The next picture in BGR; the YUV picture is released.
    KFVideoFrameRGB getNextRGBFrame();

    // Drops what is queued and decoded and moves the container to `ms`.
    void seekToMS(unsigned int ms);

    int getStreamIndex() const { return streamIndex; }
    PacketQueue* getPacketQueue() const { return decoder.packetQueue(); }
    AVCodecContext* getCodecContext() const { return decoder.codecContext(); }
    AVStream* getStream() const { return stream; }

private:
    AVFormatContext* container;
    AVStream* stream = nullptr;
    int streamIndex;
    KFStreamDecoder decoder;
    SwsContext* scaler = nullptr;
    // `picture` in the layout the tests read, released when converted.
    AVFrame* inTestLayout(AVFrame* picture);
    SwsContext* layoutScaler = nullptr;
    int layoutWidth = 0;
    int layoutHeight = 0;
    int layoutFormat = -1;
};
