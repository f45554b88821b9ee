#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

// One decoded picture. The consumer owns `frame` and releases it with
// av_frame_free() once it is done with the planes; a record that is not
// valid carries no picture.
struct KFVideoFrameYUV {
    AVFrame* frame = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool valid = false;
    double pts = 0.0; // presentation time in seconds
#ifdef QA_UPLOADER_BUILD
    int32_t pixelFormat = -1; // the decoder's AVPixelFormat, for the pixel readers
#endif
};

// One picture converted to packed 8-bit BGR, rows of width * 3 bytes without
// padding. `data` comes from malloc() and the consumer frees it with free().
struct KFVideoFrameRGB {
    uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    bool valid = false;
    double pts = 0.0;
};

// One block of decoded audio, interleaved across channels. `data` belongs to
// the receiver, who releases it with KFWrap::freeSample(). A count of 0 marks
// an empty or failed block.
struct KFAudioSample {
    uint8_t* data = nullptr;
    int32_t sampleFormat = 0; // 0 unsigned 8-bit, 1 signed 16-bit, 2 signed 32-bit
    int32_t bytesPerSample = 0;
    int32_t count = 0; // sample values of all channels together
    int32_t channels = 0; // the channels the values are interleaved across
};
