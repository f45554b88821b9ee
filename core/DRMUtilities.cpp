#include "core/DRMUtilities.h"

#include "core/MediaHandle.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/encryption_info.h>
}

namespace {

// How many packets to read at most while looking for one of each enabled
// sound track; interleaved files reach every track long before that.
constexpr int packetsToInspect = 500;

bool isQuickTimeFamily(const AVFormatContext* context)
{
    return std::strstr(context->iformat->name, "mov") != nullptr;
}

bool isEnabledSoundTrack(const AVFormatContext* context, const AVStream* stream)
{
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return false;
    // The QuickTime demuxer reports a track header's "enabled" flag as the
    // default disposition; other containers have no disabled tracks.
    return !isQuickTimeFamily(context) || (stream->disposition & AV_DISPOSITION_DEFAULT);
}

bool hasProtectedSampleEntry(const AVStream* stream)
{
    const uint32_t tag = stream->codecpar->codec_tag;
    return tag == MKTAG('d', 'r', 'm', 's') || tag == MKTAG('d', 'r', 'm', 'i') || tag == MKTAG('e', 'n', 'c', 'a');
}

} // namespace

bool DRMUtilities::audioAssetIsProtected(const MediaHandle& media)
{
    AVFormatContext* context = media.formatContext();
    std::vector<bool> pending(context->nb_streams, false);
    int unresolved = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (!isEnabledSoundTrack(context, stream))
            continue;
        if (hasProtectedSampleEntry(stream))
            return true;
        pending[i] = true;
        ++unresolved;
    }

    // An encrypted entry is otherwise visible only on the packets, which
    // carry the scheme, key and sub-sample layout as side data.
    AVPacket* packet = av_packet_alloc();
    bool isProtected = false;
    for (int read = 0; unresolved > 0 && read < packetsToInspect && av_read_frame(context, packet) >= 0; ++read) {
        const auto index = static_cast<unsigned>(packet->stream_index);
        if (index < pending.size() && pending[index]) {
            if (av_packet_get_side_data(packet, AV_PKT_DATA_ENCRYPTION_INFO, nullptr)) {
                isProtected = true;
                av_packet_unref(packet);
                break;
            }
            pending[index] = false;
            --unresolved;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // The next reader starts from the beginning.
    av_seek_frame(context, -1, 0, AVSEEK_FLAG_BACKWARD);
    return isProtected;
}
