#include "TestPass.h"

#include "AudioFeed.h"
#include "KFWrap.h"
#include "PictureFeed.h"

#include <algorithm>

namespace {

thread_local TestPass::Seat* currentSeat = nullptr;

// Pictures decoded ahead of the slowest picture test: enough for the tests
// and the threads that convert them to work on different pictures at once,
// few enough to keep a whole programme's run near the memory of one decode.
constexpr size_t PicturesKept = 10;

// Blocks a sound test may read ahead of the slowest: enough that the tests
// seldom wait for each other, few enough to hold little memory.
constexpr size_t BlocksAhead = 64;

} // namespace

TestPass::Seat* TestPass::seat()
{
    return currentSeat;
}

void TestPass::setSeat(Seat* seat)
{
    currentSeat = seat;
}

TestPass::TestPass(std::unique_ptr<KFWrap> shared, int pictureReaders, bool greyWanted)
    : reader(std::move(shared))
{
    if (!reader || !reader->pFormatCtx)
        return;
    KFVideoStream* video = reader->getVideoStream();
    // The picture tests drop the sound, and read no pictures of a format
    // they cannot read.
    reader->discardAudio(true);
    reader->startBuffering();
    if (!video || video->getPixelFormat() == "Other")
        return;
    // No test of a pass reads the BGR pixels themselves: they are drawn on
    // only with the visualisations, and shown only by the timecode test with
    // a display, and neither runs in a pass.
    feed = std::make_unique<PictureFeed>(video, pictureReaders, PicturesKept, false);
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
