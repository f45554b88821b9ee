#include "TestPass.h"

#include "AudioFeed.h"
#include "KFWrap.h"
#include "PictureFeed.h"
#include "QATestRun.h"

#include <algorithm>
#include <cstdint>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/rational.h>
}

namespace {

thread_local TestPass::Seat* currentSeat = nullptr;

// Pictures decoded ahead of the slowest picture test: enough for the tests
// and the threads that convert them to work on different pictures at once,
// few enough to keep a whole programme's run near the memory of one decode.
constexpr size_t PicturesKept = 10;

// Blocks a sound test may read ahead of the slowest: enough that the tests
// seldom wait for each other, few enough to hold little memory.
constexpr size_t BlocksAhead = 64;

// Pictures decoded after a seek, at most, before the one sought: more than
// the longest key-frame interval a broadcast file has.
constexpr int MaxPicturesBeforeSought = 600;

// Moves `wrap`, not yet buffering, to picture `index` of its video stream
// (counting from 0) by seeking to the key frame before it and decoding to
// it, and starts its buffering; the picture comes back in `sought`. Only
// where the container says that its pictures follow each other at one
// steady rate from its start, none missing, so that the picture found by
// its time is the one found by counting. False when it could not be done.
bool seekToPicture(KFWrap& wrap, int64_t index, KFVideoFrameYUV& sought)
{
    KFVideoStream* video = wrap.pFormatCtx ? wrap.getVideoStream() : nullptr;
    AVStream* stream = video ? video->getStream() : nullptr;
    if (!stream || index <= 0 || (wrap.pFormatCtx->iformat->flags & AVFMT_NOTIMESTAMPS) != 0)
        return false;
    const AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_cmp_q(rate, stream->r_frame_rate) != 0)
        return false;
    if (stream->start_time == AV_NOPTS_VALUE || stream->duration <= 0 || stream->nb_frames <= index)
        return false;
    const AVRational frameTime = av_inv_q(rate);
    if (av_rescale_q(stream->duration, stream->time_base, frameTime) != stream->nb_frames)
        return false;
    const int64_t target = stream->start_time + av_rescale_q(index, frameTime, stream->time_base);
    const int64_t half = av_rescale_q(1, frameTime, stream->time_base) / 2;
    if (half <= 0)
        return false;
    if (avformat_seek_file(wrap.pFormatCtx, video->getStreamIndex(), std::numeric_limits<int64_t>::min(), target,
                           target, 0)
        < 0)
        return false;
    wrap.discardAudio(true);
    wrap.startBuffering();
    for (int decoded = 0; decoded <= MaxPicturesBeforeSought; ++decoded) {
        KFVideoFrameYUV frame = video->getNextYUVFrame();
        if (!frame.valid)
            return false;
        const int64_t stamp = frame.frame->best_effort_timestamp;
        if (stamp != AV_NOPTS_VALUE && stamp < target - half) {
            av_frame_free(&frame.frame);
            continue;
        }
        if (stamp == AV_NOPTS_VALUE || stamp > target + half) {
            av_frame_free(&frame.frame);
            return false;
        }
        sought = frame;
        return true;
    }
    return false;
}

} // namespace

TestPass::Seat* TestPass::seat()
{
    return currentSeat;
}

void TestPass::setSeat(Seat* seat)
{
    currentSeat = seat;
}

