#include "ColourLimits.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// A half-open rectangle: x1 and y1 lie just outside it, so neighbouring cells share an edge value
// without sharing pixels.
struct Cell {
    int x0, y0, x1, y1;
};

// Cell `index` of the 2 x 4 grid, left before right, top row first.
Cell cellOf(int index, int width, int height)
{
    // Rounding down leaves the remainder to later cells: width 5 splits at 2, and height 10 gives
    // rows 0, 2, 5, 7, 10. A height below 4 makes some cells empty, which scan skips.
    const int columns[3] = {0, width / 2, width};
    const int rows[5] = {0, height / 4, (height * 2) / 4, (height * 3) / 4, height};
    // Index 5 is column 1, row 2.
    const int column = index % 2;
    const int row = index / 2;
    return {columns[column], rows[row], columns[column + 1], rows[row + 1]};
}

// Four lanes of single-precision values, which the compiler maps onto the
// processor's vector unit.
using Floats = float __attribute__((vector_size(16)));
using Ints = int32_t __attribute__((vector_size(16)));

Floats splat(float value)
{
    return Floats{value, value, value, value};
}

// The comparison and the choice work lane by lane, so the four running extremes stay independent
// until largest or smallest folds them.
Floats larger(Floats a, Floats b)
{
    return a > b ? a : b;
}

Floats smaller(Floats a, Floats b)
{
    return a < b ? a : b;
}

float largest(Floats v)
{
    return std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
}

float smallest(Floats v)
{
    return std::min(std::min(v[0], v[1]), std::min(v[2], v[3]));
}

// The extremes of a cell, kept as the unrounded single-precision values.
// Truncation toward zero never decreases when its argument grows, so the
// extreme of the truncated values is the truncation of the extreme value:
// truncating once at the end gives what truncating every pixel would.
struct Extremes {
    // Starting at the infinities lets the first pixel replace both ends. At least one pixel must
    // be added before storeInto, because an infinity cannot be converted to an int32_t.
    Floats maxR = splat(-HUGE_VALF), minR = splat(HUGE_VALF);
    Floats maxG = splat(-HUGE_VALF), minG = splat(HUGE_VALF);
    Floats maxB = splat(-HUGE_VALF), minB = splat(HUGE_VALF);
    Floats maxY = splat(-HUGE_VALF), minY = splat(HUGE_VALF);

    // Takes in four pixels of luma samples `y` (as floats) whose chroma
    // products are already worked out, with YUVConversion's arithmetic.
    void add(Floats y, Floats red, Floats greenU, Floats greenV, Floats blue)
    {
        // Nothing is clamped, so out-of-range colours stay visible: with neutral chroma, y = 16
        // gives 0, 235 gives about 255 and 255 gives about 278.3.
        const Floats luma = (y - splat(16.0f)) * splat(1.1643835f);
        const Floats r = luma + red;
        const Floats g = luma - greenU - greenV;
        const Floats b = luma + blue;
        maxR = larger(maxR, r);
        minR = smaller(minR, r);
        maxG = larger(maxG, g);
        minG = smaller(minG, g);
        maxB = larger(maxB, b);
        minB = smaller(minB, b);
        // The luma extremes are taken from the sample itself, not from the scaled value used for
        // RGB.
        maxY = larger(maxY, y);
        minY = smaller(minY, y);
    }

    // Puts one pixel in all four lanes; the repeats cannot change an extreme, and the arithmetic
    // stays that of add.
    void addOne(int y, int u, int v, const YUVConversion& convert)
    {
        const float cb = static_cast<float>(u - 128);
        const float cr = static_cast<float>(v - 128);
        add(splat(static_cast<float>(y)), splat(convert.redCr * cr), splat(convert.greenCb * cb),
            splat(convert.greenCr * cr), splat(convert.blueCb * cb));
    }

    // Widens what the record already holds instead of overwriting it, so a reused record must be
    // reset first. The casts truncate toward zero: 278.3 becomes 278 and -0.7 becomes 0.
    template <typename Record> void storeInto(Record& record) const
    {
        record.maxR = std::max(record.maxR, static_cast<int32_t>(largest(maxR)));
        record.minR = std::min(record.minR, static_cast<int32_t>(smallest(minR)));
        record.maxG = std::max(record.maxG, static_cast<int32_t>(largest(maxG)));
        record.minG = std::min(record.minG, static_cast<int32_t>(smallest(minG)));
        record.maxB = std::max(record.maxB, static_cast<int32_t>(largest(maxB)));
        record.minB = std::min(record.minB, static_cast<int32_t>(smallest(minB)));
        // Decided at compile time, so the gamut record needs no luma members.
        if constexpr (std::is_same_v<Record, QA_ChromaLevel>) {
            record.maxY = std::max(record.maxY, static_cast<int32_t>(largest(maxY)));
            record.minY = std::min(record.minY, static_cast<int32_t>(smallest(minY)));
        }
    }
};

