#include "ColourLimits.h"

#include <algorithm>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

struct Cell {
    int x0, y0, x1, y1;
};

// Cell `index` of the 2 x 4 grid, left before right, top row first.
Cell cellOf(int index, int width, int height)
{
    const int columns[3] = {0, width / 2, width};
    const int rows[5] = {0, height / 4, (height * 2) / 4, (height * 3) / 4, height};
    const int column = index % 2;
    const int row = index / 2;
    return {columns[column], rows[row], columns[column + 1], rows[row + 1]};
}

// The extremes gathered in registers while a cell is scanned.
struct Extremes {
    int32_t maxR, minR, maxG, minG, maxB, minB, maxY, minY;

    template <typename Record>
    explicit Extremes(const Record& record)
        : maxR(record.maxR)
        , minR(record.minR)
        , maxG(record.maxG)
        , minG(record.minG)
        , maxB(record.maxB)
        , minB(record.minB)
        , maxY(std::numeric_limits<int32_t>::min())
        , minY(std::numeric_limits<int32_t>::max())
    {
    }

    void storeInto(QA_GamutLevel& record) const
    {
        record.maxR = maxR;
        record.minR = minR;
        record.maxG = maxG;
        record.minG = minG;
        record.maxB = maxB;
        record.minB = minB;
    }

    void storeInto(QA_ChromaLevel& record) const
    {
        record.maxR = maxR;
        record.minR = minR;
        record.maxG = maxG;
        record.minG = minG;
        record.maxB = maxB;
        record.minB = minB;
        record.maxY = std::max(record.maxY, maxY);
        record.minY = std::min(record.minY, minY);
    }
};

// Scans a cell of one planar layout. The layout is a template argument so
// that the pixel loop carries no dispatch: `Sample` is the stored sample
// type, `Shift` brings it to the 8-bit scale, and the chroma planes are
// halved horizontally and/or vertically.
template <typename Sample, int Shift, bool HalfWidth, bool HalfHeight, bool WithLuma>
void scanCell(const AVFrame* picture, const Cell& cell, Extremes& e)
{
    const YUVConversion& convert = BT601;
    for (int y = cell.y0; y < cell.y1; ++y) {
        const int chromaRow = HalfHeight ? y / 2 : y;
        const auto* lumaLine
            = reinterpret_cast<const Sample*>(picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0]);
        const auto* uLine = reinterpret_cast<const Sample*>(picture->data[1]
                                                            + static_cast<ptrdiff_t>(chromaRow) * picture->linesize[1]);
        const auto* vLine = reinterpret_cast<const Sample*>(picture->data[2]
                                                            + static_cast<ptrdiff_t>(chromaRow) * picture->linesize[2]);
        for (int x = cell.x0; x < cell.x1; ++x) {
            const int chromaColumn = HalfWidth ? x / 2 : x;
            const int luma = lumaLine[x] >> Shift;
            const RGBTriple rgb = convert(luma, uLine[chromaColumn] >> Shift, vLine[chromaColumn] >> Shift);
            e.maxR = std::max(e.maxR, rgb.r);
            e.minR = std::min(e.minR, rgb.r);
            e.maxG = std::max(e.maxG, rgb.g);
            e.minG = std::min(e.minG, rgb.g);
            e.maxB = std::max(e.maxB, rgb.b);
            e.minB = std::min(e.minB, rgb.b);
            if (WithLuma) {
                e.maxY = std::max(e.maxY, luma);
                e.minY = std::min(e.minY, luma);
            }
        }
    }
}

template <typename Record> void scan(const KFVideoFrameYUV* frame, const Cell& cell, Record* record)
{
    if (!record || cell.x0 >= cell.x1 || cell.y0 >= cell.y1)
        return;
    constexpr bool withLuma = std::is_same_v<Record, QA_ChromaLevel>;
    const int format = YUVHelper::pixelFormatOf(*frame);
    const bool readable = frame->valid && frame->frame;
    Extremes e(*record);
    switch (readable ? format : AV_PIX_FMT_NONE) {
    case AV_PIX_FMT_YUV420P:
        scanCell<uint8_t, 0, true, true, withLuma>(frame->frame, cell, e);
        break;
    case AV_PIX_FMT_YUV422P:
        scanCell<uint8_t, 0, true, false, withLuma>(frame->frame, cell, e);
        break;
    case AV_PIX_FMT_YUV444P:
        scanCell<uint8_t, 0, false, false, withLuma>(frame->frame, cell, e);
        break;
#ifdef QA_UPLOADER_BUILD
    case AV_PIX_FMT_YUV422P10LE:
        scanCell<uint16_t, 2, true, false, withLuma>(frame->frame, cell, e);
        break;
#endif
    default:
        // The first pixel cannot be read: the reader says why, and the rest
        // of the cell is skipped.
        YUVHelper::getYUVPixelFromFrame(asYUVFrameArg(*frame), cell.x0, cell.y0);
        return;
    }
    e.storeInto(*record);
}

