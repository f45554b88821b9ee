#include "KFVideoStream.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>

#include <cmath>
#include <cstdlib>
#include <limits>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The planar 8-bit layout the tests read a picture of `format` in: its own
// when they read it as it is, else the one of its chroma subsampling (4:4:4
// for RGB, grey and anything finer than 4:2:0 or 4:2:2); none for a format
// that holds no picture in memory.
AVPixelFormat testLayoutOf(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV444P:
#ifdef QA_UPLOADER_BUILD
    case AV_PIX_FMT_YUV422P10LE:
#endif
        return format;
    default:
        break;
    }
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    if (!layout || (layout->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return AV_PIX_FMT_NONE;
    if ((layout->flags & AV_PIX_FMT_FLAG_RGB) || layout->nb_components < 3)
        return AV_PIX_FMT_YUV444P;
    if (layout->log2_chroma_w == 1 && layout->log2_chroma_h == 1)
        return AV_PIX_FMT_YUV420P;
    if (layout->log2_chroma_w == 1 && layout->log2_chroma_h == 0)
        return AV_PIX_FMT_YUV422P;
    return AV_PIX_FMT_YUV444P;
}

} // namespace

KFVideoStream::KFVideoStream(AVFormatContext* container, int streamIndex)
    : container(container)
    , streamIndex(streamIndex)
{
    // The decoder may use as many threads as it likes: its output does not
    // depend on them.
    if (!decoder.open(container, streamIndex, AVMEDIA_TYPE_VIDEO, 0))
        return;
    stream = container->streams[streamIndex];
}

KFVideoStream::~KFVideoStream()
{
    sws_freeContext(scaler);
    sws_freeContext(layoutScaler);
}

AVFrame* KFVideoStream::inTestLayout(AVFrame* picture)
{
    const auto format = static_cast<AVPixelFormat>(picture->format);
    const AVPixelFormat target = testLayoutOf(format);
    if (target == format || target == AV_PIX_FMT_NONE)
        return picture;
    const int width = picture->width;
    const int height = picture->height;
    if (!layoutScaler || layoutWidth != width || layoutHeight != height || layoutFormat != format) {
        sws_freeContext(layoutScaler);
        layoutScaler = sws_alloc_context();
        if (!layoutScaler)
            return picture;
        av_opt_set_int(layoutScaler, "srcw", width, 0);
        av_opt_set_int(layoutScaler, "srch", height, 0);
        av_opt_set_int(layoutScaler, "src_format", format, 0);
        av_opt_set_int(layoutScaler, "dstw", width, 0);
        av_opt_set_int(layoutScaler, "dsth", height, 0);
        av_opt_set_int(layoutScaler, "dst_format", target, 0);
        av_opt_set_int(layoutScaler, "sws_flags", SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, 0);
        // Samples of more bits are scaled to 8 as they are, without the
        // dither that would move the extremes the tests look for.
        av_opt_set(layoutScaler, "dither", "none", 0);
        if (sws_init_context(layoutScaler, nullptr, nullptr) < 0) {
            sws_freeContext(layoutScaler);
            layoutScaler = nullptr;
            return picture;
        }
        layoutWidth = width;
        layoutHeight = height;
        layoutFormat = format;
    }
    AVFrame* converted = av_frame_alloc();
    if (!converted)
        return picture;
    converted->format = target;
    converted->width = width;
    converted->height = height;
    if (av_frame_get_buffer(converted, 0) < 0 || av_frame_copy_props(converted, picture) < 0
        || sws_scale(layoutScaler, picture->data, picture->linesize, 0, height, converted->data, converted->linesize)
            != height) {
        av_frame_free(&converted);
        return picture;
    }
    converted->color_range = AVCOL_RANGE_MPEG;
    // RGB pictures are turned into YUV by the BT.601 matrix.
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(format);
    if (layout && (layout->flags & AV_PIX_FMT_FLAG_RGB))
        converted->colorspace = AVCOL_SPC_BT470BG;
    av_frame_free(&picture);
    return converted;
}

float KFVideoStream::getFPS() const
{
    if (!stream)
        return -1.0f;
    // 30000/1001 gives about 29.97. A zero denominator gives infinity or NaN, which
    // getDurationSeconds() filters out with isfinite().
    return static_cast<float>(stream->avg_frame_rate.num) / static_cast<float>(stream->avg_frame_rate.den);
}

double KFVideoStream::getDurationSeconds() const
{
    if (!container)
        return -1.0;
    // Elementary streams and some transport streams carry no duration of the
    // container; the stream's own, or its frame count, may stand in.
    if (container->duration != AV_NOPTS_VALUE && container->duration > 0)
        return static_cast<double>(container->duration) / 1000000.0;
    // 900000 ticks of 1/90000 s give 10.0 s.
    if (stream && stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.num > 0
        && stream->time_base.den > 0)
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    // The last resort: 250 frames at 25 per second give 10.0 s.
    const double fps = getFPS();
    if (stream && stream->nb_frames > 0 && std::isfinite(fps) && fps > 0.0)
        return static_cast<double>(stream->nb_frames) / fps;
    return -1.0;
}

