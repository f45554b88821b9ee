#include "catalogue/AssetDurations.h"

#include <gtest/gtest.h>

#include <limits>

using namespace AssetDurations;

namespace AssetDurations {

void PrintTo(const DurationValues& v, std::ostream* os)
{
    *os << v.hours << ":" << v.minutes << ":" << v.seconds << ":" << v.millis;
}

} // namespace AssetDurations

TEST(AssetDurations, TimeTextsSplitIntoHoursMinutesSecondsAndMillis)
{
    const struct {
        QString text;
        DurationValues values;
    } cases[] = {
        {"01:02:03:04", {1, 2, 3, 4}},
        {"1:2", {1, 2, 0, 0}},
        {"00:00:30", {0, 0, 30, 0}},
        {"1:xx:3:4", {1, 0, 3, 4}},
        {"1::3", {1, 0, 3, 0}},
        {"1:2:3:4:5", {1, 2, 3, 4}},
        {"1.5: 2 :-3:4", {1.5, 2, -3, 4}},
        {"30", {30, 0, 0, 0}},
        {"", {}},
        {QString(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsedDurationValues(c.text, false), c.values) << qPrintable(c.text);
}

TEST(AssetDurations, AClipLengthIsOneNumberOfSeconds)
{
    const struct {
        QString text;
        double seconds;
    } cases[] = {
        {"30", 30}, {" 15 ", 15}, {"7.5", 7.5}, {"00:30", 0}, {"thirty", 0}, {"inf", 0}, {"nan", 0}, {"", 0}, {{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsedDurationValues(c.text, true), (DurationValues{0, 0, c.seconds, 0})) << qPrintable(c.text);
}

TEST(AssetDurations, MillisCountOnlyPositiveHoursMinutesAndSeconds)
{
    constexpr quint64 largest = std::numeric_limits<quint64>::max();
    const struct {
        DurationValues values;
        quint64 millis;
    } cases[] = {
        {{1, 2, 5, 120}, 3725120},   {{0, 0, 30, 0}, 30000},      {{0, 0, 7.9, 0}, 7000},
        {{1.9, 0, 0, 0.9}, 3600000}, {{-1, -2, -3, 40}, 40},      {{0, 0, 5, -40}, 4960},
        {{0, 0, 0, -40}, 0},         {{1e300, 0, 0, 0}, largest}, {{}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(millisForDurationValues(c.values), c.millis) << testing::PrintToString(c.values);
}

TEST(AssetDurations, FormatsWithAtLeastTwoDigitsPerNumber)
{
    const struct {
        quint64 millis;
        QString full;
        QString length;
    } cases[] = {
        {3725120, "01:02:05:12", "02:05"}, {0, "00:00:00:00", "00:00"}, {205900, "00:03:25:90", "03:25"},
        {999, "00:00:00:99", "00:00"},     {9, "00:00:00:00", "00:00"}, {360000000, "100:00:00:00", "00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formattedStringFromMillis(c.millis, false), c.full) << c.millis;
        EXPECT_EQ(formattedStringFromMillis(c.millis, true), c.length) << c.millis;
    }
}

TEST(AssetDurations, MessageEndsAtTheStartPlusTheClipLength)
{
    const struct {
        QString start;
        QString length;
        MessageTimes times;
    } cases[] = {
        {"01:00:00:00", "30", {"00:00:30:00", "01:00:30:00"}},
        {defaultStartOfMessage, "15", {"00:00:15:00", "00:00:15:00"}},
        {"00:59:45:00", "120", {"00:02:00:00", "01:01:45:00"}},
        // The start's last part counts as milliseconds, the texts' as hundredths.
        {"00:00:00:50", "5", {"00:00:05:00", "00:00:05:05"}},
        {"", "", {"00:00:00:00", "00:00:00:00"}},
        {QString(), "abc", {"00:00:00:00", "00:00:00:00"}},
    };
    for (const auto& c : cases) {
        const MessageTimes times = messageTimes(c.start, c.length);
        EXPECT_EQ(times.duration, c.times.duration) << qPrintable(c.start) << " + " << qPrintable(c.length);
        EXPECT_EQ(times.endOfMessage, c.times.endOfMessage) << qPrintable(c.start) << " + " << qPrintable(c.length);
    }
}
