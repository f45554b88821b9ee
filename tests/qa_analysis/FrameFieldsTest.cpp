#include "FrameFields.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

// A picture whose every pixel tells its row and column apart.
cv::Mat numberedPicture(int rows, int cols)
{
    cv::Mat picture(rows, cols, CV_8UC3);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x) {
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(y, x, 200 - y);
        }
    }
    return picture;
}

bool sameBytes(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type are checked first because cv::norm throws on pictures that differ in them. A
    // largest difference of 0 means that every byte is equal.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

cv::Mat flat(int rows, int cols, cv::Vec3b value)
{
    return cv::Mat(rows, cols, CV_8UC3, cv::Scalar(value[0], value[1], value[2]));
}

} // namespace

TEST(FrameFieldsSplit, PutsEvenRowsInTheFirstFieldAndOddRowsInTheSecond)
{
    // 7 / 2 = 3, so both heights give fields of three rows and row 6 of the taller picture goes
    // nowhere.
    for (const int rows : {6, 7}) {
        const cv::Mat picture = numberedPicture(rows, 5);
        cv::Mat first;
        cv::Mat second;
        FrameFields::split(picture, first, second);

        ASSERT_EQ(first.size(), cv::Size(5, 3)) << rows << " rows: an odd last row is left out";
        ASSERT_EQ(second.size(), cv::Size(5, 3)) << rows << " rows";
        EXPECT_EQ(first.type(), CV_8UC3);
        for (int r = 0; r < 3; ++r) {
            EXPECT_TRUE(sameBytes(first.row(r), picture.row(2 * r))) << rows << " rows, field row " << r;
            EXPECT_TRUE(sameBytes(second.row(r), picture.row(2 * r + 1))) << rows << " rows, field row " << r;
        }
    }
}

TEST(FrameFieldsSplit, APictureOfOneRowOrNoneHasEmptyFields)
{
    for (const cv::Mat& picture : {numberedPicture(1, 4), cv::Mat()}) {
        // Filled beforehand, so that the test fails if split leaves its outputs untouched.
        cv::Mat first = numberedPicture(2, 2);
        cv::Mat second = numberedPicture(2, 2);
        FrameFields::split(picture, first, second);
        EXPECT_TRUE(first.empty());
        EXPECT_TRUE(second.empty());
    }
}

TEST(FrameFields, KeepsItsOwnCopyOfThePicture)
{
    cv::Mat picture = numberedPicture(4, 3);
    const cv::Mat original = picture.clone();
    FrameFields fields(picture);
    // Overwrites the pixels in place. Copying a cv::Mat shares its pixels, so fields that held a
    // mere copy of the header would turn black here.
    picture.setTo(cv::Scalar(0, 0, 0));

    EXPECT_TRUE(sameBytes(fields.frame, original));
    EXPECT_TRUE(sameBytes(fields.firstField.row(1), original.row(2)));
    EXPECT_TRUE(sameBytes(fields.secondField.row(1), original.row(3)));
}

TEST(CompareFields, CountsOnlyPixelsWhereTheFirstIsBrighter)
{
    const cv::Mat grey100 = flat(10, 10, {100, 100, 100});
    const cv::Mat grey150 = flat(10, 10, {150, 150, 150});
    cv::Mat twoBrighter = grey100.clone();
    twoBrighter.at<cv::Vec3b>(3, 4) = {150, 150, 150};
    twoBrighter.at<cv::Vec3b>(9, 9) = {150, 150, 150};
    const struct {
        const char* name;
        cv::Mat a;
        cv::Mat b;
        double threshold;
        bool expected;
    } cases[] = {
        {"itself", grey100, grey100, 0.999, true},
        {"b brighter everywhere", grey100, grey150, 0.999, true},
        {"a brighter everywhere", grey150, grey100, 0.0, false},
        {"a brighter in 2 of 100, 0.99", twoBrighter, grey100, 0.99, false},
        {"a brighter in 2 of 100, 0.97", twoBrighter, grey100, 0.97, true},
        {"sizes differ", grey100, flat(10, 11, {100, 100, 100}), 0.0, false},
        {"no image", cv::Mat(), cv::Mat(), 0.0, false},
    };
    // Two brighter pixels of 100 leave a share of 0.98, which fails 0.99 and passes 0.97. The
    // share must lie above the threshold: with a brighter everywhere it is 0, and that fails even
    // at 0.0.
    for (const auto& c : cases) {
        EXPECT_EQ(compareFields(c.a, c.b, c.threshold), c.expected) << c.name;
    }
}

TEST(CompareFields, WeighsTheFirstByteAsRed)
{
    // +4 weighs 1.2 grey levels with the red weight and 0.46 with the blue
    // one, so only a rise in the first byte makes a pixel differ.
    const cv::Mat base = flat(4, 4, {100, 100, 100});
    // All 16 pixels change alike, so the share is either 0 or 1 and 0.5 tells the two apart.
    EXPECT_FALSE(compareFields(flat(4, 4, {104, 100, 100}), base, 0.5));
    EXPECT_TRUE(compareFields(flat(4, 4, {100, 100, 104}), base, 0.5));
}

// The pulldown test splits the grey picture: its fields must be the grey of
// the colour picture's fields, and compare alike or not as those do.
TEST(FrameFields, FieldsOfTheGreyPictureAreTheGreyOfTheFields)
{
    cv::Mat picture(1080, 1920, CV_8UC3);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_RGB2GRAY);

    cv::Mat first, second, greyFirst, greySecond;
    FrameFields::split(picture, first, second);
    FrameFields::split(grey, greyFirst, greySecond);
    cv::Mat firstInGrey, secondInGrey;
    cv::cvtColor(first, firstInGrey, cv::COLOR_RGB2GRAY);
    cv::cvtColor(second, secondInGrey, cv::COLOR_RGB2GRAY);
    EXPECT_TRUE(sameBytes(greyFirst, firstInGrey));
    EXPECT_TRUE(sameBytes(greySecond, secondInGrey));
    for (const double threshold : {0.0, 0.5, 0.99}) {
        EXPECT_EQ(compareFields(greyFirst, greySecond, threshold), compareFields(first, second, threshold));
        EXPECT_EQ(compareFields(greyFirst, greyFirst, threshold), compareFields(first, first, threshold));
    }
}
