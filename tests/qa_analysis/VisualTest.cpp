#include "Visual.h"
#include "support/TestMedia.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Takes int so that callers can pass computed values; the casts keep the low 8 bits, so a value
// above 255 wraps instead of saturating.
cv::Vec3b bgr(int b, int g, int r)
{
    return cv::Vec3b(static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r));
}

const cv::Vec3b Black = bgr(0, 0, 0);
const cv::Vec3b White = bgr(255, 255, 255);

// A decoded picture made in memory, released with the test.
class Picture {
public:
    Picture(AVPixelFormat format, int width, int height)
    {
        picture = av_frame_alloc();
        picture->format = format;
        picture->width = width;
        picture->height = height;
        EXPECT_EQ(av_frame_get_buffer(picture, 0), 0);
        // FFmpeg does not clear new buffers. Zeroing them gives samples that a test leaves alone a
        // known value, row padding included.
        for (AVBufferRef* buffer : picture->buf)
            if (buffer)
                std::memset(buffer->data, 0, buffer->size);
        // record borrows the frame that picture owns; only the destructor frees it, so what
        // frame() returns is usable for the Picture's lifetime.
        record.frame = picture;
        record.width = width;
        record.height = height;
        record.valid = true;
#ifdef QA_UPLOADER_BUILD
        record.pixelFormat = format;
#endif
    }
    ~Picture()
    {
        av_frame_free(&picture);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Only for 4:4:4 pictures, where every pixel has its own samples.
    void set(int x, int y, int luma, int cb, int cr)
    {
        const int values[3] = {luma, cb, cr};
        for (int plane = 0; plane < 3; ++plane)
            picture->data[plane][y * picture->linesize[plane] + x] = static_cast<uint8_t>(values[plane]);
    }

    const KFVideoFrameYUV& frame() const
    {
        return record;
    }

private:
    AVFrame* picture = nullptr;
    KFVideoFrameYUV record;
};

// One block of audio values in the given format, owning its bytes.
struct Block {
    // T has to match the format number: the tables here pair 0 with uint8_t, 1 with int16_t and 2
    // with int32_t. count is in values, not bytes, so two int16_t values give 4 bytes and a count
    // of 2.
    template <typename T>
    Block(int format, const std::vector<T>& values)
        : bytes(values.size() * sizeof(T))
    {
        std::memcpy(bytes.data(), values.data(), bytes.size());
        // Taken once bytes has its final size, since a reallocation would leave the pointer
        // dangling.
        sample.data = bytes.data();
        sample.sampleFormat = format;
        sample.bytesPerSample = sizeof(T);
        sample.count = static_cast<int32_t>(values.size());
    }
    // The sample points into its own bytes.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    std::vector<uint8_t> bytes;
    KFAudioSample sample;
};

// The rows of a column that are not black, as first and last; nullopt when
// all are black.
std::optional<std::pair<int, int>> litRows(const cv::Mat& image, int column)
{
    // Only the outer bounds are kept, so black gaps between them go unnoticed: lit rows 127 and
    // 130 give (127, 130).
    std::optional<std::pair<int, int>> span;
    for (int row = 0; row < image.rows; ++row) {
        if (image.at<cv::Vec3b>(row, column) == Black) {
            continue;
        }
        if (!span)
            span = std::make_pair(row, row);
        span->second = row;
    }
    return span;
}

// The three text lines with baselines at rows 20, 40 and 60 from column 20,
// each in its own colour: every lit pixel of a line's band is that colour
// blended into black, and each line lights enough pixels to be text.
void expectTextLines(const cv::Mat& image, const std::vector<cv::Vec3b>& colourMasks)
{
    for (size_t line = 0; line < colourMasks.size(); ++line) {
        const cv::Vec3b mask = colourMasks[line];
        const int baseline = 20 * static_cast<int>(line + 1);
        int lit = 0;
        // The bands are rows 10 to 21, 30 to 41 and 50 to 61, so no line's pixels are judged by
        // another line's colour.
        for (int row = baseline - 10; row <= baseline + 1; ++row) {
            for (int column = 20; column < std::min(image.cols, 100); ++column) {
                const cv::Vec3b pixel = image.at<cv::Vec3b>(row, column);
                if (pixel == Black)
                    continue;
                // The mask holds 0 or 1 per channel. A softened edge pixel (0, 180, 0) under the
                // green mask has level 180 and matches, while a trace of red in it would fail.
                const uint8_t level = std::max({pixel[0], pixel[1], pixel[2]});
                EXPECT_EQ(pixel, bgr(mask[0] * level, mask[1] * level, mask[2] * level))
                    << "row " << row << " column " << column;
                ++lit;
            }
        }
        EXPECT_GT(lit, 10) << "line at row " << baseline;
    }
}

} // namespace

