#include "YUVHelper.h"
#include "QAMeasurementSink.h"
#include "SyntheticFrame.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

YUVPixel pixel(int y, int u, int v)
{
    YUVPixel p;
    p.y = y;
    p.u = u;
    p.v = v;
    // A default-constructed pixel counts as invalid and would be refused by the conversion, so the
    // flag has to be set here.
    p.valid = true;
    return p;
}

struct ConversionCase {
    int y, u, v;
    int r601, g601, b601;
    int r709, g709, b709;
};

} // namespace

TEST(YUVHelper, ConvertsStudioRangeWithoutClamping)
{
    // Expected results may leave 0..255 and drop the fraction toward zero. For V = 240, BT.601 red
    // is about 1.596 * 112 = 178.75, expected as 178, and BT.709 green is about -59.7, expected as
    // -59.
    const ConversionCase cases[] = {
        {16, 128, 128, 0, 0, 0, 0, 0, 0},
        {235, 128, 128, 255, 255, 255, 255, 255, 255},
        {16, 128, 240, 178, -91, 0, 200, -59, 0},
        {235, 16, 128, 255, 298, 29, 255, 278, 18},
        {126, 128, 128, 128, 128, 128, 128, 128, 128},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "," << c.u << "," << c.v);
        const RGBTriple bt601 = YUVHelper::YUVtoRGB601(pixel(c.y, c.u, c.v));
        EXPECT_TRUE(bt601.valid);
        EXPECT_EQ(bt601.r, c.r601);
        EXPECT_EQ(bt601.g, c.g601);
        EXPECT_EQ(bt601.b, c.b601);
        const RGBTriple bt709 = YUVHelper::YUVtoRGB709(pixel(c.y, c.u, c.v));
        EXPECT_EQ(bt709.r, c.r709);
        EXPECT_EQ(bt709.g, c.g709);
        EXPECT_EQ(bt709.b, c.b709);
    }
    const RGBTriple invalid = YUVHelper::YUVtoRGB601(YUVPixel());
    EXPECT_FALSE(invalid.valid);
    EXPECT_EQ(invalid.r, 0);
}

TEST(YUVHelper, PrecomputedConversionMatchesToTheBit)
{
    // Steps of 3, 5 and 7 give 86 * 52 * 37 = 165464 combinations, including values outside studio
    // range. ASSERT stops at the first mismatch instead of reporting thousands.
    for (int y = 0; y < 256; y += 3) {
        for (int u = 0; u < 256; u += 5) {
            for (int v = 0; v < 256; v += 7) {
                const RGBTriple slow = YUVHelper::YUVtoRGB601(pixel(y, u, v));
                const RGBTriple fast = BT601(y, u, v);
                ASSERT_EQ(slow.r, fast.r);
                ASSERT_EQ(slow.g, fast.g);
                ASSERT_EQ(slow.b, fast.b);
                const RGBTriple slow709 = YUVHelper::YUVtoRGB709(pixel(y, u, v));
                const RGBTriple fast709 = BT709(y, u, v);
                ASSERT_EQ(slow709.g, fast709.g);
            }
        }
    }
}

// The conversion the engine publishes for its callers is the tests' own, for
// every 8-bit pixel.
TEST(YUVHelper, PublishedBT601ConversionIsTheTestsOwn)
{
    for (int y = 0; y < 256; ++y) {
        for (int u = 0; u < 256; ++u) {
            for (int v = 0; v < 256; ++v) {
                const RGBTriple tests = BT601(y, u, v);
                const QA_RGB published = bt601ToRGB(y, u, v);
                ASSERT_EQ(published.r, tests.r);
                ASSERT_EQ(published.g, tests.g);
                ASSERT_EQ(published.b, tests.b);
            }
        }
    }
    const QA_RGB black = bt601ToRGB(16, 128, 128);
    EXPECT_EQ(black.r, 0);
    EXPECT_EQ(black.g, 0);
    EXPECT_EQ(black.b, 0);
    const QA_RGB outOfGamut = bt601ToRGB(16, 128, 240);
    EXPECT_EQ(outOfGamut.r, 178);
    EXPECT_EQ(outOfGamut.g, -91);
    EXPECT_EQ(outOfGamut.b, 0);
}

