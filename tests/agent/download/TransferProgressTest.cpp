#include "download/TransferProgress.h"

#include "core/Localization.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class TransferProgressTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Localization::shared().load(QStringLiteral(TARN_SOURCE_DIR "/resources/strings/en.strings")));
        QLocale::setDefault(QLocale::c());
    }

    TransferProgress progress;
    const TransferProgress::Clock::time_point t0 = TransferProgress::Clock::time_point() + 1000s;
};

} // namespace

TEST_F(TransferProgressTest, AResumedTransferCountsTheBytesHeldTowardItsAmountButNotItsRate)
{
    // 1536 of 2048 bytes were left by an earlier transfer.
    progress.start(2048, 1536, t0);
    progress.add(256, t0 + 1s);
    progress.add(256, t0 + 2s);
    EXPECT_EQ(progress.amount(), 2048u);
    EXPECT_EQ(progress.received(), 512u);
    ASSERT_TRUE(progress.percent());
    EXPECT_DOUBLE_EQ(*progress.percent(), 100.0);
    ASSERT_TRUE(progress.bytesPerSecond());
    EXPECT_DOUBLE_EQ(*progress.bytesPerSecond(), 256.0);
    ASSERT_TRUE(progress.secondsLeft());
    EXPECT_DOUBLE_EQ(*progress.secondsLeft(), 0.0);
}

TEST_F(TransferProgressTest, TheRateFollowsTheLastFewSecondsOnly)
{
    const quint64 mib = 1 << 20;
    progress.start(100 * mib, 0, t0);
    // Ten seconds at 1 MiB/s, then five at 4 MiB/s.
    auto at = t0;
    for (int second = 0; second < 10; ++second)
        progress.add(mib, at += 1s);
    ASSERT_TRUE(progress.bytesPerSecond());
    EXPECT_DOUBLE_EQ(*progress.bytesPerSecond(), double(mib));
    for (int second = 0; second < 5; ++second)
        progress.add(4 * mib, at += 1s);
    ASSERT_TRUE(progress.bytesPerSecond());
    EXPECT_DOUBLE_EQ(*progress.bytesPerSecond(), 4.0 * mib);
    // 30 MiB are in; 70 MiB at 4 MiB/s take 17.5 s.
    ASSERT_TRUE(progress.secondsLeft());
    EXPECT_DOUBLE_EQ(*progress.secondsLeft(), 17.5);
    EXPECT_EQ(progress.rateText(), QStringLiteral("4.0 MiB/s, 18 s left"));
    // In the units of the line it goes on.
    EXPECT_EQ(progress.rateText([](double bytes) { return QString::number(bytes / (1 << 20)) + QStringLiteral(" M"); }),
              QStringLiteral("4 M/s, 18 s left"));
}

TEST_F(TransferProgressTest, NoRateIsToldBeforeASecondHasPassedOrWithoutBytes)
{
    progress.start(4096, 0, t0);
    progress.add(1024, t0 + 500ms);
    EXPECT_FALSE(progress.bytesPerSecond());
    EXPECT_FALSE(progress.secondsLeft());
    EXPECT_EQ(progress.rateText(), QString());

    // A stalled transfer has a rate of nothing and no time left.
    progress.start(4096, 0, t0);
    progress.add(0, t0 + 2s);
    ASSERT_TRUE(progress.bytesPerSecond());
    EXPECT_DOUBLE_EQ(*progress.bytesPerSecond(), 0.0);
    EXPECT_FALSE(progress.secondsLeft());
    EXPECT_EQ(progress.rateText(), QStringLiteral("0 bytes/s"));
}

TEST_F(TransferProgressTest, WithoutASizeThereIsARateButNoShareOrTimeLeft)
{
    progress.start(std::nullopt, 0, t0);
    progress.add(3 * 1024, t0 + 3s);
    EXPECT_FALSE(progress.percent());
    EXPECT_FALSE(progress.secondsLeft());
    EXPECT_EQ(progress.rateText(), QStringLiteral("1.0 KiB/s"));
}

TEST_F(TransferProgressTest, TimeLeftReadsInSecondsMinutesOrHours)
{
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[]
        = {{0, "0 s"},          {0.2, "1 s"},        {59, "59 s"},        {60, "1 min"}, {61, "2 min"},
           {3599, "1 h 0 min"}, {3600, "1 h 0 min"}, {3900, "1 h 5 min"}, {-3, "0 s"},   {7 * 3600 + 1, "7 h 1 min"}};
    for (const Case& c : cases)
        EXPECT_EQ(TransferProgress::durationText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}