// The matrix the picture was made with: the one its stream is tagged with,
// and for an untagged picture BT.709 for high definition (more than 576
// lines or more than 720 columns), BT.601 for standard definition.
const YUVConversion& conversionOf(const AVFrame* picture)
{
    switch (picture->colorspace) {
    case AVCOL_SPC_BT709:
        return BT709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return BT601;
    default:
        return picture->height > 576 || picture->width > 720 ? BT709 : BT601;
    }
}

} // namespace

bool convertsByBT709(const AVFrame* picture)
{
    return &conversionOf(picture) == &BT709;
}

namespace {

template <typename Sample, int Shift> Floats samples(const Sample* p, int step)
{
    // A shift of 2 takes 10-bit samples to 8 bits, dropping the lowest two: 940 becomes 235.
    const Ints values{p[0] >> Shift, p[step] >> Shift, p[2 * step] >> Shift, p[3 * step] >> Shift};
    return __builtin_convertvector(values, Floats);
}

// Scans a cell of one planar layout. The layout is a template argument so
// that the pixel loop carries no dispatch: `Sample` is the stored sample
// type, `Shift` brings it to the 8-bit scale, and the chroma planes are
// halved horizontally and/or vertically. Four pixels (four chroma pairs
// when the chroma is halved, eight pixels then) go through at a time.
template <typename Sample, int Shift, bool HalfWidth, bool HalfHeight>
void scanCell(const AVFrame* picture, const Cell& cell, Extremes& e)
{
    const YUVConversion& convert = conversionOf(picture);
    const Floats red = splat(convert.redCr), greenU = splat(convert.greenCb);
    const Floats greenV = splat(convert.greenCr), blue = splat(convert.blueCb);
    const Floats half = splat(128.0f);
    constexpr int Step = HalfWidth ? 8 : 4;
    for (int y = cell.y0; y < cell.y1; ++y) {
        const int chromaRow = HalfHeight ? y / 2 : y;
        const auto* lumaLine
            = reinterpret_cast<const Sample*>(picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0]);
        const auto* uLine = reinterpret_cast<const Sample*>(picture->data[1]
                                                            + static_cast<ptrdiff_t>(chromaRow) * picture->linesize[1]);
        const auto* vLine = reinterpret_cast<const Sample*>(picture->data[2]
                                                            + static_cast<ptrdiff_t>(chromaRow) * picture->linesize[2]);
        auto one = [&](int x) {
            const int chromaColumn = HalfWidth ? x / 2 : x;
            e.addOne(lumaLine[x] >> Shift, uLine[chromaColumn] >> Shift, vLine[chromaColumn] >> Shift, convert);
        };
        int x = cell.x0;
        // A cell may start on the second pixel of a chroma pair.
        if (HalfWidth && (x & 1) && x < cell.x1)
            one(x++);
        for (; x + Step <= cell.x1; x += Step) {
            const int chromaColumn = HalfWidth ? x / 2 : x;
            const Floats cb = samples<Sample, Shift>(uLine + chromaColumn, 1) - half;
            const Floats cr = samples<Sample, Shift>(vLine + chromaColumn, 1) - half;
            const Floats r = red * cr, gu = greenU * cb, gv = greenV * cr, b = blue * cb;
            if (HalfWidth) {
                e.add(samples<Sample, Shift>(lumaLine + x, 2), r, gu, gv, b);
                e.add(samples<Sample, Shift>(lumaLine + x + 1, 2), r, gu, gv, b);
            } else {
                e.add(samples<Sample, Shift>(lumaLine + x, 1), r, gu, gv, b);
            }
        }
        for (; x < cell.x1; ++x)
            one(x);
    }
}

