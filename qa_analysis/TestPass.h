#pragma once

#include "QAListener.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AudioFeed;
class KFWrap;
class PictureFeed;

// A pass runs several tests of one QATester at once, each on a thread of its
// own, over one reader: the picture tests read the pictures of one shared
// feed. What a test on such a thread finds of its pass is its seat.
class TestPass {
public:
    // One test's place in the pass, on that test's thread.
    struct Seat {
        TestPass* pass = nullptr;
        // The test's reader of the feed, or -1 for a test that reads no
        // pictures; taken by the first picture test the thread runs.
        int pictureReader = -1;
        bool pictureReaderTaken = false;
        // The same for the sound tests' reader of the pass's sound.
        int soundReader = -1;
        bool soundReaderTaken = false;
        // Where the test's listener calls go: onto the caller's thread.
        QAListener* listener = nullptr;
    };

    // The seat of the test this thread runs, or null outside a pass.
    static Seat* seat();
    static void setSeat(Seat* seat);

    // The reader every picture test of the pass shares; null when the pass
    // has no picture test.
    KFWrap* sharedReader() const { return reader.get(); }
    // Null without a readable video stream.
    PictureFeed* pictureFeed() const { return feed.get(); }
    // The picture the feed's decoding began with: past the slate after a
    // seek, else 0.
    int64_t firstPictureDecoded() const { return firstDecoded; }
    // The reader every sound test of the pass shares, and the blocks it
    // lends them; null when the pass has no sound test.
    KFWrap* sharedSoundReader() const { return soundReader.get(); }
    AudioFeed* audioFeed() const { return sound.get(); }

    // Hands `call` to the caller's thread, which makes it in the order posted.
    void post(std::function<void()> call);

    // Starts buffering the shared reader and decoding for `pictureReaders`;
    // with `greyWanted`, the pictures' BGR and grey forms are made ahead of
    // the tests by a few threads of the pass's own.
    // With `slateSeconds` of 0 or more every picture test skips that slate,
    // and where the file allows, a reader that `reopen` opens is moved past
    // it by a seek in place of `reader`, which would decode it.
    TestPass(std::unique_ptr<KFWrap> reader, int pictureReaders, bool greyWanted, int slateSeconds = -1,
             const std::function<std::unique_ptr<KFWrap>()>& reopen = {});
    // Starts buffering `soundReader` for `soundReaders` sound tests, which
    // read no more than its first `streamsRead` audio streams (all of them
    // when negative).
    void shareSound(std::unique_ptr<KFWrap> soundReader, int soundReaders, int streamsRead);
    ~TestPass();
    TestPass(const TestPass&) = delete;
    TestPass& operator=(const TestPass&) = delete;

    // On the caller's thread: makes the posted calls until `finished` says
    // so and none is left; `finished` and `afterCalls` are asked under the
    // pass's lock each time something changed.
    void serve(const std::function<bool()>& finished, const std::function<void()>& afterCalls);
    // Wakes serve() to look again.
    void notify();

private:
    std::unique_ptr<KFWrap> reader;
    std::unique_ptr<PictureFeed> feed;
    int64_t firstDecoded = 0;
    std::unique_ptr<KFWrap> soundReader;
    std::unique_ptr<AudioFeed> sound;
    std::unique_ptr<std::thread> producer;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::function<void()>> calls;
};

// A listener that hands every call to the caller's thread of a pass, for
// `target` there.
class PassListener final : public QAListener {
public:
    PassListener(TestPass& pass, QAListener* target)
        : pass(pass)
        , target(target)
    {
    }
    void PixelFormatException() override;
    void StreamSetupException(std::string text) override;
    void LoudnessCallback(float percent) override;
    void PhaseCallback(float percent) override;
    void LevelsCallback(float percent) override;
    void MonoCallback(float percent) override;
    void FrameRateCallback(float percent) override;
    void FieldDominanceCallback(float percent) override;
    void PullDownCallback(float percent) override;
    void DropFrameCallback(float percent) override;
    void ChromaCallback(float percent) override;
    void GamutCallback(float percent) override;
    void TearingCallback(float percent) override;
    void TransitionCallback(float percent) override;

private:
    void forward(void (QAListener::*slot)(float), float percent);

    TestPass& pass;
    QAListener* target;
};
