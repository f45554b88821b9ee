// Several tests in one pass over a file give what each gives run alone, one
// after the other: the same results, log lines and listener calls.

#include "KFWrap.h"
#include "PictureFeed.h"
#include "QAMeasurementSink.h"
#include "QATester.h"
#include "TestPass.h"
#include "support/TestMedia.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every call of every slot, in order, as text.
class CallLog final : public QAListener {
public:
    void PixelFormatException() override { calls.push_back("PixelFormatException"); }
    void StreamSetupException(std::string text) override { calls.push_back("StreamSetupException " + text); }
    void LoudnessCallback(float p) override { add("Loudness", p); }
    void PhaseCallback(float p) override { add("Phase", p); }
    void LevelsCallback(float p) override { add("Levels", p); }
    void MonoCallback(float p) override { add("Mono", p); }
    void FrameRateCallback(float p) override { add("FrameRate", p); }
    void FieldDominanceCallback(float p) override { add("FieldDominance", p); }
    void PullDownCallback(float p) override { add("PullDown", p); }
    void DropFrameCallback(float p) override { add("DropFrame", p); }
    void ChromaCallback(float p) override { add("Chroma", p); }
    void GamutCallback(float p) override { add("Gamut", p); }
    void TearingCallback(float p) override { add("Tearing", p); }
    void TransitionCallback(float p) override { add("Transition", p); }

    std::vector<std::string> calls;

private:
    void add(const char* slot, float percent) { calls.push_back(std::string(slot) + " " + std::to_string(percent)); }
};

std::string text(const char* format, auto... values)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// What the loudness test hands a measurement sink, as text, and the times of
// the pictures the chroma test hands it.
class SinkLog final : public QAMeasurementSink {
public:
    void loudnessPairStarted(int sampleRate) override { loudness.push_back("start " + std::to_string(sampleRate)); }
    void loudnessPairSamples(const float* frames, size_t count) override
    {
        double sum = 0.0;
        for (size_t k = 0; k < count * 2; ++k)
            sum += static_cast<double>(frames[k]) * static_cast<double>(k % 97 + 1);
        loudness.push_back(std::to_string(count) + " " + std::to_string(sum));
    }
    void loudnessPairEnded() override { loudness.push_back("end"); }
    void chromaPictureChecked(const QAPicture& picture) override { chromaPictures.push_back(picture.pts); }

    std::vector<std::string> loudness;
    std::vector<double> chromaPictures;
};

// A test and its result as text.
struct NamedTest {
    QA_Test test;
    std::function<std::string(QATester&)> run;
};

std::vector<NamedTest> everyTest()
{
    std::vector<NamedTest> tests;
    tests.push_back({QA_TEST_VALIDITY, [](QATester& t) { return text("valid %d", t.isValidFile()); }});
#ifndef QA_UPLOADER_BUILD
    tests.push_back({QA_TEST_GAMUT, [](QATester& t) {
                         const QA_GamutLevel r = t.checkGamut();
                         return text("gamut %d %d %d %d %d %d %d", r.withinLimits, r.maxR, r.minR, r.maxG, r.minG,
                                     r.maxB, r.minB);
                     }});
#endif
    tests.push_back({QA_TEST_CHROMA, [](QATester& t) {
                         const QA_ChromaLevel r = t.checkChroma();
                         return text("chroma %d %d %d %d %d %d %d %d %d", r.withinLimits, r.maxR, r.minR, r.maxG,
                                     r.minG, r.maxB, r.minB, r.maxY, r.minY);
                     }});
    tests.push_back({QA_TEST_FIELD_DOMINANCE, [](QATester& t) {
                         const QA_FieldDominance r = t.checkFieldDominance();
                         return text("field %d %d", r.first, r.second);
                     }});
#ifndef QA_UPLOADER_BUILD
    tests.push_back({QA_TEST_FRAME_RATE, [](QATester& t) {
                         const QA_FrameRateResult r = t.checkFrameRate();
                         return text("rate %d %.9g %.9g", r.matches, r.declaredFps, r.measuredFps);
                     }});
    tests.push_back({QA_TEST_PULLDOWN, [](QATester& t) {
                         const QA_PullDownResult r = t.checkFramePullDown();
                         return text("pulldown %d %d %.9g %d", r.cadenceFirst, r.cadenceSecond, r.ratio, r.confirmed);
                     }});
    tests.push_back({QA_TEST_TEARING, [](QATester& t) { return text("tearing %d", t.checkTearing()); }});
    tests.push_back(
        {QA_TEST_TRANSITIONS, [](QATester& t) { return text("transitions %d", t.checkVideoTransitions()); }});
    tests.push_back({QA_TEST_TIMECODE, [](QATester& t) { return text("timecode %d", t.checkTimecode()); }});
#endif
    tests.push_back({QA_TEST_AUDIO_LEVELS, [](QATester& t) {
                         std::unique_ptr<QA_AudioLevels> r(t.checkAudioLevels());
                         std::string out = "levels";
                         if (!r)
                             return out + " none";
                         out += text(" %d", r->setup);
                         for (uint32_t i = 0; i < r->count; ++i) {
                             const QA_ChannelLevel& e = r->entries[i];
                             out += text(" [%d %d %.9g %.9g %.9g %d]", e.stream, e.channel, e.dynamicRange, e.maxLevel,
                                         e.minLevel, e.withinLimits);
                         }
                         return out;
                     }});
    tests.push_back({QA_TEST_LOUDNESS, [](QATester& t) {
                         const QA_LoudnessResult r = t.checkITUR1770Loudness();
                         return text("loudness %.17g %d", r.loudness, r.withinLimits);
                     }});
    tests.push_back({QA_TEST_MONO, [](QATester& t) { return text("mono %d", t.checkMono()); }});
    tests.push_back({QA_TEST_PHASE, [](QATester& t) { return text("phase %d", t.checkAudioPhase()); }});
    tests.push_back({QA_TEST_DROP_FRAME, [](QATester& t) { return text("dropframe %d", t.checkDropNoDrop()); }});
    return tests;
}