TEST(VisualCleanImage, IsBlackOfTheAskedSizeOrEmptyWhenEitherSideIsZero)
{
    const struct {
        int width;
        int height;
        bool empty;
    } cases[] = {{1152, 256, false}, {3, 5, false}, {0, 256, true}, {7, 0, true}, {0, 0, true}};
    for (const auto& c : cases) {
        const cv::Mat image = Visual::createCleanImage(c.width, c.height);
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        ASSERT_EQ(image.empty(), c.empty);
        if (c.empty)
            continue;
        EXPECT_EQ(image.type(), CV_8UC3);
        EXPECT_EQ(image.cols, c.width);
        EXPECT_EQ(image.rows, c.height);
        // countNonZero accepts a single channel only; reshape(1) views the three channels as one
        // wider row of bytes without copying.
        EXPECT_EQ(cv::countNonZero(image.reshape(1)), 0);
    }

    const cv::Mat waveform = Visual::createCleanImage(1152);
    EXPECT_EQ(waveform.size(), cv::Size(1152, 256));
    EXPECT_TRUE(Visual::createCleanImage(0).empty());
}

TEST(VisualPlotPoint, AddsWithWrapFromTheZeroRowToTheValueAndTwiceAtZero)
{
    // Rows outside the image (-5, 300) are dropped rather than written.
    for (int y : {0, 100, 127, 200, 255, -5, 300}) {
        SCOPED_TRACE(testing::Message() << "y " << y);
        cv::Mat image(256, 3, CV_8UC3, cv::Scalar(10, 20, 30));
        // The last arguments are red, green and blue. Red starts at 30, so one pass gives 280,
        // wrapped to 24, and two passes give 530, wrapped to 18; a saturating add would stop at
        // 255.
        Visual::plotPoint(1, y, image, 250, 1, 2);
        for (int row = 0; row < 256; ++row) {
            // A y outside the image still draws the part of the line inside it: -5 covers rows 0
            // to 127 and 300 covers rows 127 to 255. Only y = 127 adds twice to its row.
            const bool inRange = row >= std::min(127, y) && row <= std::max(127, y);
            const int times = (inRange ? 1 : 0) + (y == 127 && row == 127 ? 1 : 0);
            ASSERT_EQ(image.at<cv::Vec3b>(row, 1), bgr(10 + 2 * times, 20 + times, (30 + 250 * times) % 256))
                << "row " << row;
            ASSERT_EQ(image.at<cv::Vec3b>(row, 0), bgr(10, 20, 30));
            ASSERT_EQ(image.at<cv::Vec3b>(row, 2), bgr(10, 20, 30));
        }
    }
}

