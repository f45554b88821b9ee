/*
 * Checks the picture arithmetic on small images whose results can be worked out by hand. A frame
 * becomes a colour image, then a grey one; differencing and barring turn grey images into masks,
 * percentWhite measures a mask and markOnOriginal paints it onto the colour image.
 * getFrameRelationship stands apart and compares a grey picture with the ones before and after it.
 * Empty images are fed to most of these functions, and each has a defined answer for them.
 */
#include "PictureDifferences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

cv::Mat greyOf(int rows, int cols, int value)
{
    return cv::Mat(rows, cols, CV_8UC1, cv::Scalar(value));
}

// Row y's pixels as numbers, for readable failure messages.
std::vector<int> rowOf(const cv::Mat& image, int y)
{
    std::vector<int> values;
    const uint8_t* row = image.ptr<uint8_t>(y);
    // Channels lie side by side in a row, so a colour row of two pixels gives six numbers.
    for (int x = 0; x < image.cols * image.channels(); ++x) {
        values.push_back(row[x]);
    }
    return values;
}

} // namespace

TEST(ColourImageOf, CopiesTheFramesBytes)
{
    KFVideoFrameRGB frame;
    frame.width = 2;
    frame.height = 2;
    frame.valid = true;
    // Two rows of two pixels at three bytes each make 12 bytes.
    frame.data = static_cast<uint8_t*>(std::malloc(12));
    const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::memcpy(frame.data, bytes, sizeof bytes);

    const cv::Mat colour = colourImageOf(frame);
    // Wiping the source before freeing it shows that the image has its own copy; an image sharing
    // the memory would not keep the values 1 to 12.
    std::memset(frame.data, 0, 12);
    std::free(frame.data);

    ASSERT_EQ(colour.type(), CV_8UC3);
    EXPECT_EQ(rowOf(colour, 0), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rowOf(colour, 1), (std::vector<int>{7, 8, 9, 10, 11, 12}));

    // The data pointer is already freed here, so an invalid frame has to be turned away before its
    // bytes are read.
    frame.valid = false;
    EXPECT_TRUE(colourImageOf(frame).empty());
}

TEST(GreyImageOf, WeighsTheFirstByteAsRedAndTheThirdAsBlue)
{
    cv::Mat colour(1, 2, CV_8UC3);
    colour.at<cv::Vec3b>(0, 0) = {255, 0, 0};
    colour.at<cv::Vec3b>(0, 1) = {0, 0, 255};
    const cv::Mat grey = greyImageOf(colour);
    ASSERT_EQ(grey.type(), CV_8UC1);
    // The usual luma weights give 0.299 x 255 = 76.2 for red and 0.114 x 255 = 29.1 for blue, so
    // swapped channels would swap the two results.
    EXPECT_EQ(rowOf(grey, 0), (std::vector<int>{76, 29}));
}

TEST(VerticalDifferencing, TakesTheDistanceToTheRowBelowAndLeavesTheLastRowBlack)
{
    const cv::Mat grey = (cv::Mat_<uint8_t>(3, 3) << 10, 200, 0, 30, 50, 255, 30, 60, 0);
    const cv::Mat gradient = verticalDifferencing(grey);
    ASSERT_EQ(gradient.size(), grey.size());
    // Distances are absolute: |10 - 30| = 20, |200 - 50| = 150 and |0 - 255| = 255, with no wrap
    // below zero.
    EXPECT_EQ(rowOf(gradient, 0), (std::vector<int>{20, 150, 255}));
    EXPECT_EQ(rowOf(gradient, 1), (std::vector<int>{0, 10, 255}));
    EXPECT_EQ(rowOf(gradient, 2), (std::vector<int>{0, 0, 0}));

    // A single row has no row below it, so it counts as the last one and comes out black.
    EXPECT_EQ(rowOf(verticalDifferencing(greyOf(1, 2, 9)), 0), (std::vector<int>{0, 0}));
    EXPECT_TRUE(verticalDifferencing(cv::Mat()).empty());
}