template <typename Record> Record combine(const Record* records, int count)
{
    Record result;
    for (int i = 0; i < count; ++i)
        result = MaxChannels(result, records[i]);
    return result;
}

template <typename Record> Record limitsWithFreshThreads(const KFVideoFrameYUV& frame)
{
    if (!frame.frame || frame.width == 0 || frame.height == 0)
        return Record();
    std::array<Record, 8> records;
    std::array<boost::thread, 8> workers;
    for (int i = 0; i < 8; ++i) {
        workers[i]
            = boost::thread([&frame, &records, i] { scan(&frame, cellOf(i, frame.width, frame.height), &records[i]); });
    }
    for (boost::thread& worker : workers)
        worker.join();
    return combine(records.data(), 8);
}

} // namespace

void processSubsection(const KFVideoFrameYUV* frame, int x0, int y0, int x1, int y1, QA_GamutLevel* record)
{
    scan(frame, Cell{x0, y0, x1, y1}, record);
}

void processSubsection(const KFVideoFrameYUV* frame, int x0, int y0, int x1, int y1, QA_ChromaLevel* record)
{
    scan(frame, Cell{x0, y0, x1, y1}, record);
}

QA_GamutLevel MaxChannels(const QA_GamutLevel& a, const QA_GamutLevel& b)
{
    QA_GamutLevel result = a;
    result.maxR = std::max(a.maxR, b.maxR);
    result.minR = std::min(a.minR, b.minR);
    result.maxG = std::max(a.maxG, b.maxG);
    result.minG = std::min(a.minG, b.minG);
    result.maxB = std::max(a.maxB, b.maxB);
    result.minB = std::min(a.minB, b.minB);
    return result;
}

QA_ChromaLevel MaxChannels(const QA_ChromaLevel& a, const QA_ChromaLevel& b)
{
    QA_ChromaLevel result = a;
    result.maxR = std::max(a.maxR, b.maxR);
    result.minR = std::min(a.minR, b.minR);
    result.maxG = std::max(a.maxG, b.maxG);
    result.minG = std::min(a.minG, b.minG);
    result.maxB = std::max(a.maxB, b.maxB);
    result.minB = std::min(a.minB, b.minB);
    result.maxY = std::max(a.maxY, b.maxY);
    result.minY = std::min(a.minY, b.minY);
    return result;
}

QA_GamutLevel getGamutLimits(YUVFrameArg frame)
{
    return limitsWithFreshThreads<QA_GamutLevel>(yuvFrameOf(frame));
}

QA_ChromaLevel getChromaLimits(YUVFrameArg frame)
{
    return limitsWithFreshThreads<QA_ChromaLevel>(yuvFrameOf(frame));
}

template <typename Record> ColourLimitsPool<Record>::ColourLimitsPool()
{
    for (int cell = 0; cell < Cells; ++cell)
        workers[cell] = boost::thread(&ColourLimitsPool::work, this, cell);
}

template <typename Record> ColourLimitsPool<Record>::~ColourLimitsPool()
{
    {
        boost::lock_guard<boost::mutex> lock(mutex);
        quitting = true;
    }
    wake.notify_all();
    for (boost::thread& worker : workers)
        worker.join();
}

template <typename Record> Record ColourLimitsPool<Record>::limitsOf(const KFVideoFrameYUV& picture)
{
    if (!picture.frame || picture.width == 0 || picture.height == 0)
        return Record();
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        frame = &picture;
        records.fill(Record());
        pending = Cells;
        ++generation;
        wake.notify_all();
        done.wait(lock, [this] { return pending == 0; });
        frame = nullptr;
    }
    return combine(records.data(), Cells);
}

template <typename Record> void ColourLimitsPool<Record>::work(int cell)
{
    unsigned long seen = 0;
    for (;;) {
        const KFVideoFrameYUV* picture = nullptr;
        {
            boost::unique_lock<boost::mutex> lock(mutex);
            wake.wait(lock, [&] { return quitting || generation != seen; });
            if (quitting)
                return;
            seen = generation;
            picture = frame;
        }
        scan(picture, cellOf(cell, picture->width, picture->height), &records[cell]);
        boost::lock_guard<boost::mutex> lock(mutex);
        if (--pending == 0)
            done.notify_one();
    }
}

template class ColourLimitsPool<QA_GamutLevel>;
template class ColourLimitsPool<QA_ChromaLevel>;