TEST(VisualWaveform, MapsFullScaleAndSilenceOfEachFormatToTheirRows)
{
    // Half scale is 63.5 rows, cut to 63: up is 127 - 63 = 64 and down is 127 + 63 = 190. Block
    // cannot be copied, so each one is built in place inside the array, which relies on C++17 copy
    // elision.
    const struct {
        const char* name;
        Block block;
        int row;
    } cases[] = {
        {"16-bit full scale up", Block(1, std::vector<int16_t>{32767}), 0},
        {"16-bit full scale down", Block(1, std::vector<int16_t>{-32768}), 254},
        {"16-bit silence", Block(1, std::vector<int16_t>{0}), 127},
        {"16-bit half scale", Block(1, std::vector<int16_t>{16384}), 64},
        {"32-bit full scale up", Block(2, std::vector<int32_t>{INT32_MAX}), 0},
        {"32-bit full scale down", Block(2, std::vector<int32_t>{INT32_MIN}), 254},
        {"32-bit half scale down", Block(2, std::vector<int32_t>{-1073741824}), 190},
        {"8-bit 127", Block(0, std::vector<uint8_t>{127}), 0},
        {"8-bit 128 is -127", Block(0, std::vector<uint8_t>{128}), 254},
        {"8-bit 255 is 0", Block(0, std::vector<uint8_t>{255}), 127},
        {"8-bit 200 is -55", Block(0, std::vector<uint8_t>{200}), 182},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same block twice: one yellow line from the zero row to the value.
        const cv::Mat image = Visual::drawSamples(c.block.sample, c.block.sample);
        ASSERT_EQ(image.size(), cv::Size(1, 256));
        const auto span = litRows(image, 0);
        ASSERT_TRUE(span);
        // min and max order the span on either side of the zero row: row 64 gives (64, 127), row
        // 190 gives (127, 190).
        EXPECT_EQ(*span, std::make_pair(std::min(127, c.row), std::max(127, c.row)));
        // Silence lights its row from both passes of each channel: 2 x 255
        // wraps to 254.
        EXPECT_EQ(image.at<cv::Vec3b>(c.row, 0), c.row == 127 ? bgr(0, 254, 254) : bgr(0, 255, 255));
    }
}

TEST(VisualWaveform, DrawsChannelOneGreenChannelTwoRedAndTheirOverlapYellow)
{
    // Full scale up fills rows 0 to 127 in green, and full scale down fills rows 127 to 254 in
    // red. They share only the zero row, and row 255 is out of reach of both.
    const Block up(1, std::vector<int16_t>{32767});
    const Block down(1, std::vector<int16_t>{-32768});
    const cv::Mat image = Visual::drawSamples(up.sample, down.sample);
    ASSERT_EQ(image.size(), cv::Size(1, 256));
    for (int row = 0; row < 256; ++row) {
        const cv::Vec3b expected = row < 127 ? bgr(0, 255, 0)
            : row == 127                     ? bgr(0, 255, 255)
            : row < 255                      ? bgr(0, 0, 255)
                                             : Black;
        ASSERT_EQ(image.at<cv::Vec3b>(row, 0), expected) << "row " << row;
    }
}

TEST(VisualWaveform, EqualChannelsOfAFullBlockDrawOneYellowLineUnderTheLabels)
{
    // The minus sign below makes the first half wave negative. At 0.02 radians per column it lasts
    // until about column 157, so the wave keeps clear of the labels, which sit above the zero row.
    std::vector<int16_t> values(1152);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int16_t>(-30000 * std::sin(static_cast<double>(i) * 0.02));
    const Block a(1, values);
    const Block b(1, values);
    const cv::Mat image = Visual::drawSamples(a.sample, b.sample);
    ASSERT_EQ(image.size(), cv::Size(1152, 256));

    // The labels end well before column 100, and the wave stays below the
    // zero row there; past them every column holds a single run through the
    // zero row, and only yellow.
    int tallest = 0;
    for (int column = 100; column < image.cols; ++column) {
        const auto span = litRows(image, column);
        ASSERT_TRUE(span) << "column " << column;
        ASSERT_LE(span->first, 127);
        ASSERT_GE(span->second, 127);
        tallest = std::max(tallest, span->second - span->first);
        for (int row = span->first; row <= span->second; ++row) {
            const cv::Vec3b pixel = image.at<cv::Vec3b>(row, column);
            ASSERT_EQ(pixel[0], 0) << "column " << column << " row " << row;
            ASSERT_EQ(pixel[1], pixel[2]) << "column " << column << " row " << row;
            ASSERT_GT(pixel[1], 200) << "column " << column << " row " << row;
        }
    }
    // 30,000 of 32,767 reaches about 116 of the 127 rows, so a wave of the right height passes
    // 100.
    EXPECT_GT(tallest, 100);

    expectTextLines(image, {bgr(0, 1, 0), bgr(0, 0, 1), bgr(0, 1, 1)});
}