TEST(Barring, MarksPixelsWhoseWeightedSumExceedsTwentyAwayFromTheEdges)
{
    // 1.2 x 16 = 19.2 stays below 20, 1.2 x 17 = 20.4 goes above.
    const struct {
        int value;
        int expected;
    } cases[] = {{0, 0}, {16, 0}, {17, 255}, {255, 255}};
    for (const auto& c : cases) {
        const cv::Mat horizontal = horizontalBarring(greyOf(2, 25, c.value));
        ASSERT_EQ(horizontal.size(), cv::Size(25, 2));
        std::vector<int> expectedRow(25, 0);
        // Ten columns on either side stay black, which leaves columns 10 to 14 of the 25.
        for (int x = 10; x < 15; ++x) {
            expectedRow[x] = c.expected;
        }
        EXPECT_EQ(rowOf(horizontal, 1), expectedRow) << "value " << c.value;

        const cv::Mat vertical = verticalBarring(greyOf(23, 2, c.value));
        ASSERT_EQ(vertical.type(), CV_8UC3);
        ASSERT_EQ(vertical.size(), cv::Size(2, 23));
        for (int y = 0; y < 23; ++y) {
            // The same margin of ten applies to rows here: of 23 rows only 10, 11 and 12 can be
            // marked.
            const int mark = y >= 10 && y < 13 ? c.expected : 0;
            EXPECT_EQ(rowOf(vertical, y), (std::vector<int>{mark, mark, 0, 0, 0, 0}))
                << "value " << c.value << ", row " << y;
        }
    }
}

TEST(Barring, LeavesPicturesTooSmallForItsMarginsBlack)
{
    // A side of 20 is used up by its two margins of ten. countNonZero takes one channel only,
    // hence the reshape of the colour result.
    EXPECT_EQ(cv::countNonZero(horizontalBarring(greyOf(3, 20, 255))), 0);
    EXPECT_EQ(cv::countNonZero(verticalBarring(greyOf(20, 3, 255)).reshape(1)), 0);
    EXPECT_TRUE(horizontalBarring(cv::Mat()).empty());
    EXPECT_TRUE(verticalBarring(cv::Mat()).empty());
}

TEST(PercentWhite, TruncatesTheSinglePrecisionShareOfPixelsOfElevenOrMore)
{
    const struct {
        int whites;
        int expected;
    } cases[] = {
        {0, 0}, {1, 1}, {29, 29}, {53, 52}, {59, 58}, {99, 99}, {100, 100},
    };
    // As a float, 0.53 is stored slightly low, so 53 of 100 comes to just under 53 per cent and is
    // cut to 52, while 29 rounds back to 29 in the multiplication. Computing in double or rounding
    // could change these results.
    for (const auto& c : cases) {
        cv::Mat grey = greyOf(10, 10, 10);
        // The reshaped image is a view of the same pixels in one row, so setting its first columns
        // changes grey itself.
        grey.reshape(1, 1).colRange(0, c.whites).setTo(11);
        EXPECT_EQ(percentWhite(grey), c.expected) << c.whites << " of 100";
    }
    EXPECT_EQ(percentWhite(greyOf(4, 4, 0)), 0);
    EXPECT_EQ(percentWhite(cv::Mat()), 0);
}

TEST(MarkOnOriginal, PaintsRedWhereTheMaskIsAboveTen)
{
    cv::Mat colour(1, 3, CV_8UC3, cv::Scalar(7, 8, 9));
    // The 10 sits exactly on the limit and must leave its pixel alone. Red is written as 0, 0,
    // 255, so it goes into the third byte.
    const cv::Mat mask = (cv::Mat_<uint8_t>(1, 3) << 10, 11, 255);
    markOnOriginal(colour, mask);
    EXPECT_EQ(rowOf(colour, 0), (std::vector<int>{7, 8, 9, 0, 0, 255, 0, 0, 255}));

    markOnOriginal(colour, cv::Mat());
    EXPECT_EQ(rowOf(colour, 0), (std::vector<int>{7, 8, 9, 0, 0, 255, 0, 0, 255}));
}

