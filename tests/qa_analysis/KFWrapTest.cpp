#include "KFWrap.h"
#include "support/TestMedia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

#ifdef QA_UPLOADER_BUILD
// Whether the state falls back to Stopped by itself once the whole file is read; in the other
// build it stays Running until stopBuffering.
constexpr bool stopsAtEndOfFile = true;
#else
constexpr bool stopsAtEndOfFile = false;
#endif

// Reads pictures until the stream runs dry; returns their presentation times.
std::vector<double> readAllPictures(KFVideoStream* video)
{
    // The reader must be buffering already. Each picture is freed before the next is fetched, and
    // the invalid one at the end carries no frame to free.
    std::vector<double> times;
    for (;;) {
        KFVideoFrameYUV frame = video->getNextYUVFrame();
        if (!frame.valid) {
            EXPECT_EQ(frame.frame, nullptr);
            return times;
        }
        // The record counts seconds and the AVFrame microseconds, so 0.04 goes with 40,000. The
        // cast truncates, and the expectation has to truncate in the same way.
        EXPECT_EQ(frame.frame->pts, static_cast<int64_t>(frame.pts * 1000000.0));
        times.push_back(frame.pts);
        av_frame_free(&frame.frame);
    }
}

template <typename T> std::vector<T> valuesOf(const KFAudioSample& block)
{
    // T must be as wide as the block's bytesPerSample, because count is a number of values and not
    // of bytes.
    std::vector<T> values(static_cast<size_t>(block.count));
    std::memcpy(values.data(), block.data, values.size() * sizeof(T));
    return values;
}

} // namespace

TEST(KFWrap, LeavesFilesItCannotOpenWithoutStreams)
{
    ScratchDir dir;
    // In turn: no name, a file that is not media, a missing file, a file of 0 bytes and a
    // directory.
    const std::string unreadable[] = {
        "",
        mediaPath("not_media.mov"),
        dir.path("missing.mov").string(),
        dir.write("empty.mov", ""),
        dir.path("").string(),
    };
    for (const std::string& name : unreadable) {
        KFWrap reader(name);
        EXPECT_EQ(reader.pFormatCtx, nullptr) << name;
        EXPECT_EQ(reader.getVideoStream(), nullptr);
        EXPECT_EQ(reader.getNumberOfAudioStreams(), 0);
        EXPECT_EQ(reader.getAudioStream(0), nullptr);
        EXPECT_EQ(reader.getBufferingState(), KFWrap::Stopped);
    }
}

// A relative name that reads like an FFmpeg URL is still a file's name: the
// reader must not read its standard input for "pipe:0", nor any other
// protocol's source.
TEST(KFWrap, OpensFilesWhoseNamesLookLikeURLs)
{
    ScratchDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    // The names look like URLs only while they are relative, since a directory in front would hide
    // the prefix. So the test has to work from inside the scratch directory.
    std::filesystem::current_path(dir.path(""));
    for (const std::string name : {"pipe:0", "subfile:bars.mov"}) {
        std::filesystem::copy_file(mediaPath("bars_stereo.mov"), dir.path(name));
        KFWrap reader(name);
        EXPECT_NE(reader.getVideoStream(), nullptr) << name;
        EXPECT_EQ(reader.getNumberOfAudioStreams(), 1) << name;
    }
    // Left before dir is destroyed, and so that later tests find the working directory they
    // expect.
    std::filesystem::current_path(before);
}

TEST(KFWrap, FindsTheFirstVideoStreamAndEveryAudioStream)
{
    KFWrap eight(mediaPath("streams8.mov"));
    ASSERT_NE(eight.pFormatCtx, nullptr);
    ASSERT_NE(eight.getVideoStream(), nullptr);
    EXPECT_EQ(eight.getNumberOfAudioStreams(), 8);
    EXPECT_EQ(eight.getAudioStream(7)->getNumberOfChannels(), 1);
    EXPECT_EQ(eight.getAudioStream(8), nullptr);
    EXPECT_FLOAT_EQ(eight.getVideoStream()->getFPS(), 25.0f);
    EXPECT_NEAR(eight.getVideoStream()->getDurationSeconds(), 2.0, 0.05);
    // 2 seconds at 25 pictures a second.
    EXPECT_EQ(eight.getVideoStream()->getFrameCount(), 50);
    EXPECT_EQ(eight.getVideoStream()->getPixelFormat(), "YUV422P pixel format.");
    EXPECT_EQ(eight.getAudioStream(0)->getDurationSeconds(), 2);
}

