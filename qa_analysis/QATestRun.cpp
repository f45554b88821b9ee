#include "QATestRun.h"

#include "AudioFeed.h"
#include "Logger.h"
#include "PictureDifferences.h"
#include "PictureFeed.h"
#include "QATester.h"
#include "Settings.h"
#include "TestPass.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>
#include <opencv2/highgui.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

void sleepMs(int ms)
{
    boost::this_thread::sleep_for(boost::chrono::milliseconds(ms));
}

} // namespace

int mainPairStreams(QA_StreamSetup setup)
{
    return isStereoStreamSetup(setup) ? 1 : 2;
}

// Converting an out-of-range double to int is undefined in C++, so non-finite values and both ends
// are handled before the cast. The cast drops the fraction towards zero: 149.85 gives 149 and
// -4.97 gives -4.
int truncateToInt(double value)
{
    if (!std::isfinite(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// The tester is held by reference and must outlive the run.
QATestRun::QATestRun(const QATester& tester, std::string prefix, ProgressCallback progress)
    : owner(tester)
    , logPrefix(std::move(prefix))
    , progress(progress)
{
}

QATestRun::~QATestRun() = default;

void QATestRun::log(const std::string& text) const
{
    if (Logger* logger = owner.getLogger())
        logger->Log(logPrefix + text);
}

int QATestRun::readInteger(const std::string& key, const std::string& defaultValue) const
{
    return std::atoi(owner.getSettings()->GetValueOf(key, defaultValue).c_str());
}

int QATestRun::readFrameChecks(const std::string& key, const std::string& defaultValue) const
{
    std::string value = owner.getSettings()->GetValueOf(key, defaultValue);
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    value.erase(value.begin(), std::find_if_not(value.begin(), value.end(), blank));
    value.erase(std::find_if_not(value.rbegin(), value.rend(), blank).base(), value.end());
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (value == "all")
        return AllFrames;
    return std::max(1, std::atoi(value.c_str()));
}

double QATestRun::readReal(const std::string& key, const std::string& defaultValue) const
{
    return std::atof(owner.getSettings()->GetValueOf(key, defaultValue).c_str());
}

void QATestRun::reportProgress(int index, int total)
{
    // Exact integer arithmetic: in single precision 53/100 * 100 truncates
    // to 52, and the callback would never hear 53 or 59.
    const int percent = total > 0 ? static_cast<int>(static_cast<int64_t>(index) * 100 / total) : 0;
    QAListener* to = listener();
    if (percent != lastProgress && to && progress) {
        (to->*progress)(static_cast<float>(percent));
        lastProgress = percent;
    }
}

QAListener* QATestRun::listener() const
{
    if (TestPass::Seat* seat = TestPass::seat())
        return seat->listener;
    return owner.getListener();
}

void QATestRun::streamSetupException(const std::string& text) const
{
    if (QAListener* to = listener())
        to->StreamSetupException(text);
}

void QATestRun::pixelFormatException() const
{
    if (QAListener* to = listener())
        to->PixelFormatException();
}

bool QATestRun::openReader()
{
    // The reader is stored before the check, so after a failure reader() is not null but has no
    // format context.
    wrap = owner.openReader();
    if (!wrap->pFormatCtx) {
        log(": Failed to load file...");
        return false;
    }
    return true;
}

VideoTestRun::VideoTestRun(const QATester& tester, const VideoTestShape& shape)
    : QATestRun(tester, shape.prefix, shape.progress)
    , shape(shape)
{
}

VideoTestRun::~VideoTestRun()
{
    leaveFeed();
}

void VideoTestRun::leaveFeed()
{
    current.reset();
    if (feed)
        feed->leave(feedReader);
    feed = nullptr;
}

bool VideoTestRun::start()
{
    log(shape.beginning);
    checks = shape.frameChecksKey ? readFrameChecks(shape.frameChecksKey, "100") : 0;
    wholeFile = checks == AllFrames;
    TestPass::Seat* seat = TestPass::seat();
    const bool shared = seat && seat->pass->sharedReader() && seat->pictureReader >= 0 && !seat->pictureReaderTaken;
    if (shared) {
        seat->pictureReaderTaken = true;
        useSharedReader(seat->pass->sharedReader());
        feed = seat->pass->pictureFeed();
        feedReader = seat->pictureReader;
        if (!reader()->pFormatCtx) {
            log(": Failed to load file...");
            return false;
        }
        log(": Buffering...");
    } else {
        if (!openReader())
            return false;
        reader()->discardAudio(true);
        log(": Buffering...");
        reader()->startBuffering();
    }

    KFVideoStream* stream = video();
    if (!stream) {
        log(": No video stream.");
        streamSetupException(shape.noVideoText ? std::string(shape.noVideoText) : prefix() + ": No video stream.");
        return false;
    }
    const std::string format = stream->getPixelFormat();
    log(": Detected " + format);
    if (format == "Other") {
        pixelFormatException();
        return false;
    }

    const float fps = stream->getFPS();
    slate = 0;
    if (shape.skipsSlate) {
        log(": Dumping slate...");
        slate = truncateToInt(static_cast<float>(tester().getSlateSeconds()) * fps);
        if (feed)
            feed->subscribe(feedReader, slate);
        // A file shorter than its slate runs dry before the count is reached.
        int skipped = feed ? slate : 0;
        int emptyReads = 0;
        while (skipped < slate) {
            KFVideoFrameYUV frame = stream->getNextYUVFrame();
            if (frame.valid) {
                av_frame_free(&frame.frame);
                ++skipped;
                emptyReads = 0;
            } else {
                if (++emptyReads > MaxEmptyReads || stream->hasEnded())
                    break;
                sleepMs(10);
            }
        }
    }

    // Without a known duration the frames are read until the stream ends.
    const double duration = stream->getDurationSeconds();
    if (wholeFile) {
        // Every frame after the slate: as many as the duration promises, for
        // the progress, until the stream ends.
        if (duration >= 0.0)
            checks = std::max<int>(1, truncateToInt(static_cast<double>(truncateToInt(fps * duration)) - slate));
    } else if (duration >= 0.0 && shape.frameLimit == VideoTestShape::FrameLimit::Standard) {
        const int64_t available = static_cast<int64_t>(truncateToInt(fps * duration)) - slate;
        if (checks > available)
            checks = truncateToInt(static_cast<double>(available - truncateToInt(fps)));
    } else if (duration >= 0.0) {
        const int64_t available = static_cast<int64_t>(truncateToInt(std::trunc(duration) * fps)) - slate;
        if (checks > available)
            checks = truncateToInt(static_cast<double>(available) - fps);
    }
    if (feed && !shape.skipsSlate)
        feed->subscribe(feedReader, 0);
    log(": Starting Checks.");
    return true;
}

namespace {

void releaseYUV(KFVideoFrameYUV& frame)
{
    av_frame_free(&frame.frame);
}

// The pixel buffer is released with free(), not av_frame_free(), so each frame type must keep its
// own release function.
void releaseRGB(KFVideoFrameRGB& frame)
{
    std::free(frame.data);
    frame.data = nullptr;
}

const KFVideoFrameYUV& yuvOf(const SharedPicture& picture)
{
    return picture.yuv();
}

const KFVideoFrameRGB& bgrOf(const SharedPicture& picture)
{
    return picture.bgr();
}

} // namespace

template <typename Frame>
void VideoTestRun::loop(Frame (KFVideoStream::*next)(), void (*release)(Frame&),
                        const std::function<bool(Frame& frame)>& examine)
{
    KFVideoStream* stream = video();
    int emptyReads = 0;
    int i = 0;
    for (; i < checks || (wholeFile && i < AllFrames);) {
        Frame frame = (stream->*next)();
        if (!frame.valid) {
            // Nothing more will come once the stream has ended.
            if (++emptyReads > MaxEmptyReads || stream->hasEnded())
                break;
            sleepMs(10);
            continue;
        }
        if (!examine(frame)) {
            release(frame);
            break;
        }
        if (tester().isVisual())
            cv::waitKey(1);
        progressAt(i);
        release(frame);
        emptyReads = 0;
        ++i;
    }
    if (wholeFile)
        checks = i;
}

// The same loop over the shared pictures: they are only lent, and a stream
// that ran dry has ended for every test at once.
template <typename Frame>
void VideoTestRun::feedLoop(const Frame& (*of)(const SharedPicture&), const std::function<bool(Frame& frame)>& examine)
{
    int emptyReads = 0;
    int i = 0;
    for (; i < checks || (wholeFile && i < AllFrames);) {
        current = feed->next(feedReader);
        if (!current)
            break;
        Frame frame = of(*current);
        if (!frame.valid) {
            current.reset();
            if (++emptyReads > MaxEmptyReads)
                break;
            continue;
        }
        const bool goOn = examine(frame);
        current.reset();
        if (!goOn)
            break;
        progressAt(i);
        emptyReads = 0;
        ++i;
    }
    if (wholeFile)
        checks = i;
}

void VideoTestRun::progressAt(int index)
{
    // Past the frames the duration promised, the whole file's checks stay
    // below 100 until they end.
    reportProgress(wholeFile ? std::min(index, checks - 1) : index, checks);
}

void VideoTestRun::checkFrames(const std::function<bool(KFVideoFrameYUV& frame)>& examine)
{
    if (feed)
        feedLoop<KFVideoFrameYUV>(yuvOf, examine);
    else
        loop<KFVideoFrameYUV>(&KFVideoStream::getNextYUVFrame, releaseYUV, examine);
}

void VideoTestRun::checkRGBFrames(const std::function<bool(KFVideoFrameRGB& frame)>& examine)
{
    if (feed)
        feedLoop<KFVideoFrameRGB>(bgrOf, examine);
    else
        loop<KFVideoFrameRGB>(&KFVideoStream::getNextRGBFrame, releaseRGB, examine);
}

QA_GamutLevel VideoTestRun::gamutLimits(const KFVideoFrameYUV& frame, ColourLimitsPool<QA_GamutLevel>& pool) const
{
    if (!current || !feed)
        return pool.limitsOf(frame);
    const QA_ChromaLevel& limits = feed->colourLimitsOf(*current);
    QA_GamutLevel level;
    level.maxR = limits.maxR;
    level.minR = limits.minR;
    level.maxG = limits.maxG;
    level.minG = limits.minG;
    level.maxB = limits.maxB;
    level.minB = limits.minB;
    return level;
}

QA_ChromaLevel VideoTestRun::chromaLimits(const KFVideoFrameYUV& frame, ColourLimitsPool<QA_ChromaLevel>& pool) const
{
    if (!current || !feed)
        return pool.limitsOf(frame);
    return feed->colourLimitsOf(*current);
}

cv::Mat VideoTestRun::greyOf(const KFVideoFrameRGB& frame, const cv::Mat* colour) const
{
    if (current)
        return current->grey();
    return greyImageOf(colour ? *colour : colourImageOf(frame));
}

void VideoTestRun::stop()
{
    if (shape.stoppingPrefix) {
        if (Logger* logger = tester().getLogger())
            logger->Log(std::string(shape.stoppingPrefix) + ": Stopping Test...");
    } else {
        log(": Stopping Test...");
    }
    if (readsSharedReader())
        leaveFeed();
    else
        reader()->stopBuffering();
    // Only the visualisations open windows.
    if (tester().isVisual())
        cv::destroyAllWindows();
}

void VideoTestRun::complete()
{
    if (shape.logsCompletion)
        log(": Test Complete.");
    // From here on reader() and video() return null.
    closeReader();
}

AudioTestRun::AudioTestRun(const QATester& tester, const char* prefix, ProgressCallback progress)
    : QATestRun(tester, prefix, progress)
{
}

AudioTestRun::~AudioTestRun()
{
    leaveFeed();
}

void AudioTestRun::leaveFeed()
{
    if (feed)
        feed->leave(feedReader);
    feed = nullptr;
}

bool AudioTestRun::openReader()
{
    TestPass::Seat* seat = TestPass::seat();
    if (!seat || !seat->pass->sharedSoundReader() || seat->soundReader < 0 || seat->soundReaderTaken)
        return QATestRun::openReader();
    seat->soundReaderTaken = true;
    useSharedReader(seat->pass->sharedSoundReader());
    feed = seat->pass->audioFeed();
    feedReader = seat->soundReader;
    if (!reader()->pFormatCtx) {
        log(": Failed to load file...");
        return false;
    }
    return true;
}

void AudioTestRun::readFirstStreams(int count)
{
    if (feed)
        feed->readFirstStreams(feedReader, count);
    else
        reader()->readFirstAudioStreams(count);
}

void AudioTestRun::startBuffering()
{
    if (!readsSharedReader())
        reader()->startBuffering();
}

void AudioTestRun::stopBuffering()
{
    if (readsSharedReader())
        leaveFeed();
    else
        reader()->stopBuffering();
}

KFAudioSample nextAudioBlock(KFAudioStream* stream)
{
    TestPass::Seat* seat = TestPass::seat();
    AudioFeed* feed = seat && seat->soundReaderTaken ? seat->pass->audioFeed() : nullptr;
    if (feed && feed->reads(stream))
        return feed->next(seat->soundReader, stream);
    return stream->getNextSample();
}

void AudioTestRun::begin()
{
    log(": Beginning Test.");
}

bool AudioTestRun::open()
{
    if (!openReader())
        return false;
    reader()->discardVideo(true);
    setup = QATester::getAudioStreamSetup(reader());
    if (setup == QA_UNSUPPORTED) {
        log(": Unsupported stream layout, bailing out.");
        streamSetupException(prefix() + ": Unsupported stream setup");
        return false;
    }
    logStreamSetup();
    log(": Buffering...");
    readFirstStreams(mainPairStreams(setup));
    startBuffering();
    return requireAudio(": No audio stream.");
}

void AudioTestRun::logStreamSetup() const
{
    // The text is a new array owned by this method; log() has finished with it before release()
    // deletes it.
    char* text = QATester::getStreamSetupText(setup);
    log(std::string(": Audio Setup is ") + text);
    QATester::release(&text);
}

bool AudioTestRun::requireAudio(const char* logLine) const
{
    if (reader()->getAudioStream(0))
        return true;
    log(logLine);
    streamSetupException(prefix() + ": No Audio Stream.");
    return false;
}

void AudioTestRun::startChecks()
{
    log(": Starting Checks.");
}

void AudioTestRun::stop()
{
    log(": Stopping Test...");
    stopBuffering();
}

void AudioTestRun::complete()
{
    log(": Test Complete.");
    closeReader();
}
