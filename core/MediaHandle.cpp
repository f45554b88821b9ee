#include "core/MediaHandle.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

MediaHandle::MediaHandle(const QString& path, AVFormatContext* context)
    : filePath(path)
    , context(context)
{
}

MediaHandle::~MediaHandle()
{
    avformat_close_input(&context);
}

std::unique_ptr<MediaHandle> MediaHandle::open(const QString& path)
{
    AVFormatContext* context = nullptr;
    // A bare path: "file:" keeps names with a colon from being read as a protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);
    // A failed open frees the context itself, whereas after a successful one each way out must
    // close it or hand it over.
    if (avformat_open_input(&context, url.constData(), nullptr, nullptr) < 0)
        return nullptr;
    if (avformat_find_stream_info(context, nullptr) < 0) {
        avformat_close_input(&context);
        return nullptr;
    }
    return std::unique_ptr<MediaHandle>(new MediaHandle(path, context));
}

// The duration is counted in microseconds: 1500000 gives 1.5. An unknown duration gives 0.0, just
// like an empty one.
double MediaHandle::durationSeconds() const
{
    return context->duration == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(context->duration) / AV_TIME_BASE;
}

int MediaHandle::soundTrackCount() const
{
    int count = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        count += context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    return count;
}

bool MediaHandle::hasPictures() const
{
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        // A cover picture is not a picture track.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return true;
    }
    return false;
}
