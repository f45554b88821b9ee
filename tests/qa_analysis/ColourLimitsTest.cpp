#include "ColourLimits.h"
#include "SyntheticFrame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

namespace {

// The extremes worked out pixel by pixel through the public reader and
// conversion, as a reference for the optimised scans.
QA_ChromaLevel referenceLimits(const KFVideoFrameYUV& frame)
{
    // Relies on a fresh record whose maxima are low and minima high enough for the first pixel to
    // replace both; otherwise the defaults would show up as extremes.
    QA_ChromaLevel level;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const YUVPixel p = YUVHelper::getYUVPixelFromFrame(asYUVFrameArg(frame), x, y);
            const RGBTriple rgb = YUVHelper::YUVtoRGB601(p);
            level.maxR = std::max(level.maxR, rgb.r);
            level.minR = std::min(level.minR, rgb.r);
            level.maxG = std::max(level.maxG, rgb.g);
            level.minG = std::min(level.minG, rgb.g);
            level.maxB = std::max(level.maxB, rgb.b);
            level.minB = std::min(level.minB, rgb.b);
            level.maxY = std::max(level.maxY, p.y);
            level.minY = std::min(level.minY, p.y);
        }
    }
    return level;
}

void expectSameExtremes(const QA_ChromaLevel& a, const QA_ChromaLevel& b)
{
    EXPECT_EQ(a.maxR, b.maxR);
    EXPECT_EQ(a.minR, b.minR);
    EXPECT_EQ(a.maxG, b.maxG);
    EXPECT_EQ(a.minG, b.minG);
    EXPECT_EQ(a.maxB, b.maxB);
    EXPECT_EQ(a.minB, b.minB);
    EXPECT_EQ(a.maxY, b.maxY);
    EXPECT_EQ(a.minY, b.minY);
}

} // namespace

TEST(ColourLimits, GathersTheExtremesOfAFrame)
{
    // Neutral chroma makes R, G and B equal, and luma 126 becomes 1.164 x (126 - 16) = 128.04, so
    // 128. Luma 16 below is the black end and becomes 0.
    SyntheticFrame grey(AV_PIX_FMT_YUV422P, 64, 32, 126, 128, 128);
    const QA_GamutLevel gamut = getGamutLimits(asYUVFrameArg(grey.record));
    EXPECT_FALSE(gamut.withinLimits);
    EXPECT_EQ(gamut.maxR, 128);
    EXPECT_EQ(gamut.minR, 128);
    EXPECT_EQ(gamut.maxG, 128);
    EXPECT_EQ(gamut.minB, 128);

    SyntheticFrame black(AV_PIX_FMT_YUV420P, 64, 32, 16, 128, 128);
    EXPECT_EQ(getGamutLimits(asYUVFrameArg(black.record)).minR, 0);
    EXPECT_EQ(getChromaLimits(asYUVFrameArg(black.record)).minY, 16);
}

TEST(ColourLimits, MatchesAPixelByPixelScanInEveryLayoutAndOddSize)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(0, 255);
    std::uniform_int_distribution<int> wideSample(0, 1023);
    struct Case {
        AVPixelFormat format;
        int width, height;
    };
    // 1 pixel high leaves six cells empty; 3 wide splits the columns [0, 1) and [1, 3).
    const Case cases[] = {
        {AV_PIX_FMT_YUV420P, 37, 21},    {AV_PIX_FMT_YUV422P, 64, 1},
        {AV_PIX_FMT_YUV444P, 3, 9},      {AV_PIX_FMT_YUV422P, 1, 1},
#ifdef QA_UPLOADER_BUILD
        {AV_PIX_FMT_YUV422P10LE, 45, 7},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const bool wide = c.format == AV_PIX_FMT_YUV422P10LE;
        SyntheticFrame frame(c.format, c.width, c.height,
                             [&](int, int, int) { return wide ? wideSample(random) : sample(random); });
        const QA_ChromaLevel reference = referenceLimits(frame.record);
        expectSameExtremes(getChromaLimits(asYUVFrameArg(frame.record)), reference);
        ColourLimitsPool<QA_ChromaLevel> pool;
        expectSameExtremes(pool.limitsOf(frame.record), reference);
        expectSameExtremes(pool.limitsOf(frame.record), reference);
    }
}

TEST(ColourLimits, ScansTheHalfOpenRectangleAndStopsAtAnUnreadablePixel)
{
    SyntheticFrame frame(AV_PIX_FMT_YUV444P, 3, 1,
                         [](int plane, int column, int) { return plane == 0 ? 16 + column * 100 : 128; });
    QA_ChromaLevel right;
    // Luma is 16, 116 and 216 in columns 0 to 2. Starting at column 1 must leave out the 16, and
    // the end, 3, is itself not read.
    processSubsection(&frame.record, 1, 0, 3, 1, &right);
    EXPECT_EQ(right.minY, 116);
    EXPECT_EQ(right.maxY, 216);
    // A null result must be tolerated. The cast is needed because a bare nullptr names no record
    // type.
    processSubsection(&frame.record, 0, 0, 3, 1, static_cast<QA_ChromaLevel*>(nullptr));

    SyntheticFrame packed(AV_PIX_FMT_YUYV422, 4, 2, 100, 100, 100);
    QA_GamutLevel untouched;
    testing::internal::CaptureStdout();
    processSubsection(&packed.record, 0, 0, 4, 2, &untouched);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::StartsWith("YUVHelper::getYUVPixelFromFrame"));
    // Still the default, so no pixel of the packed picture was recorded.
    EXPECT_EQ(untouched.maxR, QA_GamutLevel().maxR);
}

TEST(ColourLimits, MaxChannelsUnitesExtremesAndKeepsTheFirstVerdict)
{
    QA_GamutLevel initial;
    QA_GamutLevel scanned;
    scanned.withinLimits = true;
    scanned.maxR = 200;
    scanned.minR = -3;
    scanned.maxG = 10;
    scanned.minG = 5;
    scanned.maxB = 255;
    scanned.minB = 0;
    const QA_GamutLevel united = MaxChannels(initial, scanned);
    EXPECT_FALSE(united.withinLimits);
    EXPECT_EQ(united.maxR, 200);
    EXPECT_EQ(united.minR, -3);
    EXPECT_EQ(united.maxB, 255);
    EXPECT_EQ(united.minB, 0);
    // With the arguments swapped the verdict is true: it follows the first one and is not
    // combined.
    EXPECT_TRUE(MaxChannels(scanned, initial).withinLimits);
}