TEST(KFWrap, TakesNoCoverPictureForTheVideo)
{
    KFWrap song(mediaPath("cover_art.mp3"));
    ASSERT_NE(song.pFormatCtx, nullptr);
    // Proves that the container does hold a second stream, so the missing video below is a choice
    // of the reader and not a lack in the file.
    ASSERT_EQ(song.pFormatCtx->nb_streams, 2u);
    EXPECT_EQ(song.getVideoStream(), nullptr);
    EXPECT_EQ(song.getNumberOfAudioStreams(), 1);
}

TEST(KFWrap, NamesThePixelFormatsTheTestsRead)
{
    // Layouts the tests do not read as they are come out converted to the
    // 8-bit planar one of their chroma subsampling.
    const std::pair<const char*, const char*> cases[] = {
        {"yuv420p.mkv", "YUV420P pixel format."},   {"yuv422p.mkv", "YUV422P pixel format."},
        {"yuv444p.mkv", "YUV444P pixel format."},   {"yuv422p10le.mkv", "YUV422P pixel format."},
        {"packed422.mkv", "YUV422P pixel format."}, {"grey_yuv444p12le.mkv", "YUV444P pixel format."},
        {"grey_gbrp.mkv", "YUV444P pixel format."},
    };
    for (const auto& [file, expected] : cases) {
        KFWrap reader(mediaPath(file));
        ASSERT_NE(reader.getVideoStream(), nullptr) << file;
        EXPECT_EQ(reader.getVideoStream()->getPixelFormat(), expected) << file;
    }
}

TEST(KFWrap, DeliversEveryPictureInOrder)
{
    KFWrap reader(mediaPath("bars_stereo.mov"));
    // Nothing here reads the sound, so it is discarded before the buffering starts.
    reader.discardAudio(true);
    reader.startBuffering();
    const std::vector<double> times = readAllPictures(reader.getVideoStream());
    reader.stopBuffering();

    ASSERT_EQ(times.size(), 150u);
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], i * 0.04, 1e-9) << "picture " << i;
}

TEST(KFWrap, DecodesOnlyTheFirstOfTwoVideoStreams)
{
    KFWrap reader(mediaPath("two_video.mkv"));
    ASSERT_NE(reader.getVideoStream(), nullptr);
    EXPECT_EQ(reader.getVideoStream()->getStreamIndex(), 0);
    ASSERT_EQ(reader.getNumberOfAudioStreams(), 1);
    reader.startBuffering();
    // The first picture is fetched by hand to check its size; the rest are only counted, which is
    // why 1 is added below.
    KFVideoFrameYUV frame = reader.getVideoStream()->getNextYUVFrame();
    ASSERT_TRUE(frame.valid);
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(frame.height, 120);
    av_frame_free(&frame.frame);

    // The second picture stream's packets match no queue and are dropped.
    size_t pictures = 1 + readAllPictures(reader.getVideoStream()).size();
    EXPECT_EQ(pictures, 50u);
    // The sound was buffered but never read, so its packets are still waiting.
    EXPECT_GT(reader.getAudioStream(0)->getPacketQueue()->packetCount, 0);
    reader.stopBuffering();
}

TEST(KFWrap, ConvertsPicturesToPackedBgr)
{
    KFWrap reader(mediaPath("red.mkv"));
    reader.startBuffering();
    KFVideoFrameRGB rgb = reader.getVideoStream()->getNextRGBFrame();
    ASSERT_TRUE(rgb.valid);
    EXPECT_EQ(rgb.width, 64);
    EXPECT_EQ(rgb.height, 48);
    // The first, middle and last pixel. Rows follow each other without padding, so pixel 3071
    // starts at byte 9213; padded rows would shift the later two.
    for (int pixel : {0, 64 * 48 / 2, 64 * 48 - 1}) {
        const uint8_t* bgr = rgb.data + pixel * 3;
        EXPECT_LE(bgr[0], 8);
        EXPECT_LE(bgr[1], 8);
        EXPECT_GE(bgr[2], 247);
    }
    free(rgb.data);

    // A record as constructed, without a picture: the conversion must report failure through
    // valid.
    KFVideoFrameYUV invalid;
    EXPECT_FALSE(reader.getVideoStream()->getRGBFromYUV(&invalid).valid);
}

