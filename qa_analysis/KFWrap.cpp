#include "KFWrap.h"

#include <boost/chrono/duration.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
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

constexpr int MemoryBlockSize = 32768;

} // namespace

// The bytes of media held in memory and the position the demuxer reads at.
struct KFWrap::MemoryInput {
    QAMediaBytes bytes;
    size_t position = 0;

    static int read(void* opaque, uint8_t* buffer, int size)
    {
        auto* input = static_cast<MemoryInput*>(opaque);
        const size_t left = input->bytes.size - input->position;
        if (left == 0)
            return AVERROR_EOF;
        const size_t count = std::min(left, static_cast<size_t>(std::max(size, 0)));
        std::memcpy(buffer, input->bytes.data + input->position, count);
        input->position += count;
        return static_cast<int>(count);
    }

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* input = static_cast<MemoryInput*>(opaque);
        const auto size = static_cast<int64_t>(input->bytes.size);
        int64_t target = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = static_cast<int64_t>(input->position) + offset;
            break;
        case SEEK_END:
            target = size + offset;
            break;
        default:
            return AVERROR(EINVAL);
        }
        if (target < 0 || target > size)
            return AVERROR(EINVAL);
        input->position = static_cast<size_t>(target);
        return target;
    }
};

void KFWrap::openMemoryInput(const QAMediaBytes& memory)
{
    memoryInput = std::make_unique<MemoryInput>();
    memoryInput->bytes = memory;
    auto* block = static_cast<unsigned char*>(av_malloc(MemoryBlockSize));
    if (!block)
        return;
    memoryContext = avio_alloc_context(block, MemoryBlockSize, 0, memoryInput.get(), &MemoryInput::read, nullptr,
                                       &MemoryInput::seek);
    if (!memoryContext)
        av_free(block);
}

KFWrap::KFWrap(const std::string& fileName, const QAMediaBytes* memory)
    : fileName(fileName)
{
    if (fileName.empty() && !memory)
        return;
    av_log_set_level(AV_LOG_PANIC);
    if (memory) {
        openMemoryInput(*memory);
        if (!memoryContext)
            return;
    }
    pFormatCtx = avformat_alloc_context();
    if (!pFormatCtx)
        return;
    pFormatCtx->interrupt_callback.callback = interruptWhenClosing;
    pFormatCtx->interrupt_callback.opaque = &closing;
    if (memoryContext) {
        pFormatCtx->pb = memoryContext;
        pFormatCtx->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // The name is a file's, never a URL: "pipe:0" or "concat:..." names a
    // file of that name, and the demuxer may open nothing but files.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const std::string url = memoryContext ? std::string() : "file:" + fileName;
    // On failure avformat_open_input frees the context and nulls the pointer.
    const int opened = avformat_open_input(&pFormatCtx, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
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
    audioStreamDropped = std::make_unique<std::atomic<bool>[]>(audioStreams.size());
    for (size_t k = 0; k < audioStreams.size(); ++k)
        audioStreamDropped[k] = false;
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
    // A custom I/O context stays the caller's to free, with its buffer
    // (which the demuxer may have replaced).
    if (memoryContext) {
        av_freep(&memoryContext->buffer);
        avio_context_free(&memoryContext);
    }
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

void KFWrap::readFirstAudioStreams(int count)
{
    audioStreamsRead = std::max(count, 0);
}

void KFWrap::stopReadingAudioStream(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= audioStreams.size())
        return;
    audioStreamDropped[static_cast<size_t>(index)] = true;
    // Room in the queue lets a put that waits for it go on.
    if (PacketQueue* queue = audioStreams[static_cast<size_t>(index)]->getPacketQueue())
        KFPackets::packet_queue_flush(queue);
}

void KFWrap::startBuffering()
{
    if (state != Stopped) {
        state = Running;
        return;
    }
    // A thread that ended by itself is collected before a new one starts.
    joinBufferingThread();
    {
        std::lock_guard<std::mutex> lock(firstDataMutex);
        firstData = false;
    }
    state = Running;
    bufferingThread = boost::thread(&KFWrap::getMoreData, this);
    // The consumers' blocking reads wait for packets themselves; this only
    // saves them from waiting on an input that is slow to deliver its first.
    std::unique_lock<std::mutex> lock(firstDataMutex);
    firstDataArrived.wait_for(lock, std::chrono::milliseconds(500), [this] { return firstData; });
}

void KFWrap::signalFirstData()
{
    std::lock_guard<std::mutex> lock(firstDataMutex);
    if (!firstData) {
        firstData = true;
        firstDataArrived.notify_all();
    }
}

void KFWrap::pauseBuffering()
{
    state = Paused;
}

void KFWrap::stopBuffering()
{
    state = Stopped;
    joinBufferingThread();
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
    signalFirstData();
}

void KFWrap::markEndOfStreams()
{
    if (videoStream && videoStream->getPacketQueue())
        KFPackets::packet_queue_mark_end(videoStream->getPacketQueue());
    for (KFAudioStream* audio : audioStreams) {
        if (audio->getPacketQueue())
            KFPackets::packet_queue_mark_end(audio->getPacketQueue());
    }
    signalFirstData();
}

void KFWrap::getMoreData()
{
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        state = Stopped;
        markEndOfStreams();
        return;
    }
    const int audioRead = audioStreamsRead;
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
                const size_t read = audioRead < 0 ? audioStreams.size()
                                                  : std::min(audioStreams.size(), static_cast<size_t>(audioRead));
                for (size_t k = 0; k < read; ++k) {
                    KFAudioStream* audio = audioStreams[k];
                    if (audio->getStreamIndex() == packet->stream_index) {
                        if (audio->getPacketQueue() && !audioStreamDropped[k])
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
