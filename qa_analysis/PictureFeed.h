#pragma once

#include "ColourLimits.h"
#include "KFFrames.h"

#include <opencv2/core.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class KFVideoStream;

// One decoded picture lent to every picture test of a pass, read-only. Its
// packed BGR form and its grey form are made once, by the first test that
// asks, whichever thread it runs on.
class SharedPicture {
public:
    // With `keepBGR` false the BGR form serves only to make the grey one:
    // bgr() then describes the picture without its pixels (data null) and
    // the BGR pixels are freed as soon as the grey form is made.
    SharedPicture(KFVideoFrameYUV yuv, bool keepBGR);
    ~SharedPicture();
    SharedPicture(const SharedPicture&) = delete;
    SharedPicture& operator=(const SharedPicture&) = delete;

    const KFVideoFrameYUV& yuv() const { return picture; }
    // The picture as KFVideoStream::getRGBFromYUV converts it; not valid when
    // it cannot be converted.
    const KFVideoFrameRGB& bgr() const;
    // The BGR picture in grey, as greyImageOf() makes it.
    const cv::Mat& grey() const;

private:
    friend class PictureFeed;
    KFVideoFrameYUV picture;
    bool keepBGR;
    // Without keepBGR: the picture's BGR record without pixels.
    KFVideoFrameRGB described;
    mutable std::once_flag bgrOnce;
    mutable KFVideoFrameRGB converted;
    mutable std::once_flag greyOnce;
    mutable cv::Mat greyPicture;
    mutable std::once_flag limitsOnce;
    mutable QA_ChromaLevel limits;
};

// The pictures of one video stream, decoded once, in order, for a known
// number of readers (the picture tests of a pass). Each reader says from
// which picture on it reads (0, or the first after its slate) and leaves
// when it is done; a picture is kept until every reader still reading has
// passed it, and the decoding waits while `capacity` pictures are kept, so
// the memory stays bounded whatever the file's length.
class PictureFeed {
public:
    // `keepBGR` as for SharedPicture.
    PictureFeed(KFVideoStream* stream, int readers, size_t capacity, bool keepBGR);
    // Waits for the preparing threads.
    ~PictureFeed();
    PictureFeed(const PictureFeed&) = delete;
    PictureFeed& operator=(const PictureFeed&) = delete;

    // Has `threads` threads call `prepare` on each picture as it is decoded,
    // ahead of the readers (to make the forms they will ask for); call it
    // before produce().
    void prepareWith(int threads, std::function<void(const SharedPicture&)> prepare);

    // The stream has been moved on to picture `index`, `first`, which the
    // feed takes; call it before produce().
    void startAt(int64_t index, KFVideoFrameYUV first);
    // Decodes until the stream runs dry or every reader has left; the
    // producer's thread body.
    void produce();

    // Reader `reader` (0 ... readers - 1) reads from picture `first` on.
    void subscribe(int reader, int64_t first);
    // The reader's next picture; null once the stream has run dry.
    std::shared_ptr<const SharedPicture> next(int reader);
    // The reader reads no more (also one that never subscribed).
    void leave(int reader);

    // The picture's extremes as ColourLimitsPool<QA_ChromaLevel> finds them,
    // worked out once for the gamut and chroma tests (whose R, G and B
    // extremes are the same).
    const QA_ChromaLevel& colourLimitsOf(const SharedPicture& picture);

private:
    struct Reader {
        bool subscribed = false;
        bool left = false;
        int64_t cursor = 0;
    };
    // The first picture some reader may still want; under the lock.
    int64_t firstWanted() const;
    bool everyoneLeft() const;
    // True when a picture was dropped.
    bool dropUnwanted();
    void prepareLoop();

    KFVideoStream* stream;
    size_t capacity;
    bool keepBGR;
    mutable std::mutex mutex;
    // Readers and preparers wait for pictures; the producer waits for room.
    std::condition_variable arrived;
    std::condition_variable room;
    std::vector<Reader> readers;
    // Pictures from `base` on, in order.
    std::deque<std::shared_ptr<const SharedPicture>> kept;
    int64_t base = 0;
    int64_t count = 0;
    bool ended = false;
    // Decoded pictures not yet prepared, with their numbers.
    std::function<void(const SharedPicture&)> prepare;
    std::deque<std::pair<int64_t, std::shared_ptr<const SharedPicture>>> unprepared;
    std::vector<std::thread> preparers;
    // Made on first use; one picture at a time.
    std::mutex limitsMutex;
    std::unique_ptr<ColourLimitsPool<QA_ChromaLevel>> limitsPool;
};
