/*
 * Pins down timecode arithmetic with tables of frame numbers and results: first the drop-frame
 * renumbering, then the formatted text.
 */
#include "Timecode.h"

#include <gtest/gtest.h>

TEST(ConvertToDrop, SkipsTwoFrameNumbersAtEachMinuteButEveryTenth)
{
    // Frame 3598 has passed two minute marks and gains 4, giving 3602. Ten minutes skip 9 x 2 = 18
    // numbers, so 17,982 becomes 18,000, and the next minute mark adds 2 more: 19,782 + 20 =
    // 19,802.
    const struct {
        int frame;
        int expected;
    } cases[] = {
        {0, 0},         {1000, 1000},   {1799, 1799},   {1800, 1802},   {3597, 3599},   {3598, 3602},
        {17981, 17999}, {17982, 18000}, {17983, 18001}, {17984, 18002}, {19782, 19802},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convertToDrop(c.frame), c.expected) << "frame " << c.frame;
    }
}

TEST(GetTimeCode, FormatsHoursMinutesSecondsAndFrames)
{
    // One drop-frame hour is 6 x 17,982 = 107,892 frames. The semicolon before the frames marks
    // drop-frame text.
    const struct {
        int frame;
        bool drop;
        int rate;
        const char* expected;
    } cases[] = {
        {0, false, 25, "00:00:00:00"},
        {1799, false, 30, "00:00:59:29"},
        {1800, false, 30, "00:01:00:00"},
        {1799, true, 30, "00:00:59;29"},
        {1800, true, 30, "00:01:00;02"},
        {17982, true, 30, "00:10:00;00"},
        {107892, true, 30, "01:00:00;00"},
        // Hours wrap at 24.
        {24 * 3600 * 30, false, 30, "00:00:00:00"},
        {(25 * 3600 + 62) * 25 + 3, false, 25, "01:01:02:03"},
        // The divisions are single precision: 17,999,999 is held as
        // 18,000,000, so seconds and minutes round up while the frames,
        // counted in whole numbers, do not.
        {17999999, false, 30, "22:40:00:29"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getTimeCode(c.frame, c.drop, c.rate), c.expected)
            << "frame " << c.frame << (c.drop ? " drop" : " non-drop") << " at " << c.rate;
    }
}

TEST(GetTimeCode, GivesNoTextWithoutAFrameRate)
{
    EXPECT_EQ(getTimeCode(100, false, 0), "");
}
