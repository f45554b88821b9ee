// Several tests over one reading of the file.

#include "AudioFeed.h"
#include "KFWrap.h"
#include "Logger.h"
#include "PictureFeed.h"
#include "QAMeasurementSink.h"
#include "QATestRun.h"
#include "QATester.h"
#include "TestPass.h"
#include "Visual.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// Hands every call to the caller's sink, one at a time, whichever test's
// thread makes it.
class SerialSink final : public QAMeasurementSink {
public:
    explicit SerialSink(QAMeasurementSink* target)
        : target(target)
    {
    }

    void loudnessPairStarted(int sampleRate) override
    {
        std::lock_guard lock(mutex);
        target->loudnessPairStarted(sampleRate);
    }
    void loudnessPairSamples(const float* frames, size_t count) override
    {
        std::lock_guard lock(mutex);
        target->loudnessPairSamples(frames, count);
    }
    void loudnessPairEnded() override
    {
        std::lock_guard lock(mutex);
        target->loudnessPairEnded();
    }
    void loudnessProgrammeStarted(int sampleRate, const int* slots, size_t channels) override
    {
        std::lock_guard lock(mutex);
        target->loudnessProgrammeStarted(sampleRate, slots, channels);
    }
    void loudnessProgrammeSamples(const float* frames, size_t count) override
    {
        std::lock_guard lock(mutex);
        target->loudnessProgrammeSamples(frames, count);
    }
    void loudnessProgrammeEnded() override
    {
        std::lock_guard lock(mutex);
        target->loudnessProgrammeEnded();
    }
    void chromaPictureChecked(const QAPicture& picture) override
    {
        std::lock_guard lock(mutex);
        target->chromaPictureChecked(picture);
    }

private:
    QAMeasurementSink* target;
    std::mutex mutex;
};

// Sets a member for a while and puts the old value back.
template <typename Value> class Swapped {
public:
    Swapped(Value& place, Value value)
        : place(place)
        , old(place)
    {
        place = value;
    }
    ~Swapped() { place = old; }
    Swapped(const Swapped&) = delete;
    Swapped& operator=(const Swapped&) = delete;

private:
    Value& place;
    Value old;
};

} // namespace

void QATester::runInOnePass(const std::vector<QAPassTest>& tests)
{
    const bool timecode
        = std::any_of(tests.begin(), tests.end(), [](const QAPassTest& test) { return test.test == QA_TEST_TIMECODE; });
    if (visual || tests.size() < 2 || (timecode && Visual::displayAvailable())) {
        for (const QAPassTest& test : tests) {
            Swapped<QAListener*> to(listener, test.listener ? test.listener : listener);
            if (test.run)
                test.run(*this);
        }
        return;
    }

    int pictureTests = 0;
    for (const QAPassTest& test : tests)
        pictureTests += isPictureTest(test.test) ? 1 : 0;
    const bool greyWanted = std::any_of(tests.begin(), tests.end(), [](const QAPassTest& test) {
        return test.test == QA_TEST_PULLDOWN || test.test == QA_TEST_TEARING || test.test == QA_TEST_TRANSITIONS;
    });
    // The frame-rate and timecode tests read from the first picture on;
    // without them every picture test skips the slate.
    const bool slateSkipped = std::none_of(tests.begin(), tests.end(), [](const QAPassTest& test) {
        return test.test == QA_TEST_FRAME_RATE || test.test == QA_TEST_TIMECODE;
    });
    TestPass pass(pictureTests > 0 ? openReader() : nullptr, pictureTests, greyWanted, slateSkipped ? slateSeconds : -1,
                  [this] { return openReader(); });
    int soundTests = 0;
    bool everyStream = false;
    for (const QAPassTest& test : tests) {
        soundTests += isSoundTest(test.test) ? 1 : 0;
        // The level test measures every stream; the others the main pair.
        everyStream = everyStream || test.test == QA_TEST_AUDIO_LEVELS;
    }
    if (soundTests > 0) {
        std::unique_ptr<KFWrap> sound = openReader();
        const QA_StreamSetup setup = sound->pFormatCtx ? getAudioStreamSetup(sound.get()) : QA_UNSUPPORTED;
        const int streamsRead = everyStream || setup == QA_UNSUPPORTED ? -1 : mainPairStreams(setup);
        pass.shareSound(std::move(sound), soundTests, streamsRead);
    }

    std::unique_ptr<SerialSink> serialSink = measurementSink ? std::make_unique<SerialSink>(measurementSink) : nullptr;
    Swapped<QAMeasurementSink*> sink(measurementSink, serialSink ? serialSink.get() : nullptr);

    const size_t count = tests.size();
    std::vector<std::unique_ptr<PassListener>> listeners;
    std::vector<std::vector<std::string>> lines(count);
    // Written by the tests' threads, read by serve(), under the pass's lock.
    std::vector<char> done(count, 0);
    std::mutex doneMutex;
    // What the first of the callers' calls that threw threw.
    std::exception_ptr failure;
    std::vector<std::thread> threads;
    // Every listener is made before the first thread starts: the threads
    // read the vector, which must not grow under them.
    for (const QAPassTest& test : tests)
        listeners.push_back(std::make_unique<PassListener>(pass, test.listener ? test.listener : listener));
    int nextPictureReader = 0;
    int nextSoundReader = 0;
    for (size_t k = 0; k < count; ++k) {
        const QAPassTest& test = tests[k];
        const int pictureReader = isPictureTest(test.test) ? nextPictureReader++ : -1;
        const int soundReader = isSoundTest(test.test) ? nextSoundReader++ : -1;
        threads.emplace_back([&, k, pictureReader, soundReader] {
            TestPass::Seat seat;
            seat.pass = &pass;
            seat.pictureReader = pictureReader;
            seat.soundReader = soundReader;
            seat.listener = listeners[k].get();
            TestPass::setSeat(&seat);
            Logger::captureOnThisThread(&lines[k]);
            try {
                if (tests[k].run)
                    tests[k].run(*this);
            } catch (...) {
                std::lock_guard lock(doneMutex);
                if (!failure)
                    failure = std::current_exception();
            }
            Logger::captureOnThisThread(nullptr);
            TestPass::setSeat(nullptr);
            // A picture test that never read the pictures must not hold them.
            if (pictureReader >= 0 && pass.pictureFeed())
                pass.pictureFeed()->leave(pictureReader);
            // Nor a sound test the blocks.
            if (soundReader >= 0 && pass.audioFeed())
                pass.audioFeed()->leave(soundReader);
            {
                std::lock_guard lock(doneMutex);
                done[k] = 1;
            }
            pass.notify();
        });
    }

    size_t written = 0;
    const auto writeFinished = [&] {
        for (;;) {
            {
                std::lock_guard lock(doneMutex);
                if (written == count || !done[written])
                    return;
            }
            if (logger) {
                for (const std::string& line : lines[written])
                    logger->Log(line);
            }
            ++written;
        }
    };
    pass.serve([&] { return written == count; }, writeFinished);
    for (std::thread& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}