TestPass::TestPass(std::unique_ptr<KFWrap> shared, int pictureReaders, bool greyWanted, int slateSeconds,
                   const std::function<std::unique_ptr<KFWrap>()>& reopen)
    : reader(std::move(shared))
{
    if (!reader || !reader->pFormatCtx)
        return;
    KFVideoStream* video = reader->getVideoStream();
    // The picture tests drop the sound, and read no pictures of a format
    // they cannot read.
    reader->discardAudio(true);
    const bool readable = video && video->getPixelFormat() != "Other";
    // The first picture after the slate, as the tests count it.
    KFVideoFrameYUV first;
    int64_t firstIndex = 0;
    if (readable && slateSeconds > 0 && reopen) {
        const int64_t slate = truncateToInt(static_cast<float>(slateSeconds) * video->getFPS());
        std::unique_ptr<KFWrap> seeked = slate > 0 ? reopen() : nullptr;
        if (seeked && seekToPicture(*seeked, slate, first)) {
            reader = std::move(seeked);
            video = reader->getVideoStream();
            firstIndex = slate;
        }
    }
    if (firstIndex == 0)
        reader->startBuffering();
    if (!readable)
        return;
    // No test of a pass reads the BGR pixels themselves: they are drawn on
    // only with the visualisations, and shown only by the timecode test with
    // a display, and neither runs in a pass.
    feed = std::make_unique<PictureFeed>(video, pictureReaders, PicturesKept, false);
    if (firstIndex > 0)
        feed->startAt(firstIndex, first);
    firstDecoded = firstIndex;
    if (greyWanted) {
        // A thread for every two cores, up to eight: converting a picture to
        // BGR and grey takes several times as long as decoding it, and with
        // fewer threads the conversions set the pace of a whole-file pass.
        const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u));
        feed->prepareWith(threads, [](const SharedPicture& picture) { picture.grey(); });
    }
    producer = std::make_unique<std::thread>([this] { feed->produce(); });
}

void TestPass::shareSound(std::unique_ptr<KFWrap> shared, int soundReaders, int streamsRead)
{
    soundReader = std::move(shared);
    if (!soundReader || !soundReader->pFormatCtx)
        return;
    soundReader->discardVideo(true);
    if (streamsRead >= 0)
        soundReader->readFirstAudioStreams(streamsRead);
    soundReader->startBuffering();
    sound = std::make_unique<AudioFeed>(soundReader.get(), soundReaders, BlocksAhead);
}

TestPass::~TestPass()
{
    if (producer)
        producer->join();
    if (reader && reader->pFormatCtx)
        reader->stopBuffering();
    if (soundReader && soundReader->pFormatCtx)
        soundReader->stopBuffering();
    sound.reset();
}

void TestPass::post(std::function<void()> call)
{
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    changed.notify_all();
}

void TestPass::notify()
{
    {
        std::lock_guard lock(mutex);
    }
    changed.notify_all();
}

void TestPass::serve(const std::function<bool()>& finished, const std::function<void()>& afterCalls)
{
    std::unique_lock lock(mutex);
    for (;;) {
        std::vector<std::function<void()>> due;
        due.swap(calls);
        lock.unlock();
        for (const std::function<void()>& call : due)
            call();
        lock.lock();
        if (!calls.empty())
            continue;
        afterCalls();
        if (finished() && calls.empty())
            return;
        changed.wait(lock);
    }
}

void PassListener::forward(void (QAListener::*slot)(float), float percent)
{
    if (QAListener* to = target)
        pass.post([to, slot, percent] { (to->*slot)(percent); });
}

void PassListener::PixelFormatException()
{
    if (QAListener* to = target)
        pass.post([to] { to->PixelFormatException(); });
}

void PassListener::StreamSetupException(std::string text)
{
    if (QAListener* to = target)
        pass.post([to, text = std::move(text)] { to->StreamSetupException(text); });
}

void PassListener::LoudnessCallback(float percent)
{
    forward(&QAListener::LoudnessCallback, percent);
}

void PassListener::PhaseCallback(float percent)
{
    forward(&QAListener::PhaseCallback, percent);
}

void PassListener::LevelsCallback(float percent)
{
    forward(&QAListener::LevelsCallback, percent);
}

void PassListener::MonoCallback(float percent)
{
    forward(&QAListener::MonoCallback, percent);
}

void PassListener::FrameRateCallback(float percent)
{
    forward(&QAListener::FrameRateCallback, percent);
}

void PassListener::FieldDominanceCallback(float percent)
{
    forward(&QAListener::FieldDominanceCallback, percent);
}

void PassListener::PullDownCallback(float percent)
{
    forward(&QAListener::PullDownCallback, percent);
}

void PassListener::DropFrameCallback(float percent)
{
    forward(&QAListener::DropFrameCallback, percent);
}

void PassListener::ChromaCallback(float percent)
{
    forward(&QAListener::ChromaCallback, percent);
}

void PassListener::GamutCallback(float percent)
{
    forward(&QAListener::GamutCallback, percent);
}

void PassListener::TearingCallback(float percent)
{
    forward(&QAListener::TearingCallback, percent);
}

void PassListener::TransitionCallback(float percent)
{
    forward(&QAListener::TransitionCallback, percent);
}
