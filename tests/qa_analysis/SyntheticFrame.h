/*
 * Builds small pictures with known samples, so code that takes a KFVideoFrameYUV can be tested
 * without decoding a file. The constructor allocates an FFmpeg frame, writes its planes through
 * fill and publishes it in record; the destructor frees it, so record must not be used afterwards.
 */
#pragma once

#include "KFFrames.h"

#include <functional>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

// A decoded-picture record made in memory: every sample of each plane set by
// `fill` (plane, column, row) or to the given y, u, v. Owns its picture.
class SyntheticFrame {
public:
    SyntheticFrame(AVPixelFormat format, int width, int height, int y, int u, int v)
        : SyntheticFrame(format, width, height, [=](int plane, int, int) {
            return plane == 0 ? y : plane == 1 ? u : v;
        })
    {
    }

    SyntheticFrame(AVPixelFormat format, int width, int height, const std::function<int(int, int, int)>& fill)
    {
        AVFrame* picture = av_frame_alloc();
        picture->format = format;
        picture->width = width;
        picture->height = height;
        av_frame_get_buffer(picture, 0);
        const bool wide = format == AV_PIX_FMT_YUV422P10LE;
        const int planes = format == AV_PIX_FMT_YUYV422 ? 1 : 3;
        for (int plane = 0; plane < planes; ++plane) {
            int planeWidth = width;
            int planeHeight = height;
            // Chroma sizes round up: a width of 5 gives 3 chroma columns. Only 4:2:0 halves the
            // rows too.
            if (plane > 0 && format != AV_PIX_FMT_YUV444P)
                planeWidth = (width + 1) / 2;
            if (plane > 0 && format == AV_PIX_FMT_YUV420P)
                planeHeight = (height + 1) / 2;
            // Packed YUYV has one plane with 2 bytes per pixel, so the column passed to fill
            // counts bytes: even ones are luma, odd ones chroma.
            if (format == AV_PIX_FMT_YUYV422)
                planeWidth = width * 2;
            for (int row = 0; row < planeHeight; ++row) {
                // linesize is in bytes and may include padding, so the row is located before any
                // 16-bit access.
                uint8_t* line = picture->data[plane] + row * picture->linesize[plane];
                for (int column = 0; column < planeWidth; ++column) {
                    const int value = fill(plane, column, row);
                    if (wide)
                        reinterpret_cast<uint16_t*>(line)[column] = static_cast<uint16_t>(value);
                    else
                        line[column] = static_cast<uint8_t>(value);
                }
            }
        }
        record.frame = picture;
        record.width = width;
        record.height = height;
        record.valid = true;
#ifdef QA_UPLOADER_BUILD
        record.pixelFormat = format;
#endif
    }

    ~SyntheticFrame()
    {
        av_frame_free(&record.frame);
    }
    // A copy would free the same frame a second time.
    SyntheticFrame(const SyntheticFrame&) = delete;
    SyntheticFrame& operator=(const SyntheticFrame&) = delete;

    KFVideoFrameYUV record;
};
