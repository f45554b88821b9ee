#pragma once

#include "ColourLimits.h"
#include "KFWrap.h"
#include "QAListener.h"
#include "QATypes.h"

#include <opencv2/core.hpp>

#include <functional>
#include <limits>
#include <memory>
#include <string>

class AudioFeed;
class PictureFeed;
class QATester;
class SharedPicture;

// What every test run shares: its log prefix, its settings, its progress
// callback and the reader it opens on the file.
class QATestRun {
public:
    using ProgressCallback = void (QAListener::*)(float);

    QATestRun(const QATester& tester, std::string prefix, ProgressCallback progress);
    virtual ~QATestRun();
    QATestRun(const QATestRun&) = delete;
    QATestRun& operator=(const QATestRun&) = delete;

    // Writes the prefix followed by `text` into the log.
    void log(const std::string& text) const;

    // A setting read as atoi/atof read it: leading blanks skipped, trailing
    // text ignored, anything else 0.
    int readInteger(const std::string& key, const std::string& defaultValue) const;
    // A ...FrameChecks setting: at least 1, or AllFrames for "all".
    int readFrameChecks(const std::string& key, const std::string& defaultValue) const;
    double readReal(const std::string& key, const std::string& defaultValue) const;

    // Reports step `index` of `total` as a whole percentage, only when it
    // differs from the last one reported (0 at first).
    void reportProgress(int index, int total);

    void streamSetupException(const std::string& text) const;
    void pixelFormatException() const;
    // The listener the test's calls go to: the tester's, or in a pass the
    // one that hands them to the caller's thread.
    QAListener* listener() const;

    KFWrap* reader() const { return sharedWrap ? sharedWrap : wrap.get(); }
    const QATester& tester() const { return owner; }
    const std::string& prefix() const { return logPrefix; }

protected:
    // Opens the reader; false (with the prefix's "Failed to load file..."
    // line) when the file cannot be opened.
    bool openReader();
    void closeReader() { wrap.reset(); }
    // Reads through a reader that others share in place of one of its own.
    void useSharedReader(KFWrap* shared) { sharedWrap = shared; }
    bool readsSharedReader() const { return sharedWrap != nullptr; }

private:
    const QATester& owner;
    std::string logPrefix;
    ProgressCallback progress;
    int lastProgress = 0;
    std::unique_ptr<KFWrap> wrap;
    KFWrap* sharedWrap = nullptr;
};

// How a video test differs from the common shape.
struct VideoTestShape {
    // How the frames available after the slate bound the frame checks.
    enum class FrameLimit {
        // integer part of (rate x duration) less the slate; checks above it
        // become available - integer part of the rate
        Standard,
        // integer part of (rate x whole seconds of the duration) less the
        // slate; checks above it become integer part of (available - rate)
        WholeSeconds,
    };

    const char* prefix;
    // The settings key of the number of frames to check; null for a test
    // that sets its own count.
    const char* frameChecksKey;
    QATestRun::ProgressCallback progress;
    // Logged after the prefix when the test begins.
    const char* beginning = ": Beginning Test.";
    // The listener's text for a file without video; null for the log line's.
    const char* noVideoText = nullptr;
    bool skipsSlate = true;
    FrameLimit frameLimit = FrameLimit::Standard;
    // The prefix of the stopping line, when it is not the test's own.
    const char* stoppingPrefix = nullptr;
    bool logsCompletion = true;
};

// The common run of a picture test: open, skip the slate, examine a number
// of frames with progress, stop. The test works out its verdict between
// stop() and complete(). In a pass the first picture test of a thread reads
// the pass's shared pictures (TestPass.h) instead of opening a reader; what
// it logs, reports and returns is the same.
class VideoTestRun : public QATestRun {
public:
    VideoTestRun(const QATester& tester, const VideoTestShape& shape);
    ~VideoTestRun() override;

    // Everything up to the checks. False when the test must return its
    // initial result (no file, no video, an unreadable pixel format).
    bool start();

    // Hands each valid frame to `examine`, then releases it; `examine`
    // returns false to end the checks at once. Empty reads are retried after
    // 10 ms; more than 100 in a row end the checks.
    void checkFrames(const std::function<bool(KFVideoFrameYUV& frame)>& examine);
    // The same with the frames converted to packed BGR.
    void checkRGBFrames(const std::function<bool(KFVideoFrameRGB& frame)>& examine);

