/*
 * Decodes one audio stream into blocks of interleaved integer samples. getNextSample() asks
 * decodeFrame() for bytes; decodeFrame() pulls frames from the decoder, convert() puts each into
 * `pending` in the output format, and up to DecodeBufferSize bytes then move into `buffer`, from
 * which the caller gets a malloc copy. `pendingRead` and `bufferRead` mark how far those two
 * stores are used up. The output format is fixed at construction, while channel count and rate
 * follow each frame.
 */
#include "KFAudioStream.h"

#include <cstdlib>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

// The interleaved integer format the engine hands out for a decoder's
// format: the narrowest of unsigned 8-bit, signed 16-bit and signed 32-bit
// that loses nothing of the source. Integer samples keep their width (24-bit
// PCM already decodes to 32-bit); floating-point samples of a lossy codec
// (AAC, MP2, MP3, AC-3, ...) carry no more than 16 bits of substance, those
// of an uncompressed or lossless one up to 24, so they become 32-bit.
AVSampleFormat outputFormatFor(int format, AVCodecID codec)
{
    switch (format) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        return AV_SAMPLE_FMT_U8;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        return AV_SAMPLE_FMT_S16;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_S64P:
        return AV_SAMPLE_FMT_S32;
    default: {
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
        // A codec without a descriptor counts as lossy, so its floating-point samples become
        // 16-bit. So does a codec flagged both lossy and lossless.
        const bool lossy = !descriptor || (descriptor->props & AV_CODEC_PROP_LOSSY);
        return lossy ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    }
    }
}

// Takes the place of the data in a block of count 0. It is static memory that must not be freed,
// and KFWrap::freeSample() skips blocks of count 0, so the count has to stay 0 wherever this is
// returned.
char channelTooLarge[] = "Channel is too large";

} // namespace

KFAudioStream::KFAudioStream(AVFormatContext* container, int streamIndex)
    : container(container)
    , streamIndex(streamIndex)
{
    // On failure `stream` stays null and `sampleRate` 0, and decodeFrame() then answers -1.
    if (!decoder.open(container, streamIndex, AVMEDIA_TYPE_AUDIO, 1))
        return;
    stream = container->streams[streamIndex];
    const AVCodecContext* context = decoder.codecContext();
    // The container's duration is in microseconds and the division drops the fraction: 12900000
    // gives 12. The fallback rounds down as well: 1000000 ticks of 1/90000 s give 11.
    if (container->duration != AV_NOPTS_VALUE && container->duration >= 0)
        durationSeconds = container->duration / 1000000;
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0 && stream->time_base.num > 0
             && stream->time_base.den > 0)
        durationSeconds = av_rescale_q_rnd(stream->duration, stream->time_base, AVRational{1, 1}, AV_ROUND_DOWN);
    sampleRate = context->sample_rate;
    sampleFormat = outputFormatFor(context->sample_fmt, context->codec_id);
    bytesPerSample = av_get_bytes_per_sample(static_cast<AVSampleFormat>(sampleFormat));
    decoded = av_frame_alloc();
}

KFAudioStream::~KFAudioStream()
{
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    av_frame_free(&decoded);
}

int64_t KFAudioStream::getDurationSamples() const
{
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    if (durationSeconds < 0 || sampleRate <= 0)
        return most;
    // Dividing the limit first avoids a signed overflow in the product. 10 s at 48000 Hz give
    // 480000.
    return durationSeconds > most / sampleRate ? most : durationSeconds * sampleRate;
}

int KFAudioStream::getNumberOfChannels() const
{
    const AVCodecContext* context = decoder.codecContext();
    return context ? context->ch_layout.nb_channels : -1;
}

bool KFAudioStream::convert(const AVFrame* frame)
{
    const int channels = frame->ch_layout.nb_channels;
    const auto output = static_cast<AVSampleFormat>(sampleFormat);
    pending.clear();
    pendingRead = 0;
    // `pending` is already empty here, so a rejected frame makes decodeFrame() go on to the next
    // one.
    if (channels <= 0 || frame->nb_samples <= 0 || frame->sample_rate <= 0)
        return false;
    const size_t bytes = static_cast<size_t>(frame->nb_samples) * channels * bytesPerSample;
    pending.resize(bytes);
    pendingChannels = channels;
    pendingRate = frame->sample_rate;
    // Planar formats have enum values of their own, so equality means interleaved samples, all of
    // them in plane 0.
    if (frame->format == output) {
        std::memcpy(pending.data(), frame->extended_data[0], bytes);
        return true;
    }
    // A spliced stream may change its layout or rate midway: a resampler made
    // for six planes must not read a frame of two.
    if (!resampler || resamplerFormat != frame->format || resamplerRate != frame->sample_rate
        || av_channel_layout_compare(&resamplerLayout, &frame->ch_layout) != 0) {
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerLayout);
        resamplerFormat = -1;
        AVChannelLayout layout{};
        if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0) {
            pending.clear();
            return false;
        }
        // Layout and rate are the same on both sides, so only the sample type and the interleaving
        // change, and room for nb_samples per channel is enough.
        const int made
            = swr_alloc_set_opts2(&resampler, &layout, output, frame->sample_rate, &layout,
                                  static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        if (made < 0 || swr_init(resampler) < 0) {
            av_channel_layout_uninit(&layout);
            swr_free(&resampler);
            pending.clear();
            return false;
        }
        // This hands over the layout with any channel map it allocated, so the local copy must not
        // go to av_channel_layout_uninit() after this point.
        resamplerLayout = layout;
        resamplerRate = frame->sample_rate;
        resamplerFormat = frame->format;
    }
    uint8_t* out = pending.data();
    const int converted = swr_convert(resampler, &out, frame->nb_samples,
                                      const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted < 0) {
        pending.clear();
        return false;
    }
    pending.resize(static_cast<size_t>(converted) * channels * bytesPerSample);
    return true;
}

