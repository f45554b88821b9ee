// A ...FrameChecks setting of "all" checks every picture or audio block
// after the slate, to the end of the file.

#include "QAMeasurementSink.h"
#include "TesterRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

class PictureTimes : public QAMeasurementSink {
public:
    void chromaPictureChecked(const QAPicture& picture) override { times.push_back(picture.pts); }
    std::vector<double> times;
};

// The chroma test's progress as the listener heard it.
std::vector<float> progressOf(const TesterRun& run)
{
    return run.listener.progress;
}

} // namespace

TEST(WholeFile, ChecksEveryPictureAfterTheSlate)
{
    // bars_stereo.mov: 6 s at 25 pictures a second; the slate takes the
    // first 25.
    for (const char* value : {"all", " All "}) {
        SCOPED_TRACE(value);
        TesterRun run("bars_stereo.mov", std::string("QATesterSlateSeconds=1\nChromaFrameChecks=") + value + "\n");
        PictureTimes sink;
        run.tester->setMeasurementSink(&sink);
        run([](QATester& tester) { return tester.checkChroma(); });
        ASSERT_EQ(sink.times.size(), 125u);
        EXPECT_DOUBLE_EQ(sink.times.front(), 1.0);
        EXPECT_DOUBLE_EQ(sink.times.back(), 149.0 / 25.0);
        // Progress climbs and never reaches 100.
        const std::vector<float> progress = progressOf(run);
        ASSERT_FALSE(progress.empty());
        for (size_t k = 1; k < progress.size(); ++k)
            EXPECT_LT(progress[k - 1], progress[k]);
        EXPECT_LT(progress.back(), 100.0f);
    }
}

#ifndef QA_UPLOADER_BUILD
TEST(WholeFile, JudgesTheFramesItChecked)
{
    // A still picture has no tearing: the average over every picture checked
    // stays at 0, below the threshold.
    TesterRun still("grey126.mkv", "QATesterSlateSeconds=0\nTearingFrameChecks=all\nPullDownFrameChecks=all\n");
    EXPECT_TRUE(still([](QATester& tester) { return tester.checkTearing(); }));
    EXPECT_FALSE(still([](QATester& tester) { return tester.checkFramePullDown(); }).confirmed);
}
#endif

TEST(WholeFile, ReadsTheSoundToItsEnd)
{
    // loud_late.wav is quiet (0.0316 of full scale) until 3.5 s of 4, then
    // ten times louder: only a reading to the end finds the loud part.
    const auto peakOf = [](const std::string& count) {
        TesterRun run("loud_late.wav", "QATesterSlateSeconds=0\nLevelFrameChecks=" + count + "\n");
        std::unique_ptr<QA_AudioLevels> levels(run([](QATester& tester) { return tester.checkAudioLevels(); }));
        EXPECT_NE(levels, nullptr);
        return levels ? levels->entries[0].maxLevel : 0.0f;
    };
    EXPECT_NEAR(peakOf("all") - peakOf("10"), 20.0 * std::log10(0.316 / 0.0316), 0.1);
}
