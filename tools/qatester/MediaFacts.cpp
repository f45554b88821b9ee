#include "qatester/MediaFacts.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

std::string rational(AVRational value)
{
    if (value.num <= 0 || value.den <= 0)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", av_q2d(value));
    std::string figure = text;
    // 25.000 reads 25, 29.970 reads 29.97.
    while (figure.back() == '0')
        figure.pop_back();
    if (figure.back() == '.')
        figure.pop_back();
    return figure;
}

const char* fieldOrderText(AVFieldOrder order)
{
    switch (order) {
    case AV_FIELD_PROGRESSIVE:
        return "progressive";
    case AV_FIELD_TT:
    case AV_FIELD_TB:
        return "interlaced, top field first";
    case AV_FIELD_BB:
    case AV_FIELD_BT:
        return "interlaced, bottom field first";
    default:
        return nullptr;
    }
}

// An image format's demuxer: a still picture is no programme to check.
bool stillImageFormat(const AVInputFormat* format)
{
    const std::string name = format->name;
    return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

MediaFacts::Stream streamFacts(const AVStream* stream)
{
    const AVCodecParameters* codec = stream->codecpar;
    MediaFacts::Stream facts;
    facts.index = stream->index;
    const char* kind = av_get_media_type_string(codec->codec_type);
    facts.kind = kind ? kind : "unknown";
    const auto add = [&](const char* name, const std::string& value) {
        if (!value.empty())
            facts.facts.emplace_back(name, value);
    };
    add("codec", avcodec_get_name(codec->codec_id));
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (codec->width > 0 && codec->height > 0)
            add("size", std::to_string(codec->width) + " x " + std::to_string(codec->height));
        if (const char* format = av_get_pix_fmt_name(static_cast<AVPixelFormat>(codec->format)))
            add("pixel format", format);
        add("frame rate", rational(stream->avg_frame_rate.num ? stream->avg_frame_rate : stream->r_frame_rate));
        if (const char* order = fieldOrderText(codec->field_order))
            add("scan", order);
        if (codec->sample_aspect_ratio.num > 0 && codec->sample_aspect_ratio.den > 0)
            add("pixel aspect",
                std::to_string(codec->sample_aspect_ratio.num) + ":" + std::to_string(codec->sample_aspect_ratio.den));
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            add("use", "cover picture");
    } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
        if (codec->sample_rate > 0)
            add("sample rate", std::to_string(codec->sample_rate) + " Hz");
        if (codec->ch_layout.nb_channels > 0) {
            char layout[128] = {};
            av_channel_layout_describe(&codec->ch_layout, layout, sizeof layout);
            add("channels", std::to_string(codec->ch_layout.nb_channels) + " (" + layout + ")");
        }
        if (const char* format = av_get_sample_fmt_name(static_cast<AVSampleFormat>(codec->format)))
            add("sample format", format);
        if (codec->bits_per_raw_sample > 0)
            add("bit depth", std::to_string(codec->bits_per_raw_sample));
    }
    if (codec->bit_rate > 0)
        add("bit rate", std::to_string(codec->bit_rate / 1000) + " kb/s");
    if (const AVDictionaryEntry* language = av_dict_get(stream->metadata, "language", nullptr, 0))
        add("language", language->value);
    return facts;
}

} // namespace

MediaFacts probeMediaFacts(const std::string& path)
{
    MediaFacts facts;
    // Quiet as the engine's reader is: a folder's other files would fill
    // standard error with the probe's doubts about them.
    av_log_set_level(AV_LOG_PANIC);
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return facts;
    if (avformat_find_stream_info(context, nullptr) < 0) {
        avformat_close_input(&context);
        return facts;
    }
    facts.opened = true;
    facts.container = context->iformat->long_name ? context->iformat->long_name : context->iformat->name;
    if (context->duration > 0)
        facts.durationSeconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    if (context->bit_rate > 0)
        facts.bitRate = context->bit_rate;
    for (const char* key : {"title", "comment", "creation_time", "timecode"}) {
        if (const AVDictionaryEntry* entry = av_dict_get(context->metadata, key, nullptr, 0))
            facts.metadata.emplace_back(key, entry->value);
    }
    const bool still = stillImageFormat(context->iformat);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        facts.streams.push_back(streamFacts(stream));
        const AVMediaType type = stream->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            facts.pictures = true;
        if (type == AVMEDIA_TYPE_AUDIO
            || (type == AVMEDIA_TYPE_VIDEO && !still && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)))
            facts.media = true;
    }
    avformat_close_input(&context);
    return facts;
}

std::string durationText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return "unknown";
    const long long hundredths = std::llround(seconds * 100.0);
    const long long whole = hundredths / 100;
    const int fraction = static_cast<int>(hundredths % 100);
    const long long hours = whole / 3600;
    const int minutes = static_cast<int>(whole / 60 % 60);
    const int secs = static_cast<int>(whole % 60);
    char text[64];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02d:%02d.%02d", hours, minutes, secs, fraction);
    else
        std::snprintf(text, sizeof text, "%d:%02d.%02d", minutes, secs, fraction);
    return text;
}