    void stop();
    void complete();

    // The grey form of `frame`, the picture being examined (from `colour`,
    // its copy, when given): made once for every test of a pass that wants
    // it. Read-only.
    cv::Mat greyOf(const KFVideoFrameRGB& frame, const cv::Mat* colour = nullptr) const;
    // The extremes of `frame`, the picture being examined, as `pool` finds
    // them; in a pass worked out once for the gamut and chroma tests.
    QA_GamutLevel gamutLimits(const KFVideoFrameYUV& frame, ColourLimitsPool<QA_GamutLevel>& pool) const;
    QA_ChromaLevel chromaLimits(const KFVideoFrameYUV& frame, ColourLimitsPool<QA_ChromaLevel>& pool) const;

    // The frames to check; with "all", the frames expected after the slate
    // until the checks end, and then those checked.
    int frameChecks() const { return checks; }
    void setFrameChecks(int count) { checks = count; }
    int slateFrames() const { return slate; }
    KFVideoStream* video() const { return reader() ? reader()->getVideoStream() : nullptr; }

private:
    template <typename Frame>
    void loop(Frame (KFVideoStream::*next)(), void (*release)(Frame&),
              const std::function<bool(Frame& frame)>& examine);
    template <typename Frame>
    void feedLoop(const Frame& (*of)(const SharedPicture&), const std::function<bool(Frame& frame)>& examine);
    void leaveFeed();
    void progressAt(int index);

    VideoTestShape shape;
    int checks = 0;
    // Checking every frame after the slate: the loop ends with the stream.
    bool wholeFile = false;
    int slate = 0;
    // In a pass: the shared pictures, this test's reader of them and the
    // picture being examined.
    PictureFeed* feed = nullptr;
    int feedReader = -1;
    std::shared_ptr<const SharedPicture> current;
};

// The common run of a sound test. The test reads its keys after begin(),
// skips the slate and loops over blocks itself between startChecks() and
// stop().
class AudioTestRun : public QATestRun {
public:
    AudioTestRun(const QATester& tester, const char* prefix, ProgressCallback progress);
    ~AudioTestRun() override;

    void begin();
    // Opens the reader without video and checks the audio layout. False when
    // the test must return its initial result.
    bool open();
    void startChecks();
    void stop();
    void complete();
    // Stops the reading: the reader's buffering, or in a pass this test's
    // share of the pass's sound.
    void stopBuffering();

    QA_StreamSetup streamSetup() const { return setup; }

protected:
    // Opens the reader, or in a pass takes the sound that the pass's sound
    // tests share (TestPass.h); false, with the prefix's "Failed to load
    // file..." line, when the file cannot be opened.
    bool openReader();
    // Reads no more than the first `count` audio streams.
    void readFirstStreams(int count);
    // Starts the reader's buffering; a shared reader is buffering already.
    void startBuffering();

    // Logs "Audio Setup is" and the layout's text.
    void logStreamSetup() const;
    // False, with `logLine` logged and the listener told, when the reader
    // has no first audio stream.
    bool requireAudio(const char* logLine) const;

    QA_StreamSetup setup = QA_UNSUPPORTED;

private:
    void leaveFeed();

    // In a pass: the shared sound and this test's reader of it.
    AudioFeed* feed = nullptr;
    int feedReader = -1;
};

// The next block of `stream`: the stream's own, or, for a stream of the
// sound a pass shares, the block every sound test of the pass reads in turn.
// The caller frees it with KFWrap::freeSample().
KFAudioSample nextAudioBlock(KFAudioStream* stream);

// The audio streams the main pair comes from: stream 0 alone for stereo
// streams, streams 0 and 1 for mono ones.
int mainPairStreams(QA_StreamSetup setup);

// A number truncated to an int the way the tests count frames: the integer
// part, with anything that is not a finite number taken as 0.
int truncateToInt(double value);

// The count of a ...FrameChecks setting of "all": every picture or block
// after the slate, to the end of the stream.
constexpr int AllFrames = std::numeric_limits<int>::max();

// The empty reads in a row after which a frame loop gives up.
constexpr int MaxEmptyReads = 100;
