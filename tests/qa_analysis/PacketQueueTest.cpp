/*
 * Checks the packet queue that passes packets from one thread to another: packets leave in the
 * order they came, and the packet and byte totals follow what is queued. The last argument of
 * packet_queue_get selects blocking: with 0 an empty queue answers 0 at once, with 1 a call that
 * gives up answers -1. The threaded tests run the get on the test thread and feed or end the queue
 * from a second one.
 */
#include "PacketQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace KFPackets;

namespace {

// The caller owns the packet and has to free it even after a put, which takes the payload but
// leaves the struct allocated.
AVPacket* packetOfSize(int size)
{
    AVPacket* packet = av_packet_alloc();
    av_new_packet(packet, size);
    return packet;
}

struct QueueTest : testing::Test {
    void SetUp() override { packet_queue_init(&queue); }
    void TearDown() override
    {
        av_packet_free(&received);
        packet_queue_destroy(&queue);
    }
    PacketQueue* queue = nullptr;
    AVPacket* received = av_packet_alloc();
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST_F(QueueTest, HandsPacketsOutInOrderAndKeepsItsTotals)
{
    for (int size : {10, 20, 30}) {
        AVPacket* packet = packetOfSize(size);
        ASSERT_EQ(packet_queue_put(queue, packet), 1);
        EXPECT_EQ(packet->data, nullptr) << "the queue takes the payload";
        av_packet_free(&packet);
    }
    EXPECT_EQ(queue->packetCount, 3);
    EXPECT_EQ(queue->byteSize, 60);

    for (int size : {10, 20, 30}) {
        ASSERT_EQ(packet_queue_get(queue, received, 0), 1);
        EXPECT_EQ(received->size, size);
    }
    EXPECT_EQ(queue->packetCount, 0);
    EXPECT_EQ(queue->byteSize, 0);
    // An emptied queue has to clear its tail as well, since a stale one would point at a packet
    // that is no longer queued.
    EXPECT_EQ(queue->last, nullptr);
    EXPECT_EQ(packet_queue_get(queue, received, 0), 0);
}

TEST_F(QueueTest, CarriesTheFlushMarkerWithoutCopyingIt)
{
    AVPacket* payload = packetOfSize(8);
    ASSERT_EQ(packet_queue_put(queue, payload), 1);
    ASSERT_EQ(packet_queue_put(queue, FLUSH_PACKET), 1);
    av_packet_free(&payload);

    ASSERT_EQ(packet_queue_get(queue, received, 0), 1);
    EXPECT_FALSE(isFlushPacket(received));
    ASSERT_EQ(packet_queue_get(queue, received, 0), 1);
    EXPECT_TRUE(isFlushPacket(received));
    EXPECT_STREQ(reinterpret_cast<const char*>(FLUSH_PACKET->data), "FLUSH");
    // The received marker can be unreferenced like an ordinary packet, and that must not release
    // the bytes FLUSH_PACKET still points to.
    av_packet_unref(received);
    EXPECT_STREQ(reinterpret_cast<const char*>(FLUSH_PACKET->data), "FLUSH") << "the marker outlives its use";
}

TEST_F(QueueTest, FlushDropsEverythingQueued)
{
    for (int i = 0; i < 4; ++i) {
        AVPacket* packet = packetOfSize(100);
        packet_queue_put(queue, packet);
        av_packet_free(&packet);
    }
    packet_queue_put(queue, FLUSH_PACKET);
    packet_queue_flush(queue);
    EXPECT_EQ(queue->first, nullptr);
    EXPECT_EQ(queue->packetCount, 0);
    EXPECT_EQ(queue->byteSize, 0);
    EXPECT_EQ(packet_queue_get(queue, received, 0), 0);
}

TEST_F(QueueTest, BlockingGetGivesUpAfterTwoWaitsOfOneSecond)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(packet_queue_get(queue, received, 1), -1);
    const double waited = secondsSince(start);
    // Two one-second waits take about 2.0 s. The lower bound allows for timer slack yet rules out
    // a single wait, and the upper one leaves room for a busy machine.
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 4.0);
}

TEST_F(QueueTest, BlockingGetTakesAPacketThatArrivesWhileItWaits)
{
    // The packet arrives after 0.3 s, within the first wait. The lambda uses the fixture's queue,
    // so the thread has to be joined before TearDown destroys it.
    std::thread producer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        AVPacket* packet = packetOfSize(5);
        packet_queue_put(queue, packet);
        av_packet_free(&packet);
    });
    EXPECT_EQ(packet_queue_get(queue, received, 1), 1);
    EXPECT_EQ(received->size, 5);
    producer.join();
}

TEST_F(QueueTest, BlockingGetStopsWaitingOnceTheStreamHasEnded)
{
    std::thread producer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        packet_queue_mark_end(queue);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(packet_queue_get(queue, received, 1), -1);
    // The end is marked at 0.2 s, so returning in less than one full wait shows that the mark
    // ended the waiting and not a timeout.
    EXPECT_LT(secondsSince(start), 0.9);
    producer.join();

    AVPacket* late = packetOfSize(3);
    packet_queue_put(queue, late);
    av_packet_free(&late);
    EXPECT_FALSE(queue->endOfStream) << "a packet after the end means the stream goes on";
    EXPECT_EQ(packet_queue_get(queue, received, 1), 1);
}

TEST(PacketQueue, GetFromNoQueueFails)
{
    AVPacket* packet = av_packet_alloc();
    EXPECT_EQ(packet_queue_get(nullptr, packet, 1), -1);
    av_packet_free(&packet);
}
