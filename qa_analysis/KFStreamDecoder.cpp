/*
 * Feeds queued packets to a libavcodec decoder and returns its frames one at a time. open() comes
 * first; without it receive() returns false and flush() does nothing. `holdsInput` records that
 * the decoder took a packet since its last reset, and `draining` that it was told no more input
 * follows. Code that resets the decoder must clear both, or the next end of the queue is handled
 * wrongly.
 */
#include "KFStreamDecoder.h"

KFStreamDecoder::~KFStreamDecoder()
{
    avcodec_free_context(&context);
    av_packet_free(&packet);
    if (queue)
        KFPackets::packet_queue_destroy(&queue);
}

bool KFStreamDecoder::open(AVFormatContext* container, int index, AVMediaType expected, int threadCount)
{
    if (!container || index < 0 || static_cast<unsigned>(index) >= container->nb_streams)
        return false;
    AVStream* stream = container->streams[index];
    if (stream->codecpar->codec_type != expected)
        return false;
    const AVCodec* found = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!found)
        return false;
    // Kept local until the decoder is open and the packet allocated, because a non-null `context`
    // is what isOpen() and receive() take as ready for use.
    AVCodecContext* opened = avcodec_alloc_context3(found);
    if (!opened)
        return false;
    opened->thread_count = threadCount;
    opened->pkt_timebase = stream->time_base;
    if (avcodec_parameters_to_context(opened, stream->codecpar) < 0 || avcodec_open2(opened, found, nullptr) < 0) {
        avcodec_free_context(&opened);
        return false;
    }
    packet = av_packet_alloc();
    if (!packet) {
        avcodec_free_context(&opened);
        return false;
    }
    context = opened;
    decoder = found;
    KFPackets::packet_queue_init(&queue);
    return true;
}

bool KFStreamDecoder::receive(AVFrame* frame, const std::function<void(const AVPacket&)>& onPacket)
{
    if (!context)
        return false;
    for (;;) {
        // Output is taken before input, as one packet may give several frames and the decoder can
        // refuse packets while frames wait. Outside draining, a result other than success or end
        // of stream leads on to the next packet.
        const int received = avcodec_receive_frame(context, frame);
        if (received == 0)
            return true;
        if (received == AVERROR_EOF || draining) {
            // Drained: make the decoder usable again should more packets come.
            avcodec_flush_buffers(context);
            draining = false;
            holdsInput = false;
            return false;
        }
        if (KFPackets::packet_queue_get(queue, packet, 1) < 0) {
            // The decoder took nothing since its last reset, so there is nothing to drain.
            if (!holdsInput)
                return false;
            // A null packet starts draining: the held frames then come out one per call until the
            // decoder reports its end.
            avcodec_send_packet(context, nullptr);
            draining = true;
            continue;
        }
        if (KFPackets::isFlushPacket(packet)) {
            avcodec_flush_buffers(context);
            holdsInput = false;
        } else {
            if (onPacket)
                onPacket(*packet);
            // A packet the decoder refuses is dropped; the next one is tried.
            if (avcodec_send_packet(context, packet) == 0)
                holdsInput = true;
        }
        av_packet_unref(packet);
    }
}

void KFStreamDecoder::flush()
{
    if (!context)
        return;
    KFPackets::packet_queue_flush(queue);
    avcodec_flush_buffers(context);
    draining = false;
    holdsInput = false;
}