// What a run of the tests gave.
struct Outcome {
    std::vector<std::string> results;
    std::vector<std::string> logLines;
    std::vector<std::string> calls;
    std::vector<std::string> loudnessSink;
    std::vector<double> chromaPictures;
};

// The log's lines without their time stamps or the header the constructor
// writes.
std::vector<std::string> testLines(const std::string& log)
{
    std::vector<std::string> lines;
    bool inTests = false;
    for (const std::string& line : readLines(log)) {
        const std::string body = line.size() >= 11 ? line.substr(11) : line;
        inTests = inTests || body.rfind("QA", 0) == 0;
        if (inTests)
            lines.push_back(body);
    }
    return lines;
}

class OnePass : public testing::TestWithParam<const char*> {
protected:
    Outcome run(bool together, const std::string& settings, bool (*wanted)(QA_Test))
    {
        ScratchDir dir;
        const std::string log = dir.path("qa.log").string();
        const std::string config = dir.write("qa.cfg", "QATesterConsoleOutput=0\n" + settings);
        Outcome outcome;
        std::vector<NamedTest> tests = everyTest();
        std::erase_if(tests, [wanted](const NamedTest& test) { return !wanted(test.test); });
        testing::internal::CaptureStdout();
        CallLog shared;
        SinkLog sink;
        {
            QATester tester(mediaPath(GetParam()), &shared, config, log);
            tester.setMeasurementSink(&sink);
            if (!together) {
                for (const NamedTest& test : tests)
                    outcome.results.push_back(test.run(tester));
                outcome.calls = shared.calls;
            } else {
                std::vector<CallLog> listeners(tests.size());
                outcome.results.resize(tests.size());
                std::vector<QAPassTest> pass;
                for (size_t k = 0; k < tests.size(); ++k) {
                    pass.push_back({tests[k].test,
                                    [&outcome, &tests, k](QATester& t) { outcome.results[k] = tests[k].run(t); },
                                    &listeners[k]});
                }
                tester.runInOnePass(pass);
                // Each test's calls, test by test: what one listener hears
                // when they run one after the other.
                for (const CallLog& listener : listeners)
                    outcome.calls.insert(outcome.calls.end(), listener.calls.begin(), listener.calls.end());
                EXPECT_TRUE(shared.calls.empty());
            }
        }
        testing::internal::GetCapturedStdout();
        outcome.logLines = testLines(log);
        outcome.loudnessSink = sink.loudness;
        outcome.chromaPictures = sink.chromaPictures;
        return outcome;
    }

    void expectSame(const std::string& settings, bool (*wanted)(QA_Test) = everyKind)
    {
        const Outcome alone = run(false, settings, wanted);
        const Outcome together = run(true, settings, wanted);
        EXPECT_EQ(together.results, alone.results);
        EXPECT_EQ(together.logLines, alone.logLines);
        EXPECT_EQ(together.calls, alone.calls);
        EXPECT_EQ(together.loudnessSink, alone.loudnessSink);
        EXPECT_EQ(together.chromaPictures, alone.chromaPictures);
        // Every test logged something.
        EXPECT_GE(alone.logLines.size(), alone.results.size());
    }

    static bool everyKind(QA_Test) { return true; }
};

TEST_P(OnePass, GivesWhatTheTestsGiveOneAfterTheOther)
{
    expectSame("QATesterSlateSeconds=1\n");
}

TEST_P(OnePass, GivesTheSameWithOtherCountsAndNoSlate)
{
    expectSame("QATesterSlateSeconds=0\nChromaFrameChecks=7\nGamutFrameChecks=30\nTearingFrameChecks=12\n"
               "PullDownFrameChecks=25\nTransitionFrameChecks=3\nFieldFrameChecks=1\nFrameRateFrameChecks=40\n"
               "LevelFrameChecks=20\nLoudnessFrameChecks=30\n");
}

TEST_P(OnePass, GivesTheSameOverTheWholeFile)
{
    std::string settings = "QATesterSlateSeconds=1\n";
    for (const char* key : QA_FRAME_CHECKS_KEYS)
        settings += std::string(key) + "=all\n";
    expectSame(settings);
}