TEST(GetFrameRelationship, IsTheMeanShareOfTheMiddleInItsNeighbours)
{
    const cv::Mat old100 = greyOf(6, 8, 100);
    const cv::Mat new200 = greyOf(6, 8, 200);
    // A cut: the triples around it, oldest to newest.
    const struct {
        cv::Mat before;
        cv::Mat middle;
        cv::Mat after;
        float expected;
    } cases[] = {
        {old100, old100, old100, 0.5f},
        {old100, old100, new200, 1.0f / 3.0f},
        {old100, new200, new200, 2.0f / 3.0f},
        {new200, new200, new200, 0.5f},
    };
    for (const auto& c : cases) {
        // Each pixel gives middle / (before + after): 100 / 200 = 0.5, 100 / 300 = 1/3 and 200 /
        // 300 = 2/3. The middle picture is passed first, not in time order.
        EXPECT_FLOAT_EQ(getFrameRelationship(c.middle, c.before, c.after), c.expected);
    }
}

TEST(GetFrameRelationship, PixelsWithBlackNeighboursCountButAddNothing)
{
    cv::Mat neighbour = greyOf(4, 4, 100);
    neighbour.colRange(0, 2).setTo(0);
    // Half of the pixels give 100 / 200 = 0.5 and the other half nothing, but the mean is over all
    // 16, so it is 0.25.
    EXPECT_FLOAT_EQ(getFrameRelationship(greyOf(4, 4, 100), neighbour, neighbour), 0.25f);
    EXPECT_EQ(getFrameRelationship(greyOf(4, 4, 0), greyOf(4, 4, 0), greyOf(4, 4, 0)), 0.0f);
}

TEST(GetFrameRelationship, MatchesAPixelByPixelTotalOnAnyPicture)
{
    // An odd width and black neighbours among random values.
    cv::Mat middle(23, 37, CV_8UC1);
    cv::Mat before(23, 37, CV_8UC1);
    cv::Mat after(23, 37, CV_8UC1);
    // A fixed seed makes the random pictures the same on each run.
    cv::theRNG().state = 7;
    cv::randu(middle, 0, 256);
    // The upper bound is exclusive, so the values are 0, 1 and 2 and many pixels are black.
    // Blacking out the same places in the later picture then gives a neighbour sum of zero there.
    cv::randu(before, 0, 3);
    cv::randu(after, 0, 256);
    after.setTo(0, before == 0);
    double total = 0.0;
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 37; ++x) {
            const int neighbours = before.at<uint8_t>(y, x) + after.at<uint8_t>(y, x);
            if (neighbours != 0) {
                total += static_cast<double>(middle.at<uint8_t>(y, x)) / neighbours;
            }
        }
    }
    // Without a black neighbour the comparison would not reach the zero-sum case, so make sure
    // there is one.
    ASSERT_GT(cv::countNonZero(before == 0), 0);
    EXPECT_FLOAT_EQ(getFrameRelationship(middle, before, after), static_cast<float>(total / (23 * 37)));
}

TEST(GetFrameRelationship, IsMinusOneWithoutThreeImagesOfOneSize)
{
    const cv::Mat grey = greyOf(2, 2, 50);
    // -1 cannot be mistaken for a measured result, since black pictures legitimately give 0.
    EXPECT_EQ(getFrameRelationship(cv::Mat(), grey, grey), -1.0f);
    EXPECT_EQ(getFrameRelationship(grey, cv::Mat(), grey), -1.0f);
    EXPECT_EQ(getFrameRelationship(grey, grey, cv::Mat()), -1.0f);
    EXPECT_EQ(getFrameRelationship(grey, grey, greyOf(2, 3, 50)), -1.0f);
}