TEST(KFWrap, ReadsUntilTheCutOfATruncatedFile)
{
    KFWrap reader(mediaPath("truncated.ts"));
    ASSERT_NE(reader.getVideoStream(), nullptr);
    reader.startBuffering();
    // How many pictures survive depends on where the cut falls, so only a range is expected.
    // Reaching the next line at all shows that the cut ends the reading.
    const size_t pictures = readAllPictures(reader.getVideoStream()).size();
    EXPECT_GT(pictures, 10u);
    EXPECT_LT(pictures, 100u);
}

TEST(KFWrap, FollowsItsBufferingStates)
{
    // More than a queue holds, so the thread is still at work after the start.
    KFWrap reader(mediaPath("large_frames.mkv"));
    reader.startBuffering();
    EXPECT_EQ(reader.getBufferingState(), KFWrap::Running);
    reader.pauseBuffering();
    EXPECT_EQ(reader.getBufferingState(), KFWrap::Paused);
    reader.startBuffering();
    EXPECT_EQ(reader.getBufferingState(), KFWrap::Running);
    reader.stopBuffering();
    EXPECT_EQ(reader.getBufferingState(), KFWrap::Stopped);

    // A stopped reader starts again with a new thread, which finds the rest.
    reader.startBuffering();
    // All ten arrive although the reader was stopped in between: packets queued before the stop
    // are kept, and the new thread goes on where the old one left off.
    EXPECT_EQ(readAllPictures(reader.getVideoStream()).size(), 10u);
    // Gives the thread time to notice the end of the file, as the last picture can be decoded
    // before the state changes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(reader.getBufferingState(), stopsAtEndOfFile ? KFWrap::Stopped : KFWrap::Running)
        << "the whole file has been read";
}

TEST(KFWrap, BoundsEachQueueAtFiveMillionBytes)
{
    KFWrap reader(mediaPath("large_frames.mkv"));
    KFVideoStream* video = reader.getVideoStream();
    ASSERT_NE(video, nullptr);
    reader.startBuffering();
    // Time for the thread to fill the queue while nothing is taken out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PacketQueue* queue = video->getPacketQueue();
    const int queued = KFPackets::packet_queue_bytes(queue);
    // Two bytes a pixel make 829,440 bytes a picture. Six of them are 4,976,640 and still admit
    // another; the seventh brings 5,806,080, past the limit by less than one picture. The other
    // three must wait until the queue is drained.
    const int frameBytes = 720 * 576 * 2;
    EXPECT_GT(queued, 5000000);
    EXPECT_LE(queued, 5000000 + frameBytes);
    const std::vector<double> times = readAllPictures(video);
    EXPECT_EQ(times.size(), 10u) << "nothing is lost to the limit";
}

