#pragma once

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

extern "C" {
#include <libavcodec/packet.h>
}

struct PacketQueueNode {
    AVPacket* packet;
    PacketQueueNode* next;
};

// A locked FIFO of demultiplexed packets for one stream, filled by the
// reader's buffering thread and drained by the decoding thread.
struct PacketQueue {
    PacketQueueNode* first = nullptr;
    PacketQueueNode* last = nullptr;
    int packetCount = 0;
    int byteSize = 0;
    int waitCount = 0;
    // Set by the buffering thread when the demuxer found nothing more to
    // read; a packet put afterwards clears it.
    bool endOfStream = false;
    boost::mutex mutex;
    boost::condition_variable condition;
};

namespace KFPackets {

// The process-wide flush marker. A packet whose data pointer equals
// FLUSH_PACKET->data tells the decoder to drop its state instead of decoding.
extern AVPacket* FLUSH_PACKET;

bool isFlushPacket(const AVPacket* packet);

// Creates a queue into *queue (and the flush marker on first use).
void packet_queue_init(PacketQueue** queue);

// Takes the packet's reference into the queue; the caller's packet is left
// blank. Returns 1 when queued, 0 when the payload could not be copied or the
// node could not be allocated (the caller still owns the packet then).
int packet_queue_put(PacketQueue* queue, AVPacket* packet);

// Moves the oldest packet into *packet. Returns 1 with a packet, 0 when the
// queue is empty and `block` is 0, -1 for a null queue or when a blocking get
// has waited twice for 1,000 ms (at once when the stream has ended).
int packet_queue_get(PacketQueue* queue, AVPacket* packet, int block);

// Drops every queued packet and zeroes the counters.
void packet_queue_flush(PacketQueue* queue);

// The payload bytes queued now.
int packet_queue_bytes(PacketQueue* queue);

// Records that the demuxer reached the end of the input and wakes a waiter.
void packet_queue_mark_end(PacketQueue* queue);
// True when the end was recorded and every packet has been taken.
bool packet_queue_ended(PacketQueue* queue);

// Flushes and deletes the queue, and sets *queue to null.
void packet_queue_destroy(PacketQueue** queue);

} // namespace KFPackets