int KFAudioStream::decodeFrame(double* time)
{
    if (!decoder.isOpen() || getNumberOfChannels() <= 0 || sampleRate <= 0)
        return -1;
    // A frame may yield no samples, so this repeats until `pending` holds unread bytes or the
    // decoder runs dry. The result of convert() needs no check, as a failure leaves `pending`
    // empty.
    while (pendingRead >= pending.size()) {
        const bool got = decoder.receive(decoded, [this](const AVPacket& packet) {
            // A packet's timestamp resets the clock: pts 180000 at 1/90000 gives 2.0 s. A packet
            // without one leaves it running on from the bytes handed out.
            if (packet.pts != AV_NOPTS_VALUE)
                clock = static_cast<double>(stream->time_base.num) / stream->time_base.den * packet.pts;
        });
        if (!got)
            return -1;
        convert(decoded);
        av_frame_unref(decoded);
    }
    // Hand out whole sample frames, at most a buffer's worth at a time.
    const int channels = pendingChannels;
    const size_t frameBytes = static_cast<size_t>(channels) * bytesPerSample;
    size_t bytes = std::min(pending.size() - pendingRead, static_cast<size_t>(DecodeBufferSize));
    // Cutting to whole sample frames makes the next block start at channel 0 again. With 7
    // channels of 4 bytes, 192000 is cut to 191996, and the rest stays in `pending` for the next
    // call.
    bytes -= bytes % frameBytes;
    std::memcpy(buffer, pending.data() + pendingRead, bytes);
    pendingRead += bytes;
    bufferChannels = channels;
    if (time)
        *time = clock;
    // The clock counts two bytes a value, whatever the format.
    clock += static_cast<double>(bytes) / (static_cast<double>(channels) * 2.0 * static_cast<double>(pendingRate));
    return static_cast<int>(bytes);
}

KFAudioSample KFAudioStream::getNextSample()
{
    KFAudioSample block;
    block.sampleFormat = sampleFormat;
    block.bytesPerSample = bytesPerSample;
    if (bufferRead >= bufferBytes) {
        double time = 0.0;
        const int decodedBytes = decodeFrame(&time);
        if (decodedBytes < 0)
            return block;
        bufferBytes = decodedBytes;
        bufferRead = 0;
    }
    const int bytes = bufferBytes - bufferRead;
    uint8_t* data = nullptr;
    // At least one byte is requested because malloc(0) may return null, which would keep this loop
    // going.
    while (!data)
        data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes > 0 ? bytes : 1)));
    std::memcpy(data, buffer + bufferRead, static_cast<size_t>(bytes));
    bufferRead += bytes;
    block.data = data;
    // Counts values, not sample frames: 4096 bytes of 16-bit stereo give 2048.
    block.count = bytes / bytesPerSample;
    block.channels = bufferChannels;
    return block;
}

KFAudioSample KFAudioStream::getSampleChannel(KFAudioSample block, uint16_t channel) const
{
    const int channels = block.channels > 0 ? block.channels : getNumberOfChannels();
    KFAudioSample result;
    result.sampleFormat = block.sampleFormat;
    result.bytesPerSample = block.bytesPerSample;
    result.channels = 1;
    if (channels <= 0 || channel >= channels) {
        result.data = reinterpret_cast<uint8_t*>(channelTooLarge);
        return result;
    }
    const int count = block.count / channels;
    const size_t width = static_cast<size_t>(block.bytesPerSample);
    auto* data = count > 0 ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(count) * width)) : nullptr;
    // An empty block or a failed allocation gives count 0 with null data, which sets it apart from
    // the channel error text.
    if (!data)
        return result;
    result.count = count;
    // The value sits at channels * k + channel: in 16-bit stereo, channel 1 with k = 3 is value 7,
    // at byte 14.
    for (int k = 0; k < result.count; ++k)
        std::memcpy(data + k * width, block.data + (static_cast<size_t>(channels) * k + channel) * width, width);
    result.data = data;
    return result;
}