TEST(KFWrap, DestroysAReaderThatIsStillBuffering)
{
    const auto start = std::chrono::steady_clock::now();
    {
        // Destroyed at the end of this inner scope, while paused and with the file only partly
        // read, so the time taken below includes ending the thread.
        KFWrap reader(mediaPath("large_frames.mkv"));
        reader.startBuffering();
        reader.pauseBuffering();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(KFAudioStream, DeliversInterleavedBlocksOfTheFileSamples)
{
    struct Case {
        const char* file;
        int format;
        int bytes;
        // 0.25 x 32768 = 8192 and -0.5 x 32768 = -16384 in 16 bits; with 2^31 in place of 32768
        // they are 536,870,912 and -1,073,741,824.
        int32_t left;
        int32_t right;
    };
    // The fixture's channels hold 0.25 and -0.5 of full scale.
    const Case cases[] = {
        {"streams1.mov", 1, 2, 8192, -16384},
        {"stereo_float.mkv", 2, 4, 536870912, -1073741824},
        {"stereo_s24.mov", 2, 4, 536870912, -1073741824},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KFWrap reader(mediaPath(c.file));
        reader.discardVideo(true);
        EXPECT_EQ(reader.getVideoStream(), nullptr);
        KFAudioStream* audio = reader.getAudioStream(0);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->getSampleFormat(), c.format);
        reader.startBuffering();

        int64_t values = 0;
        for (;;) {
            KFAudioSample block = audio->getNextSample();
            if (block.count == 0) {
                EXPECT_EQ(block.data, nullptr);
                break;
            }
            EXPECT_EQ(block.sampleFormat, c.format);
            EXPECT_EQ(block.bytesPerSample, c.bytes);
            EXPECT_LE(block.count * block.bytesPerSample, KFAudioStream::DecodeBufferSize);
            values += block.count;
            KFAudioSample left = audio->getSampleChannel(block, 0);
            KFAudioSample right = audio->getSampleChannel(block, 1);
            // count covers both channels, so each half must hold exactly half of it; an odd count
            // would fail here.
            ASSERT_EQ(left.count * 2, block.count);
            if (c.bytes == 2) {
                for (int16_t value : valuesOf<int16_t>(left))
                    ASSERT_EQ(value, c.left);
                for (int16_t value : valuesOf<int16_t>(right))
                    ASSERT_EQ(value, c.right);
            } else {
                for (int32_t value : valuesOf<int32_t>(left))
                    ASSERT_EQ(value, c.left);
                for (int32_t value : valuesOf<int32_t>(right))
                    ASSERT_EQ(value, c.right);
            }
            // The two channels are blocks of their own and are freed in addition to the one they
            // were taken from.
            KFWrap::freeSample(left);
            KFWrap::freeSample(right);
            KFWrap::freeSample(block);
        }
        reader.stopBuffering();
        // 48,000 samples x 2 channels make 96,000 values a second. streams1.mov lasts two seconds
        // and gives 192,000, the other files one.
        EXPECT_EQ(values, 48000 * 2 * 1 * (std::string(c.file) == "streams1.mov" ? 2 : 1));
    }
}

TEST(KFAudioStream, TakesOneChannelOutOfABlock)
{
    KFWrap reader(mediaPath("streams1.mov"));
    KFAudioStream* stereo = reader.getAudioStream(0);
    ASSERT_EQ(stereo->getNumberOfChannels(), 2);

    int16_t values[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    KFAudioSample block;
    // Points into the local array, so this block must not go to freeSample; only the blocks made
    // from it do.
    block.data = reinterpret_cast<uint8_t*>(values);
    block.sampleFormat = 1;
    block.bytesPerSample = 2;
    block.count = 8;

    KFAudioSample left = stereo->getSampleChannel(block, 0);
    ASSERT_EQ(left.count, 4);
    EXPECT_EQ(valuesOf<int16_t>(left), (std::vector<int16_t>{0, 2, 4, 6}));
    KFAudioSample right = stereo->getSampleChannel(block, 1);
    EXPECT_EQ(valuesOf<int16_t>(right), (std::vector<int16_t>{1, 3, 5, 7}));
    KFWrap::freeSample(left);
    KFWrap::freeSample(right);

    // Channels count from 0, so 2 is the first one past stereo. The failure comes back as a count
    // of 0 with a message in data, so count has to be checked before data is read as samples, and
    // the block still has to be freed.
    KFAudioSample beyond = stereo->getSampleChannel(block, 2);
    EXPECT_EQ(beyond.count, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(beyond.data), "Channel is too large");
    KFWrap::freeSample(beyond);
}

TEST(KFAudioStream, ReadsSoundWithoutPicture)
{
    KFWrap reader(mediaPath("audio_only.wav"));
    reader.discardVideo(true);
    EXPECT_EQ(reader.getVideoStream(), nullptr);
    ASSERT_EQ(reader.getNumberOfAudioStreams(), 1);
    reader.startBuffering();
    // Starts at a value no first block has, so the 0.0 below must have been written by
    // decodeFrame.
    double time = -1.0;
    const int bytes = reader.getAudioStream(0)->decodeFrame(&time);
    EXPECT_GT(bytes, 0);
    EXPECT_EQ(time, 0.0);
    reader.stopBuffering();
}

TEST(KFAudioStream, ReadsEachSourceAtAWidthThatLosesNothing)
{
    // 16-bit PCM as 16-bit, 24-bit PCM and float PCM as 32-bit, lossy MP2 as 16-bit.
    const std::pair<const char*, int> cases[]
        = {{"streams1.mov", 1}, {"stereo_s24.mov", 2}, {"stereo_float.mkv", 2}, {"truncated.ts", 1}};
    for (const auto& [file, format] : cases) {
        KFWrap reader(mediaPath(file));
        ASSERT_NE(reader.getAudioStream(0), nullptr) << file;
        EXPECT_EQ(reader.getAudioStream(0)->getSampleFormat(), format) << file;
    }
}