template <typename Record> void scan(const KFVideoFrameYUV* frame, const Cell& cell, Record* record)
{
    // Also ensures that a scanned cell has at least one pixel, which storeInto relies on.
    if (!record || cell.x0 >= cell.x1 || cell.y0 >= cell.y1)
        return;
    const int format = YUVHelper::pixelFormatOf(*frame);
    const bool readable = frame->valid && frame->frame;
    Extremes e;
    // An unreadable frame is sent to the default branch whatever its format says, and its record
    // stays untouched.
    switch (readable ? format : AV_PIX_FMT_NONE) {
    case AV_PIX_FMT_YUV420P:
        scanCell<uint8_t, 0, true, true>(frame->frame, cell, e);
        break;
    case AV_PIX_FMT_YUV422P:
        scanCell<uint8_t, 0, true, false>(frame->frame, cell, e);
        break;
    case AV_PIX_FMT_YUV444P:
        scanCell<uint8_t, 0, false, false>(frame->frame, cell, e);
        break;
#ifdef QA_UPLOADER_BUILD
    case AV_PIX_FMT_YUV422P10LE:
        scanCell<uint16_t, 2, true, false>(frame->frame, cell, e);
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
    // The default record comes first, so the result carries its verdict, not a cell's. Its
    // extremes must be ones that real values can widen.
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
        // The index is captured by value because the loop goes on changing it. The frame and
        // records are captured by reference, so the threads must be joined before this function
        // returns.
        workers[i]
            = boost::thread([&frame, &records, i] { scan(&frame, cellOf(i, frame.width, frame.height), &records[i]); });
    }
    for (boost::thread& worker : workers)
        worker.join();
    return combine(records.data(), 8);
}

} // namespace

// The bounds are not checked against the picture; the caller must keep them within it.
void processSubsection(const KFVideoFrameYUV* frame, int x0, int y0, int x1, int y1, QA_GamutLevel* record)
{
    scan(frame, Cell{x0, y0, x1, y1}, record);
}

void processSubsection(const KFVideoFrameYUV* frame, int x0, int y0, int x1, int y1, QA_ChromaLevel* record)
{
    scan(frame, Cell{x0, y0, x1, y1}, record);
}

namespace {

template <typename Record> Record uniteRGB(const Record& a, const Record& b)
{
    // Copying a first carries over the fields not merged below, including a's verdict.
    Record result = a;
    result.maxR = std::max(a.maxR, b.maxR);
    result.minR = std::min(a.minR, b.minR);
    result.maxG = std::max(a.maxG, b.maxG);
    result.minG = std::min(a.minG, b.minG);
    result.maxB = std::max(a.maxB, b.maxB);
    result.minB = std::min(a.minB, b.minB);
    return result;
}

} // namespace

QA_GamutLevel MaxChannels(const QA_GamutLevel& a, const QA_GamutLevel& b)
{
    return uniteRGB(a, b);
}

QA_ChromaLevel MaxChannels(const QA_ChromaLevel& a, const QA_ChromaLevel& b)
{
    QA_ChromaLevel result = uniteRGB(a, b);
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
    // Workers may run at once: the header declares the thread array last, so the mutex, conditions
    // and counters already exist.
    for (int cell = 0; cell < Cells; ++cell)
        workers[cell] = boost::thread(&ColourLimitsPool::work, this, cell);
}

template <typename Record> ColourLimitsPool<Record>::~ColourLimitsPool()
{
    {
        // Setting the flag under the mutex means a worker cannot miss it between testing its
        // condition and going to sleep. The lock is released before joining, since workers need it
        // to wake and leave.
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
        // Calls on one pool must not overlap: the wait below releases the mutex, and a second call
        // would reset the records and count still in use.
        boost::unique_lock<boost::mutex> lock(mutex);
        frame = &picture;
        // Cleared for each picture, because scans only widen a record.
        records.fill(Record());
        pending = Cells;
        ++generation;
        wake.notify_all();
        // Blocking until the count is 0 keeps the caller's picture alive while workers read it.
        // The condition is tested again after a spurious wake-up.
        done.wait(lock, [this] { return pending == 0; });
        frame = nullptr;
    }
    // Reading without the lock works because the workers have finished, and their locked countdown
    // makes their writes visible here.
    return combine(records.data(), Cells);
}

template <typename Record> void ColourLimitsPool<Record>::work(int cell)
{
    unsigned long seen = 0;
    for (;;) {
        const KFVideoFrameYUV* picture = nullptr;
        {
            boost::unique_lock<boost::mutex> lock(mutex);
            // Comparing generations stops a quick worker from scanning the same picture twice, and
            // lets one that was not yet waiting at the notify still find the new picture.
            wake.wait(lock, [&] { return quitting || generation != seen; });
            if (quitting)
                return;
            seen = generation;
            picture = frame;
        }
        // Runs outside the lock so that the cells are scanned in parallel; each worker writes only
        // its own record.
        scan(picture, cellOf(cell, picture->width, picture->height), &records[cell]);
        boost::lock_guard<boost::mutex> lock(mutex);
        // Only the last worker to finish wakes the caller, the single thread waiting on this
        // condition.
        if (--pending == 0)
            done.notify_one();
    }
}

// The member definitions are in this source file, so a pool for another record type needs its own
// instantiation here.
template class ColourLimitsPool<QA_GamutLevel>;
template class ColourLimitsPool<QA_ChromaLevel>;