int64_t KFVideoStream::getFrameCount() const
{
    return stream ? stream->nb_frames : -1;
}

std::string KFVideoStream::getPixelFormat() const
{
    const AVCodecContext* context = decoder.codecContext();
    switch (context ? testLayoutOf(context->pix_fmt) : AV_PIX_FMT_NONE) {
    case AV_PIX_FMT_YUV420P:
        return "YUV420P pixel format.";
    case AV_PIX_FMT_YUV422P:
#ifdef QA_UPLOADER_BUILD
    case AV_PIX_FMT_YUV422P10LE:
#endif
        return "YUV422P pixel format.";
    case AV_PIX_FMT_YUV444P:
        return "YUV444P pixel format.";
    default:
        return "Other";
    }
}

KFVideoFrameYUV KFVideoStream::getNextYUVFrame()
{
    KFVideoFrameYUV result;
    AVFrame* picture = av_frame_alloc();
    if (!picture || !decoder.receive(picture)) {
        av_frame_free(&picture);
        return result;
    }
    // The time of the packet that completed the picture, else the picture's
    // own presentation stamp, else zero.
    int64_t stamp = 0;
    if (picture->pkt_dts != AV_NOPTS_VALUE)
        stamp = picture->pkt_dts;
    else if (picture->pts != AV_NOPTS_VALUE)
        stamp = picture->pts;
    const AVRational timeBase = stream->time_base;
    result.pts = static_cast<double>(timeBase.num) / static_cast<double>(timeBase.den) * static_cast<double>(stamp);
    picture->pts = static_cast<int64_t>(result.pts * 1000000.0);
    picture = inTestLayout(picture);
    // The picture's own size and format: a spliced stream may change them
    // midway, and the decoder's context already describes what comes next.
    result.frame = picture;
    result.width = picture->width;
    result.height = picture->height;
    result.valid = true;
#ifdef QA_UPLOADER_BUILD
    result.pixelFormat = picture->format;
#endif
    return result;
}

bool KFVideoStream::hasEnded() const
{
    return KFPackets::packet_queue_ended(decoder.packetQueue());
}

KFVideoFrameRGB KFVideoStream::getRGBFromYUV(KFVideoFrameYUV* frame)
{
    KFVideoFrameRGB result;
    if (!stream || !frame || !frame->valid || !frame->frame)
        return result;
    const AVFrame* picture = frame->frame;
    const int width = picture->width;
    const int height = picture->height;
    // Made again only when the size or format changes.
    scaler = sws_getCachedContext(scaler, width, height, static_cast<AVPixelFormat>(picture->format), width, height,
                                  AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // sws_getCachedContext() frees the old context when it cannot be reused, so its result has to
    // replace the member even when it is null.
    if (!scaler)
        return result;
    // Alignment 1 means rows without padding: 1920 x 1080 needs 1920 * 3 * 1080 = 6220800 bytes.
    // av_image_fill_arrays() must get the same alignment, or strides and buffer size disagree.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_BGR24, width, height, 1);
    if (size <= 0)
        return result;
    auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (!data)
        return result;
    uint8_t* planes[4];
    int strides[4];
    av_image_fill_arrays(planes, strides, data, AV_PIX_FMT_BGR24, width, height, 1);
    sws_scale(scaler, picture->data, picture->linesize, 0, height, planes, strides);
    result.data = data;
    result.width = width;
    result.height = height;
    result.pts = frame->pts;
    result.valid = true;
    return result;
}

KFVideoFrameRGB KFVideoStream::getNextRGBFrame()
{
    KFVideoFrameYUV yuv = getNextYUVFrame();
    KFVideoFrameRGB rgb = getRGBFromYUV(&yuv);
    // The BGR copy has memory of its own, so the picture can go. After a failed read the pointer
    // is null and this does nothing.
    av_frame_free(&yuv.frame);
    return rgb;
}

void KFVideoStream::seekToMS(unsigned int ms)
{
    decoder.flush();
    if (container) {
        // Widened before multiplying, since 5000000 ms times 1000 no longer fits in 32 bits.
        const int64_t target = static_cast<int64_t>(ms) * 1000;
        avformat_seek_file(container, -1, std::numeric_limits<int32_t>::min(), target,
                           target + std::numeric_limits<int32_t>::max(), AVSEEK_FLAG_FRAME);
    }
    boost::this_thread::sleep_for(boost::chrono::milliseconds(500));
}
