#include "KFWrap.h"

#include <boost/chrono/duration.hpp>

#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

constexpr int QueueByteLimit = 5000000;

void sleepMs(int ms)
{
    boost::this_thread::sleep_for(boost::chrono::milliseconds(ms));
}

int interruptWhenClosing(void* opaque)
{
    return static_cast<std::atomic<bool>*>(opaque)->load() ? 1 : 0;
}

} // namespace

KFWrap::KFWrap(const std::string& fileName)
    : fileName(fileName)
{
    if (fileName.empty())
        return;
    av_log_set_level(AV_LOG_PANIC);
    pFormatCtx = avformat_alloc_context();
    if (!pFormatCtx)
        return;
    pFormatCtx->interrupt_callback.callback = interruptWhenClosing;
    pFormatCtx->interrupt_callback.opaque = &closing;
    // On failure avformat_open_input frees the context and nulls the pointer.
    if (avformat_open_input(&pFormatCtx, fileName.c_str(), nullptr, nullptr) < 0)
        return;
    if (avformat_find_stream_info(pFormatCtx, nullptr) < 0)
        return;
    for (unsigned int i = 0; i < pFormatCtx->nb_streams; ++i) {
        const AVMediaType type = pFormatCtx->streams[i]->codecpar->codec_type;
        // The cover picture of a music file comes as a video stream of one
        // picture; it is no programme to test.
        const bool coverPicture = (pFormatCtx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        if (type == AVMEDIA_TYPE_VIDEO && !coverPicture && !videoStream)
            videoStream = new KFVideoStream(pFormatCtx, static_cast<int>(i));
        else if (type == AVMEDIA_TYPE_AUDIO)
            audioStreams.push_back(new KFAudioStream(pFormatCtx, static_cast<int>(i)));
    }
}

KFWrap::~KFWrap()
{
    if (state != Stopped) {
        state = Stopped;
        closing = true;
        // The thread sees the state within one of its sleeps; the time limit
        // only guards against a demuxer that does not come back, which the
        // interrupt callback then breaks out of.
        if (!bufferingThread.try_join_for(boost::chrono::milliseconds(2000)))
            bufferingThread.join();
    }
    joinBufferingThread();
    delete videoStream;
    for (auto it = audioStreams.rbegin(); it != audioStreams.rend(); ++it)
        delete *it;
    if (pFormatCtx)
        avformat_close_input(&pFormatCtx);
}

KFAudioStream* KFWrap::getAudioStream(uint16_t index) const
{
    return index < audioStreams.size() ? audioStreams[index] : nullptr;
}

void KFWrap::discardVideo(bool discard)
{
    dropVideo = discard;
    if (discard) {
        delete videoStream;
        videoStream = nullptr;
    }
}

void KFWrap::discardAudio(bool discard)
{
    dropAudio = discard;
}

void KFWrap::startBuffering()
{
    if (state != Stopped) {
        state = Running;
        return;
    }
    // A thread that ended by itself is collected before a new one starts.
    joinBufferingThread();
    state = Running;
    bufferingThread = boost::thread(&KFWrap::getMoreData, this);
    sleepMs(500);
}

void KFWrap::pauseBuffering()
{
    state = Paused;
}

void KFWrap::stopBuffering()
{
    state = Stopped;
    joinBufferingThread();
    sleepMs(100);
}

void KFWrap::joinBufferingThread()
{
    if (bufferingThread.joinable())
        bufferingThread.join();
}

void KFWrap::freeSample(KFAudioSample sample)
{
    if (sample.count != 0 && sample.data)
        std::free(sample.data);
}

void KFWrap::queuePacket(PacketQueue* queue, AVPacket* packet)
{
    // One packet may take a queue past the limit; the next waits for room.
    while (state == Running && KFPackets::packet_queue_bytes(queue) > QueueByteLimit)
        sleepMs(10);
    if (!KFPackets::packet_queue_put(queue, packet))
        av_packet_unref(packet);
}

void KFWrap::markEndOfStreams()
{
    if (videoStream && videoStream->getPacketQueue())
        KFPackets::packet_queue_mark_end(videoStream->getPacketQueue());
    for (KFAudioStream* audio : audioStreams) {
        if (audio->getPacketQueue())
            KFPackets::packet_queue_mark_end(audio->getPacketQueue());
    }
}

void KFWrap::getMoreData()
{
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        state = Stopped;
        markEndOfStreams();
        return;
    }
    for (;;) {
        const int current = state;
        if (current == Stopped)
            break;
        if (current == Paused) {
            sleepMs(1000);
            continue;
        }
        if (current != Running)
            break;
        if (!pFormatCtx) {
            sleepMs(10);
            continue;
        }
        const int read = av_read_frame(pFormatCtx, packet);
        if (read >= 0) {
            KFVideoStream* video = videoStream;
            if (video && !dropVideo && packet->stream_index == video->getStreamIndex()) {
                if (video->getPacketQueue())
                    queuePacket(video->getPacketQueue(), packet);
            } else if (!dropAudio) {
                for (KFAudioStream* audio : audioStreams) {
                    if (audio->getStreamIndex() == packet->stream_index) {
                        if (audio->getPacketQueue())
                            queuePacket(audio->getPacketQueue(), packet);
                        break;
                    }
                }
            }
            av_packet_unref(packet);
            continue;
        }
        const bool ioError = pFormatCtx->pb && pFormatCtx->pb->error != 0;
#ifdef QA_UPLOADER_BUILD
        // The uploader reads finished files: the end of the file ends the
        // buffering, while an I/O error is worth another try.
        if (!ioError) {
            state = Stopped;
            markEndOfStreams();
            break;
        }
#else
        // A file may still be growing: at its end, look again shortly.
        if (ioError) {
            state = Stopped;
            markEndOfStreams();
            break;
        }
        if (read == AVERROR_EOF)
            markEndOfStreams();
#endif
        sleepMs(100);
    }
    av_packet_free(&packet);
}
