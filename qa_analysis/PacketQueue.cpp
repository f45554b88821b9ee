#include "PacketQueue.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread_time.hpp>

#include <mutex>

extern "C" {
#include <libavutil/mem.h>
}

namespace KFPackets {

AVPacket* FLUSH_PACKET = nullptr;

namespace {
std::once_flag flushPacketOnce;
char flushText[] = "FLUSH";
} // namespace

bool isFlushPacket(const AVPacket* packet)
{
    // Comparing data pointers also recognises a marker that packet_queue_get has handed out, since
    // that is a different AVPacket carrying the same pointer.
    return packet && FLUSH_PACKET && packet->data == FLUSH_PACKET->data;
}

void packet_queue_init(PacketQueue** queue)
{
    std::call_once(flushPacketOnce, [] {
        FLUSH_PACKET = av_packet_alloc();
        FLUSH_PACKET->data = reinterpret_cast<uint8_t*>(flushText);
    });
    *queue = new PacketQueue();
}

int packet_queue_put(PacketQueue* queue, AVPacket* packet)
{
    AVPacket* stored = nullptr;
    if (isFlushPacket(packet)) {
        stored = FLUSH_PACKET;
    } else {
        // A payload without a reference count is copied here, so the queued packet does not depend
        // on the caller's buffer.
        if (av_packet_make_refcounted(packet) < 0)
            return 0;
        stored = av_packet_alloc();
        if (!stored)
            return 0;
    }
    auto* node = static_cast<PacketQueueNode*>(av_malloc(sizeof(PacketQueueNode)));
    if (!node) {
        if (stored != FLUSH_PACKET)
            av_packet_free(&stored);
        return 0;
    }
    // Moved only once nothing further can fail, so that the early returns leave the packet with
    // the caller.
    if (stored != FLUSH_PACKET)
        av_packet_move_ref(stored, packet);
    node->packet = stored;
    node->next = nullptr;

    boost::lock_guard<boost::mutex> lock(queue->mutex);
    const bool wasEmpty = queue->packetCount == 0;
    if (queue->last)
        queue->last->next = node;
    else
        queue->first = node;
    queue->last = node;
    queue->packetCount += 1;
    queue->byteSize += stored->size;
    queue->endOfStream = false;
    // A consumer waits only while the list is empty, so later puts need no wake-up.
    if (wasEmpty)
        queue->condition.notify_one();
    return 1;
}

int packet_queue_get(PacketQueue* queue, AVPacket* packet, int block)
{
    if (!queue)
        return -1;
    boost::unique_lock<boost::mutex> lock(queue->mutex);
    queue->waitCount = 0;
    for (;;) {
        if (PacketQueueNode* node = queue->first) {
            queue->first = node->next;
            if (!queue->first)
                queue->last = nullptr;
            queue->packetCount -= 1;
            queue->byteSize -= node->packet->size;
            av_packet_unref(packet);
            if (node->packet == FLUSH_PACKET) {
                // Only the pointer is lent: the packet gets no buffer reference, so unreferencing
                // it later leaves the marker intact.
                packet->data = FLUSH_PACKET->data;
            } else {
                av_packet_move_ref(packet, node->packet);
                av_packet_free(&node->packet);
            }
            av_free(node);
            return 1;
        }
        if (!block)
            return 0;
        // Nothing more will come: waiting would only delay the consumer.
        if (queue->endOfStream)
            return -1;
        // The counter reads 0 and 1 before the two waits and 2 on the third pass, which gives up.
        // A wake-up that brings no packet uses up a wait too.
        if (queue->waitCount++ > 1)
            return -1;
        queue->condition.timed_wait(lock, boost::get_system_time() + boost::posix_time::milliseconds(1000));
    }
}

void packet_queue_flush(PacketQueue* queue)
{
    if (!queue)
        return;
    boost::lock_guard<boost::mutex> lock(queue->mutex);
    for (PacketQueueNode* node = queue->first; node;) {
        PacketQueueNode* next = node->next;
        if (node->packet != FLUSH_PACKET)
            av_packet_free(&node->packet);
        // This sets node to null, hence the successor saved above.
        av_freep(&node);
        node = next;
    }
    queue->first = nullptr;
    queue->last = nullptr;
    queue->packetCount = 0;
    queue->byteSize = 0;
    queue->waitCount = 0;
}

int packet_queue_bytes(PacketQueue* queue)
{
    boost::lock_guard<boost::mutex> lock(queue->mutex);
    return queue->byteSize;
}

bool packet_queue_ended(PacketQueue* queue)
{
    if (!queue)
        return true;
    boost::mutex::scoped_lock lock(queue->mutex);
    return queue->endOfStream && queue->packetCount == 0;
}

void packet_queue_mark_end(PacketQueue* queue)
{
    boost::lock_guard<boost::mutex> lock(queue->mutex);
    queue->endOfStream = true;
    queue->condition.notify_all();
}

void packet_queue_destroy(PacketQueue** queue)
{
    packet_queue_flush(*queue);
    delete *queue;
    *queue = nullptr;
}

} // namespace KFPackets
