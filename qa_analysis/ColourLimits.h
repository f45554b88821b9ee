#pragma once

#include "KFFrames.h"
#include "QAResults.h"
#include "YUVHelper.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <array>
#include <memory>

// The extremes of one frame's RGB values (and luma samples), found by eight
// workers, one per cell of a 2 x 4 grid. The RGB values come from the
// picture's own matrix: the one it is tagged with, else BT.709 for high
// definition and BT.601 for standard definition.
QA_GamutLevel getGamutLimits(YUVFrameArg frame);

// Whether the picture is converted by BT.709 rather than BT.601: tagged so,
// or untagged with more than 576 lines or 720 columns.
bool convertsByBT709(const AVFrame* picture);
QA_ChromaLevel getChromaLimits(YUVFrameArg frame);

// Scans columns x0 ... x1 - 1 of rows y0 ... y1 - 1 into the record; stops at
// the first pixel that cannot be read. A null record is left alone.
void processSubsection(const KFVideoFrameYUV* frame, int x0, int y0, int x1, int y1, QA_GamutLevel* record);
void processSubsection(const KFVideoFrameYUV* frame, int x0, int y0, int x1, int y1, QA_ChromaLevel* record);

// The field-wise union of two records; the verdict is a's.
QA_GamutLevel MaxChannels(const QA_GamutLevel& a, const QA_GamutLevel& b);
QA_ChromaLevel MaxChannels(const QA_ChromaLevel& a, const QA_ChromaLevel& b);

// Eight workers that stay for the length of a test and scan every frame in
// the same 2 x 4 split, each into a record of its own, so that a test does
// not start eight threads per frame.
template <typename Record> class ColourLimitsPool {
public:
    ColourLimitsPool();
    ~ColourLimitsPool();
    ColourLimitsPool(const ColourLimitsPool&) = delete;
    ColourLimitsPool& operator=(const ColourLimitsPool&) = delete;

    // The frame's extremes, as getGamutLimits / getChromaLimits give them.
    Record limitsOf(const KFVideoFrameYUV& frame);

private:
    static constexpr int Cells = 8;
    void work(int cell);

    boost::mutex mutex;
    boost::condition_variable wake;
    boost::condition_variable done;
    const KFVideoFrameYUV* frame = nullptr;
    unsigned long generation = 0;
    int pending = 0;
    bool quitting = false;
    std::array<Record, Cells> records;
    std::array<boost::thread, Cells> workers;
};

extern template class ColourLimitsPool<QA_GamutLevel>;
extern template class ColourLimitsPool<QA_ChromaLevel>;
