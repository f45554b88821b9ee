#include "PictureFeed.h"

#include "KFVideoStream.h"
#include "PictureDifferences.h"
#include "QATestRun.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// The conversion KFVideoStream::getRGBFromYUV makes, with a scaling context
// of the calling thread's own: a context must not be used by two threads at
// once, and the tests of a pass convert on theirs.
KFVideoFrameRGB convertToBGR(const KFVideoFrameYUV& frame)
{
    struct Scaler {
        SwsContext* context = nullptr;
        ~Scaler() { sws_freeContext(context); }
    };
    thread_local Scaler scaler;

    KFVideoFrameRGB result;
    if (!frame.valid || !frame.frame)
        return result;
    const AVFrame* picture = frame.frame;
    const int width = picture->width;
    const int height = picture->height;
    scaler.context = sws_getCachedContext(scaler.context, width, height, static_cast<AVPixelFormat>(picture->format),
                                          width, height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!scaler.context)
        return result;
    const int size = av_image_get_buffer_size(AV_PIX_FMT_BGR24, width, height, 1);
    if (size <= 0)
        return result;
    auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (!data)
        return result;
    uint8_t* planes[4];
    int strides[4];
    av_image_fill_arrays(planes, strides, data, AV_PIX_FMT_BGR24, width, height, 1);
    sws_scale(scaler.context, picture->data, picture->linesize, 0, height, planes, strides);
    result.data = data;
    result.width = width;
    result.height = height;
    result.pts = frame.pts;
    result.valid = true;
    return result;
}

} // namespace

SharedPicture::SharedPicture(KFVideoFrameYUV yuv, bool keepBGR)
    : picture(yuv)
    , keepBGR(keepBGR)
{
    if (!keepBGR && picture.valid && picture.frame && picture.frame->width > 0 && picture.frame->height > 0) {
        described.width = picture.frame->width;
        described.height = picture.frame->height;
        described.pts = picture.pts;
        described.valid = true;
    }
}

SharedPicture::~SharedPicture()
{
    av_frame_free(&picture.frame);
    std::free(converted.data);
}

const KFVideoFrameRGB& SharedPicture::bgr() const
{
    if (!keepBGR)
        return described;
    std::call_once(bgrOnce, [this] { converted = convertToBGR(picture); });
    return converted;
}

const cv::Mat& SharedPicture::grey() const
{
    std::call_once(greyOnce, [this] {
        KFVideoFrameRGB colour = keepBGR ? bgr() : convertToBGR(picture);
        if (colour.valid && colour.data && colour.width > 0 && colour.height > 0)
            greyPicture = greyImageOf(cv::Mat(colour.height, colour.width, CV_8UC3, colour.data));
        if (!keepBGR)
            std::free(colour.data);
    });
    return greyPicture;
}

PictureFeed::PictureFeed(KFVideoStream* stream, int readerCount, size_t capacity, bool keepBGR)
    : stream(stream)
    , capacity(std::max<size_t>(capacity, 1))
    , keepBGR(keepBGR)
    , readers(static_cast<size_t>(std::max(readerCount, 0)))
{
}

PictureFeed::~PictureFeed()
{
    {
        std::lock_guard lock(mutex);
        ended = true;
    }
    arrived.notify_all();
    for (std::thread& thread : preparers)
        thread.join();
}

void PictureFeed::prepareWith(int threads, std::function<void(const SharedPicture&)> work)
{
    prepare = std::move(work);
    for (int t = 0; t < threads; ++t)
        preparers.emplace_back([this] { prepareLoop(); });
}

void PictureFeed::prepareLoop()
{
    std::unique_lock lock(mutex);
    for (;;) {
        arrived.wait(lock, [&] { return !unprepared.empty() || ended; });
        if (unprepared.empty())
            return;
        auto [index, picture] = std::move(unprepared.front());
        unprepared.pop_front();
        // A picture every reader has passed needs nothing more.
        if (index < firstWanted())
            continue;
        lock.unlock();
        prepare(*picture);
        picture.reset();
        lock.lock();
    }
}

int64_t PictureFeed::firstWanted() const
{
    int64_t first = std::numeric_limits<int64_t>::max();
    for (const Reader& reader : readers) {
        if (reader.left)
            continue;
        // One that has not said where it starts may still want the first.
        first = std::min(first, reader.subscribed ? reader.cursor : 0);
    }
    return first;
}

bool PictureFeed::everyoneLeft() const
{
    return std::all_of(readers.begin(), readers.end(), [](const Reader& reader) { return reader.left; });
}

bool PictureFeed::dropUnwanted()
{
    const int64_t first = firstWanted();
    bool dropped = false;
    while (!kept.empty() && base < first) {
        kept.pop_front();
        ++base;
        dropped = true;
    }
    return dropped;
}

void PictureFeed::produce()
{
    int emptyReads = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            room.wait(lock, [&] { return kept.size() < capacity || everyoneLeft(); });
            if (everyoneLeft())
                break;
        }
        // Decoded outside the lock: the readers go on with what is kept.
        KFVideoFrameYUV frame = stream->getNextYUVFrame();
        if (!frame.valid) {
            // As a test's own loop does: a stream that stays dry has ended.
            if (++emptyReads > MaxEmptyReads || stream->hasEnded())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        emptyReads = 0;
        auto picture = std::make_shared<const SharedPicture>(frame, keepBGR);
        std::lock_guard lock(mutex);
        if (prepare)
            unprepared.emplace_back(count, picture);
        kept.push_back(std::move(picture));
        ++count;
        dropUnwanted();
        arrived.notify_all();
    }
    std::lock_guard lock(mutex);
    ended = true;
    unprepared.clear();
    arrived.notify_all();
}

void PictureFeed::startAt(int64_t index, KFVideoFrameYUV first)
{
    auto picture = std::make_shared<const SharedPicture>(first, keepBGR);
    std::lock_guard lock(mutex);
    base = index;
    count = index;
    if (prepare)
        unprepared.emplace_back(count, picture);
    kept.push_back(std::move(picture));
    ++count;
    arrived.notify_all();
}

void PictureFeed::subscribe(int reader, int64_t first)
{
    std::lock_guard lock(mutex);
    Reader& entry = readers.at(static_cast<size_t>(reader));
    entry.subscribed = true;
    entry.cursor = std::max<int64_t>(first, 0);
    dropUnwanted();
    room.notify_all();
}

std::shared_ptr<const SharedPicture> PictureFeed::next(int reader)
{
    std::unique_lock lock(mutex);
    Reader& entry = readers.at(static_cast<size_t>(reader));
    arrived.wait(lock, [&] { return entry.cursor < count || ended; });
    if (entry.cursor >= count || entry.cursor < base)
        return nullptr;
    std::shared_ptr<const SharedPicture> picture = kept.at(static_cast<size_t>(entry.cursor - base));
    ++entry.cursor;
    if (dropUnwanted())
        room.notify_all();
    return picture;
}

void PictureFeed::leave(int reader)
{
    std::lock_guard lock(mutex);
    readers.at(static_cast<size_t>(reader)).left = true;
    dropUnwanted();
    room.notify_all();
}

const QA_ChromaLevel& PictureFeed::colourLimitsOf(const SharedPicture& picture)
{
    std::call_once(picture.limitsOnce, [&] {
        std::lock_guard lock(limitsMutex);
        if (!limitsPool)
            limitsPool = std::make_unique<ColourLimitsPool<QA_ChromaLevel>>();
        picture.limits = limitsPool->limitsOf(picture.yuv());
    });
    return picture.limits;
}