// Without the frame-rate and timecode tests, which read from the first
// picture on, the pass may skip the slate by a seek.
bool slateSkippingPictureTest(QA_Test test)
{
    return isPictureTest(test) && test != QA_TEST_FRAME_RATE && test != QA_TEST_TIMECODE;
}

TEST_P(OnePass, GivesTheSameWhenEveryPictureTestSkipsTheSlate)
{
    expectSame("QATesterSlateSeconds=1\n", slateSkippingPictureTest);
}

TEST_P(OnePass, GivesTheSameWhenEveryPictureTestSkipsTheSlateOfTheWholeFile)
{
    expectSame("QATesterSlateSeconds=2\nGamutFrameChecks=all\nChromaFrameChecks=all\nFieldFrameChecks=all\n"
               "PullDownFrameChecks=all\nTearingFrameChecks=all\nTransitionFrameChecks=all\n",
               slateSkippingPictureTest);
}

TEST_P(OnePass, GivesTheSameWithTheSoundTestsAlone)
{
    expectSame("QATesterSlateSeconds=1\nLoudnessFrameChecks=40\n", isSoundTest);
}

TEST_P(OnePass, GivesTheSameWithTheSoundTestsAloneOverTheWholeFile)
{
    expectSame("QATesterSlateSeconds=0\nLevelFrameChecks=all\nLoudnessFrameChecks=all\nMonoFrameChecks=all\n"
               "PhaseFrameChecks=all\n",
               isSoundTest);
}

// Every plane byte of a picture, and its time.
std::string pictureOf(const KFVideoFrameYUV& frame)
{
    std::string bytes = std::to_string(frame.pts) + ":";
    const AVFrame* picture = frame.frame;
    for (int plane = 0; plane < 3 && picture->data[plane]; ++plane) {
        const int rows = plane == 0 ? picture->height : AV_CEIL_RSHIFT(picture->height, 1);
        for (int row = 0; row < rows && row < picture->height; ++row)
            bytes.append(reinterpret_cast<const char*>(picture->data[plane] + row * picture->linesize[plane]),
                         static_cast<size_t>(std::abs(picture->linesize[plane])));
    }
    return bytes;
}

// A pass moved past the slate by a seek lends the pictures that a reader of
// its own gives after decoding the slate: a container with a steady frame
// rate and an index allows it; one without (a transport stream, which is
// read by decoding) does not.
TEST(OnePassSlate, SeeksToThePictureAfterTheSlateWhereTheContainerAllows)
{
    struct Case {
        const char* file;
        int slateSeconds;
        bool seeks;
    };
    for (const Case& c : {Case{"bars_stereo.mov", 1, true}, Case{"bars_stereo.mov", 3, true},
                          Case{"interlaced_tff.mov", 1, true}, Case{"size_shrinks.ts", 1, false}}) {
        SCOPED_TRACE(c.file + std::string(" ") + std::to_string(c.slateSeconds));
        const std::string path = mediaPath(c.file);
        KFWrap own(path);
        own.discardAudio(true);
        own.startBuffering();
        KFVideoStream* video = own.getVideoStream();
        ASSERT_NE(video, nullptr);
        const int64_t slate = static_cast<int64_t>(static_cast<float>(c.slateSeconds) * video->getFPS());
        std::vector<std::string> expected;
        for (int64_t k = 0; k < slate + 5; ++k) {
            KFVideoFrameYUV frame = video->getNextYUVFrame();
            ASSERT_TRUE(frame.valid);
            if (k >= slate)
                expected.push_back(pictureOf(frame));
            av_frame_free(&frame.frame);
        }

        TestPass pass(std::make_unique<KFWrap>(path), 1, false, c.slateSeconds,
                      [&path] { return std::make_unique<KFWrap>(path); });
        EXPECT_EQ(pass.firstPictureDecoded(), c.seeks ? slate : 0);
        ASSERT_NE(pass.pictureFeed(), nullptr);
        pass.pictureFeed()->subscribe(0, slate);
        std::vector<std::string> lent;
        for (size_t k = 0; k < expected.size(); ++k) {
            const std::shared_ptr<const SharedPicture> picture = pass.pictureFeed()->next(0);
            ASSERT_NE(picture, nullptr);
            lent.push_back(pictureOf(picture->yuv()));
        }
        pass.pictureFeed()->leave(0);
        EXPECT_EQ(lent, expected);
    }
}

// Pictures and sound of several kinds, and files the tests turn away.
INSTANTIATE_TEST_SUITE_P(Fixtures, OnePass,
                         testing::Values("bars_stereo.mov", "interlaced_tff.mov", "streams4.mov", "streams2.mov",
                                         "video_only.mov", "audio_only.wav", "packed422.mkv", "yuv420p.mkv",
                                         "size_shrinks.ts", "missing.mov", "streams3.mov", "streams8.mov",
                                         "streams4_uneven.mov", "stereo_then_mono.mov", "stereo_s24.mov",
                                         "loud_late_three_streams.mkv", "h264_tff_undeclared.mkv", "grey_prores_hq.mov",
                                         "pulldown_mpeg2_phase2.mov"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

} // namespace