TEST(VisualWaveform, DrawsNothingWhenTheBlocksDifferInCountOrOneIsEmpty)
{
    const Block two(1, std::vector<int16_t>{1, 2});
    const Block three(1, std::vector<int16_t>{1, 2, 3});
    // The copies share the bytes of two, so each differs from a valid sample in one field only.
    KFAudioSample noData = two.sample;
    noData.data = nullptr;
    KFAudioSample noCount = two.sample;
    noCount.count = 0;

    const struct {
        const char* name;
        const KFAudioSample& a;
        const KFAudioSample& b;
    } cases[] = {
        {"counts differ", two.sample, three.sample},
        {"no data in A", noData, two.sample},
        {"no data in B", two.sample, noData},
        {"count 0", noCount, noCount},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(Visual::drawSamples(c.a, c.b).empty()) << c.name;
    EXPECT_TRUE(Visual::drawSample(noData).empty());
    EXPECT_EQ(Visual::drawSample(three.sample).size(), cv::Size(3, 256));
}

TEST(VisualTimecodes, WritesDropFrameGreenNonDropFrameRedAndTheFrameNumberWhite)
{
    // Frame 1800 at 30 frames per second is the first full minute, where drop-frame numbering
    // leaves out 00 and 01.
    const cv::Mat image = Visual::drawTimecodes("00:01:00;02", "00:01:00:00", 1800);
    ASSERT_EQ(image.size(), cv::Size(150, 80));
    expectTextLines(image, {bgr(0, 1, 0), bgr(0, 0, 1), bgr(1, 1, 1)});
}

TEST(VisualImageData, CopiesTheConvertedFrameOrNothingWhenItIsUnusable)
{
    // The values run from 1 to 29 x 7 + 1 = 204 without repeating, so a swapped channel or shifted
    // pixel cannot match by chance.
    std::vector<uint8_t> bytes(5 * 2 * 3);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    KFVideoFrameRGB frame;
    frame.data = bytes.data();
    frame.width = 5;
    frame.height = 2;
    frame.valid = true;

    const cv::Mat image = Visual::drawImageData(frame);
    ASSERT_EQ(image.size(), cv::Size(5, 2));
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 5; ++column) {
            // Rows follow each other without padding, 3 bytes per pixel: row 1, column 2 starts at
            // (5 + 2) x 3 = 21.
            const uint8_t* source = &bytes[(row * 5 + column) * 3];
            EXPECT_EQ(image.at<cv::Vec3b>(row, column), bgr(source[0], source[1], source[2]));
        }

    KFVideoFrameRGB invalid = frame;
    invalid.valid = false;
    KFVideoFrameRGB noData = frame;
    noData.data = nullptr;
    EXPECT_TRUE(Visual::drawImageData(invalid).empty());
    EXPECT_TRUE(Visual::drawImageData(noData).empty());
}

TEST(VisualDiamondDisplay, PlacesEachPixelByItsScaledComponentsAndWhitensOutOfRangeColours)
{
    // Components are scaled so that 255 becomes 128. Unless pinned, a pixel lands at row 192 -
    // green, with its left dot at column 192 - red and its right dot at column 320 + blue: studio
    // white gives row 64 and columns 64 and 448.
    const struct {
        const char* name;
        int y, u, v;
        int row, leftColumn, rightColumn;
        cv::Vec3b left, right;
    } cases[] = {
        {"studio white", 235, 128, 128, 64, 64, 448, bgr(0, 255, 255), bgr(255, 255, 0)},
        // 128 scales to 64, which colours as 127 (127.5 truncated).
        {"mid grey", 126, 128, 128, 128, 128, 384, bgr(0, 127, 127), bgr(127, 127, 0)},
        {"green above 255", 235, 16, 128, 43, 64, 334, White, White},
        // Green beyond the top of the display is pinned to row 0.
        {"green far above 255", 255, 0, 0, 0, 156, 330, White, White},
        // Blue scaled to 192 would land just right of the image; it is pinned
        // to the last column.
        {"blue at the right edge", 200, 212, 128, 102, 85, 511, bgr(0, 179, 213), White},
        // Green scaled to -64 would land just below the image; it is pinned
        // to row 128.
        {"green at the bottom edge", 0, 200, 228, 128, 122, 383, White, White},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture(AV_PIX_FMT_YUV444P, 1, 1);
        picture.set(0, 0, c.y, c.u, c.v);
        const cv::Mat image = Visual::drawDiamondDisplay(asYUVFrameArg(picture.frame()));
        ASSERT_EQ(image.size(), cv::Size(512, 256));
        // Each dot is judged by its own two components. In the right edge case only blue leaves
        // the range, so the right dot is white while the left one keeps its red and green.
        EXPECT_EQ(image.at<cv::Vec3b>(c.row, c.leftColumn), c.left);
        EXPECT_EQ(image.at<cv::Vec3b>(c.row, c.rightColumn), c.right);
    }
}