// A row's figures count what bt601ToRGB puts outside 0..255, pixel by pixel,
// with the chroma of a pixel where its layout keeps it.
TEST(YUVHelper, RowFiguresAreThoseOfThePublishedConversion)
{
    std::vector<uint8_t> luma(257), cb(257), cr(257);
    for (size_t i = 0; i < luma.size(); ++i) {
        luma[i] = static_cast<uint8_t>((i * 37 + 11) % 256);
        cb[i] = static_cast<uint8_t>((i * 101 + 7) % 256);
        cr[i] = static_cast<uint8_t>((i * 53 + 200) % 256);
    }
    const auto outside = [](int32_t value) { return value < 0 || value > 255; };
    for (const bool halfWidth : {false, true}) {
        SCOPED_TRACE(halfWidth ? "chroma halved" : "full chroma");
        const int32_t width = halfWidth ? 257 : 256;
        size_t expected = 0;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t chroma = halfWidth ? x / 2 : x;
            const QA_RGB rgb = bt601ToRGB(luma[x], cb[chroma], cr[chroma]);
            expected += outside(rgb.r) || outside(rgb.g) || outside(rgb.b) ? 1 : 0;
        }
        const QA_RowFigures row = bt601RowFigures(luma.data(), cb.data(), cr.data(), width, halfWidth);
        EXPECT_GT(expected, 0u);
        EXPECT_EQ(row.outOfGamut, expected);
        EXPECT_EQ(row.minY, *std::min_element(luma.begin(), luma.begin() + width));
        EXPECT_EQ(row.maxY, *std::max_element(luma.begin(), luma.begin() + width));
    }
    const QA_RowFigures empty = bt601RowFigures(luma.data(), cb.data(), cr.data(), 0, false);
    EXPECT_EQ(empty.outOfGamut, 0u);
}

TEST(YUVHelper, AddressesTheChromaSamplesOfEachLayout)
{
    // Each sample holds its own column and row, so the pixel tells where it was read.
    auto position = [](int plane, int column, int row) { return plane == 0 ? column : plane == 1 ? column : row; };
    SyntheticFrame yuv420(AV_PIX_FMT_YUV420P, 16, 16, position);
    const YUVPixel a = YUVHelper::getYUVPixelFromFrame(asYUVFrameArg(yuv420.record), 4, 6);
    // In 4:2:0 both chroma coordinates are halved rounding down, so (5, 7) shares sample (2, 3)
    // with (4, 6), while luma keeps column 5.
    const YUVPixel b = YUVHelper::getYUVPixelFromFrame(asYUVFrameArg(yuv420.record), 5, 7);
    EXPECT_EQ(a.u, 2);
    EXPECT_EQ(a.v, 3);
    EXPECT_EQ(b.u, a.u);
    EXPECT_EQ(b.v, a.v);
    EXPECT_EQ(b.y, 5);

    // 4:2:2 halves only the column: (5, 7) reads chroma at (2, 7).
    SyntheticFrame yuv422(AV_PIX_FMT_YUV422P, 16, 16, position);
    const YUVPixel c = YUVHelper::getYUVPixelFromFrame(asYUVFrameArg(yuv422.record), 5, 7);
    EXPECT_EQ(c.u, 2);
    EXPECT_EQ(c.v, 7);

    SyntheticFrame yuv444(AV_PIX_FMT_YUV444P, 16, 16, position);
    const YUVPixel d = YUVHelper::getYUVPixelFromFrame(asYUVFrameArg(yuv444.record), 5, 7);
    EXPECT_EQ(d.u, 5);
    EXPECT_EQ(d.v, 7);
    EXPECT_TRUE(d.valid);
}

TEST(YUVHelper, RefusesLayoutsItCannotRead)
{
    SyntheticFrame packed(AV_PIX_FMT_YUYV422, 8, 2, 100, 100, 100);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(YUVHelper::getYUVPixelFromFrame(asYUVFrameArg(packed.record), 0, 0).valid);
    EXPECT_FALSE(YUVHelper::getYUVPixelFromFrame(asYUVFrameArg(packed.record), 1, 0).valid);
    const std::string message
        = "YUVHelper::getYUVPixelFromFrame - specified pixel format not supported, expected (444, 422, 420).\n";
    // The message is expected twice because each refused read prints it again.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message + message);

    // Ten-bit samples are expected scaled to eight bits by dropping two bits: 940 / 4 = 235, 512 /
    // 4 = 128, 960 / 4 = 240. Builds without QA_UPLOADER_BUILD refuse the format instead.
    SyntheticFrame tenBit(AV_PIX_FMT_YUV422P10LE, 8, 2, 940, 512, 960);
    testing::internal::CaptureStdout();
    const YUVPixel p = YUVHelper::getYUVPixelFromFrame(asYUVFrameArg(tenBit.record), 3, 1);
    const std::string printed = testing::internal::GetCapturedStdout();
#ifdef QA_UPLOADER_BUILD
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.y, 235);
    EXPECT_EQ(p.u, 128);
    EXPECT_EQ(p.v, 240);
    EXPECT_EQ(printed, "");
#else
    EXPECT_FALSE(p.valid);
    EXPECT_EQ(printed, message);
#endif
}