TEST(VisualDiamondDisplay, FramesTheLegalAndMarginSquaresInGrey)
{
    Picture picture(AV_PIX_FMT_YUV420P, 4, 4);
    // In 4:2:0 the chroma planes of a 4 x 4 picture have 2 rows and luma has 4. Filling whole
    // lines, padding included, makes each pixel the same mid grey.
    for (int plane = 0; plane < 3; ++plane)
        std::memset(picture.frame().frame->data[plane], plane == 0 ? 126 : 128,
                    static_cast<size_t>(picture.frame().frame->linesize[plane]) * (plane == 0 ? 4 : 2));
    const cv::Mat image = Visual::drawDiamondDisplay(asYUVFrameArg(picture.frame()));
    ASSERT_EQ(image.size(), cv::Size(512, 256));

    // The left legal square spans 64 to 192 in both directions, and the right one ends at column
    // 448. The darker margin squares lie 6 pixels further out, at 58, 198 and 454. The last entry
    // is the picture's own dot, in the middle of the left square.
    const struct {
        int column, row;
        cv::Vec3b colour;
    } pixels[] = {
        {64, 100, bgr(100, 100, 100)},
        {192, 150, bgr(100, 100, 100)},
        {100, 64, bgr(100, 100, 100)},
        {400, 192, bgr(100, 100, 100)},
        {448, 70, bgr(100, 100, 100)},
        {58, 197, bgr(50, 50, 50)},
        {454, 60, bgr(50, 50, 50)},
        {150, 198, bgr(50, 50, 50)},
        {320, 58, bgr(50, 50, 50)},
        {100, 100, Black},
        {60, 61, Black},
        {128, 128, bgr(0, 127, 127)},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(image.at<cv::Vec3b>(p.row, p.column), p.colour) << "column " << p.column << " row " << p.row;
}

TEST(VisualScatterPlots, GiveNoPlotForAPixelFormatTheyCannotRead)
{
    const std::function<cv::Mat(YUVFrameArg)> draws[]
        = {Visual::drawDiamondDisplay, Visual::drawCIE1931Display, Visual::drawLinearGamutDisplay};
    // Both formats have the same size and 4:2:2 chroma, so only the packed layout can make the
    // difference.
    Picture packed(AV_PIX_FMT_YUYV422, 4, 2);
    Picture planar(AV_PIX_FMT_YUV422P, 4, 2);
    for (const auto& draw : draws) {
        EXPECT_TRUE(draw(asYUVFrameArg(packed.frame())).empty());
        EXPECT_FALSE(draw(asYUVFrameArg(planar.frame())).empty());
    }
}

TEST(VisualCIE1931Display, PlotsAPixelAtItsChromaticityInItsClampedColour)
{
    // The call below puts the origin at column 53, row 203. Studio white lands 30 columns right of
    // it and 12 rows above. Mid grey lands there too, because chromaticity is a ratio in which
    // brightness cancels out.
    const struct {
        const char* name;
        int y, u, v;
        int size;
        std::optional<cv::Point> at;
        cv::Vec3b colour;
    } cases[] = {
        {"studio white", 235, 128, 128, 256, cv::Point(83, 191), White},
        {"mid grey has white's chromaticity", 126, 128, 128, 256, cv::Point(83, 191), bgr(128, 128, 128)},
        {"red with negative green", 16, 128, 240, 256, cv::Point(188, 188), bgr(0, 0, 178)},
        {"green above 255", 235, 16, 128, 256, cv::Point(102, 138), bgr(29, 255, 255)},
        {"black sums to 0 and sits at the origin", 16, 128, 128, 256, cv::Point(53, 203), Black},
        {"a negative sum sits at the origin too", 16, 16, 16, 256, cv::Point(53, 203), bgr(0, 134, 0)},
        {"chromaticity outside the image", 145, 54, 34, 256, std::nullopt, Black},
        {"outside the given size", 235, 128, 128, 80, std::nullopt, Black},
    };
    // No case plots the grey 7, so even a black dot shows up as a changed pixel.
    const cv::Vec3b background = bgr(7, 7, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat image(256, 256, CV_8UC3, cv::Scalar::all(7));
        // The matrix stays 256 x 256 even where c.size is 80: column 83 would fit in the matrix
        // but lies outside the size passed in, and that size decides.
        Visual::plotCIE1931DisplayPoint(image, c.y, c.u, c.v, 53, 203, 150, c.size, c.size);
        int changed = 0;
        for (int row = 0; row < image.rows; ++row)
            for (int column = 0; column < image.cols; ++column)
                if (image.at<cv::Vec3b>(row, column) != background)
                    ++changed;
        if (!c.at) {
            EXPECT_EQ(changed, 0);
            continue;
        }
        EXPECT_EQ(image.at<cv::Vec3b>(c.at->y, c.at->x), c.colour);
        EXPECT_EQ(changed, c.colour == background ? 0 : 1);
    }
}

TEST(VisualCIE1931Display, DrawsTheFramesPointsOverATriangularGrid)
{
    Picture picture(AV_PIX_FMT_YUV444P, 1, 1);
    picture.set(0, 0, 235, 128, 128);
    const cv::Mat image = Visual::drawCIE1931Display(asYUVFrameArg(picture.frame()));
    ASSERT_EQ(image.size(), cv::Size(256, 256));

    const cv::Vec3b grid = bgr(100, 100, 100);
    // The legs meet at (53, 203) and are 150 long, so on the hypotenuse the distances right and up
    // add to 150, as 75 + 75 do at (128, 128). Column 83 is itself a grid line, 30 from the leg,
    // so white there shows that dots cover the grid.
    const struct {
        int column, row;
        cv::Vec3b colour;
    } pixels[] = {
        {83, 191, White},
        // Legs, grid lines every 15 pixels and the hypotenuse.
        {53, 60, grid},
        {150, 203, grid},
        {68, 150, grid},
        {100, 188, grid},
        {128, 128, grid},
        // Inside the triangle between grid lines, and beyond the hypotenuse.
        {60, 190, Black},
        {200, 60, Black},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(image.at<cv::Vec3b>(p.row, p.column), p.colour) << "column " << p.column << " row " << p.row;
}

TEST(VisualLinearGamutDisplay, PlotsEachSampleInItsStripAndWhitensThoseOutsideTheStudioRange)
{
    Picture picture(AV_PIX_FMT_YUV444P, 4, 1);
    // Luma values sit on both sides of each limit: 16 and 235 already count as outside and turn
    // white, while 17 and 234 are still plotted in grey. Chroma takes the extremes 0 and 255 and
    // the neutral 128.
    const int samples[4][3] = {{16, 0, 128}, {17, 128, 128}, {234, 128, 128}, {235, 128, 255}};
    for (int x = 0; x < 4; ++x)
        picture.set(x, 0, samples[x][0], samples[x][1], samples[x][2]);
    const cv::Mat image = Visual::drawLinearGamutDisplay(asYUVFrameArg(picture.frame()));
    ASSERT_EQ(image.size(), cv::Size(512, 256));

    const cv::Vec3b grey = bgr(100, 100, 100);
    const cv::Vec3b red = bgr(0, 0, 255);
    // Luma starts at column 10, Cb at 177 and Cr at 344, so the fourth Cr sample is at 344 + 117 =
    // 461. The red reference rows 219 and 42 are those of the values 16 and 235, and a dot hides
    // the line it falls on.
    const struct {
        const char* name;
        int column, row;
        cv::Vec3b colour;
    } pixels[] = {
        // Pixel x of 4 sits at 0, 39, 78 and 117 in each strip.
        {"Y 16", 10, 219, White},
        {"Y 17", 49, 218, grey},
        {"Y 234", 88, 43, grey},
        {"Y 235", 127, 42, White},
        {"Cb 0", 177, 231, White},
        {"Cb 128", 216, 128, grey},
        {"Cr 255", 461, 26, White},
        {"nothing plotted", 11, 100, Black},
        {"reference row 25", 0, 25, grey},
        {"reference row 231", 511, 231, grey},
        {"reference row 42", 500, 42, red},
        {"reference row 219", 300, 219, red},
        {"reference row 128", 5, 128, bgr(200, 200, 200)},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(image.at<cv::Vec3b>(p.row, p.column), p.colour) << p.name;
}

TEST(VisualColourSpaceBars, DrawRangesAndALevelUpFromRow260)
{
    const cv::Mat image = Visual::drawImageColourSpace(10, 50, 0, 255, 100, 100, 30);
    ASSERT_EQ(image.size(), cv::Size(105, 266));
    const cv::Vec3b background = bgr(12, 12, 12);
    // A value v sits at row 260 - v. The red range 10 to 50 covers rows 250 to 210, so rows 255
    // and 200 stay background. Green's 255 reaches row 5, blue's range of 100 to 100 still marks
    // row 160, and the level 30 rises from the bottom to about row 230. Column 26 lies between two
    // bars.
    const struct {
        int column, row;
        cv::Vec3b colour;
    } pixels[] = {
        {0, 0, background},    {10, 230, bgr(0, 0, 255)}, {10, 255, background},
        {10, 200, background}, {40, 5, bgr(0, 255, 0)},   {60, 160, bgr(255, 0, 0)},
        {85, 245, White},      {85, 220, background},     {26, 240, background},
    };
    for (const auto& p : pixels)
        EXPECT_EQ(image.at<cv::Vec3b>(p.row, p.column), p.colour) << "column " << p.column << " row " << p.row;
}

namespace {

// A Unix socket bound at `path` and listening, or -1; closed, it leaves the
// file with nobody behind it.
int listeningSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating zero; refusing a longer one avoids binding to a
    // cut-off name.
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // Nothing here accepts connections: the kernel completes them while they wait in the backlog,
    // so a client can still connect.
    if (fd >= 0 && (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(VisualDisplay, IsReachableOnlyWhenTheDisplayTakesAConnection)
{
    const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    // Copied into strings, because a later setenv may invalidate the pointer getenv returned.
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i)
        if (const char* value = std::getenv(names[i]))
            saved[i] = value;

    ScratchDir runtime;
    const std::string live = runtime.path("wayland-live").string();
    const int compositor = listeningSocket(live);
    ASSERT_GE(compositor, 0);
    const int gone = listeningSocket(runtime.path("wayland-gone").string());
    ASSERT_GE(gone, 0);
    // The socket file stays behind after the close, so connecting to it is refused, unlike
    // wayland-absent, which has no file.
    close(gone);
    // No X server answers at :97, as after a remote shell kept a stale DISPLAY.
    const struct {
        const char* display;
        const char* wayland;
        bool reachable;
    } cases[] = {
        {nullptr, nullptr, false},        {"", "", false},
        {":97", nullptr, false},          {nullptr, "wayland-live", true},
        {":97", "wayland-live", true},    {nullptr, live.c_str(), true},
        {nullptr, "wayland-gone", false}, {nullptr, "wayland-absent", false},
    };
    // A plain Wayland name is looked up in this directory, while the case using live passes a full
    // path. A dead X display does not hide a live Wayland one.
    setenv("XDG_RUNTIME_DIR", runtime.path("").c_str(), 1);
    for (const auto& c : cases) {
        const char* values[] = {c.display, c.wayland};
        for (int i = 0; i < 2; ++i) {
            // Unset and empty are separate cases, so a null entry removes the variable instead of
            // setting it to an empty text.
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        EXPECT_EQ(Visual::displayReachable(), c.reachable) << "DISPLAY " << (c.display ? c.display : "unset")
                                                           << ", WAYLAND_DISPLAY " << (c.wayland ? c.wayland : "unset");
    }

    // The loop uses EXPECT, which does not return early, and the ASSERTs come before the first
    // setenv, so a failed check still leaves the environment restored.
    close(compositor);
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(names[i], saved[i]->c_str(), 1);
        else
            unsetenv(names[i]);
    }
}
