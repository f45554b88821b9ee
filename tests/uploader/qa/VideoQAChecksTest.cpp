#include "qa/VideoQAChecks.h"
#include "qa/VideoQAFindings.h"
#include "qa/VideoQAReportFile.h"

#include "QATester.h"
#include "catalogue/Asset.h"
#include "catalogue/ManagedObjectContext.h"
#include "catalogue/RecordStore.h"
#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "qa/Listener.h"
#include "qa/VideoQAProgressView.h"
#include "qa/VideoQAReportURL.h"
#include "qa/qatesterWrap.h"

#include "support/GeneratedMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace {

// What the import sheet's QA label and bar were told, in order.
class RecordingQAView final : public VideoQAProgressView {
public:
    struct Event {
        enum Kind { Text, Visible, Indeterminate, Value, Display } kind;
        QString text;
        double value = 0;
    };

    void setQAStatusText(const QString& text) override { events.push_back({Event::Text, text, 0}); }
    void setQAVisible(bool visible) override { events.push_back({Event::Visible, {}, double(visible)}); }
    void setQABarIndeterminate(bool indeterminate) override
    {
        events.push_back({Event::Indeterminate, {}, double(indeterminate)});
    }
    double qaBarValue() const override { return value; }
    void setQABarValue(double newValue) override
    {
        value = newValue;
        events.push_back({Event::Value, {}, newValue});
    }
    void displayQA() override { events.push_back({Event::Display, {}, 0}); }

    QStringList texts() const
    {
        QStringList shown;
        for (const Event& event : events) {
            if (event.kind == Event::Text)
                shown << event.text;
        }
        return shown;
    }

    std::vector<Event> events;
    double value = 0;
};

class VideoQATest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    Asset& newAsset() { return *static_cast<Asset*>(context.insertNewObject(Asset::entity)); }

    // A video as the media probe describes it.
    Asset& probedVideo()
    {
        Asset& asset = newAsset();
        asset.setVideoBitRate(25000000);
        asset.setVideoWidth(1920);
        asset.setVideoHeight(1080);
        asset.setVideoAspectRatio(QStringLiteral("16:9"));
        asset.setVideoFrameRate(QStringLiteral("29.97"));
        asset.setAudioChannels(2);
        asset.setAudioSampleRate(48000);
        asset.setAudioBitDepth(24);
        asset.setUploadType(3);
        asset.setVideoCodecList(QStringLiteral("V_MPEG4/ISO/AVC"));
        asset.setBitRateMode(QStringLiteral("CBR"));
        asset.setScanType(QStringLiteral("Interlaced"));
        asset.setScanOrder(QStringLiteral("TFF"));
        asset.setDelayOriginalSettings(QStringLiteral("1"));
        asset.setAudioFormat(QStringLiteral("PCM"));
        return asset;
    }

    QString reportQuery(const Asset& asset, int level = 0)
    {
        return getVideoQARequestURLWithQALevel(asset, level, false, defaults).query(QUrl::FullyEncoded);
    }

    QTemporaryDir folder;
    RecordStore store;
    ManagedObjectContext context{store};
    Defaults defaults{QStringLiteral("com.fenwhist.tarnupload.test"), folder.path()};
};

TEST_F(VideoQATest, TheReportURLCarriesTheProbedPropertiesInOrderAndUnchanged)
{
    defaults.setBool(QStringLiteral("useHttps"), true);
    defaults.setString(QStringLiteral("tarnHost"), QStringLiteral("upload.tarn.example"));

    const QUrl url = getVideoQARequestURLWithQALevel(probedVideo(), 0, false, defaults);

    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.host(), "upload.tarn.example");
    EXPECT_EQ(url.port(), -1);
    EXPECT_EQ(url.path(), "/TARN.WebApp.Public/Manager/Agent/VideoUpload/VideoQA2.aspx");
    EXPECT_EQ(url.query(QUrl::FullyEncoded),
              "videoQALevel=0&videoQAComplete=1&top=125&left=90&vbr=25&vw=1920&vh=1080&var=16:9&vfr=29.97&aac=2"
              "&asr=48000&abd=24&uploadTypeID=3&vc=V_MPEG4/ISO/AVC&brm=CBR&sot=Interlaced&aso=TFF&df=1&af=PCM");
    EXPECT_FALSE(url.query().contains(QStringLiteral("advance")));

    defaults.setBool(QStringLiteral("useHttps"), false);
    EXPECT_EQ(getVideoQARequestURLWithQALevel(probedVideo(), 1, true, defaults)
                  .toString(QUrl::FullyEncoded)
                  .section(QLatin1Char('&'), 0, 1),
              "http://upload.tarn.example/TARN.WebApp.Public/Manager/Agent/VideoUpload/VideoQA2.aspx"
              "?videoQALevel=1&videoQAComplete=0");
}

TEST_F(VideoQATest, TheReportURLAddsTheResultsOfTheChecksThatRan)
{
    defaults.setString(QStringLiteral("tarnHost"), QStringLiteral("upload.tarn.example"));

    Asset& chromaOnly = probedVideo();
    chromaOnly.setPassChromaCheck(0);
    EXPECT_TRUE(reportQuery(chromaOnly, 1).endsWith(QStringLiteral("&df=1&af=PCM&advanceChromaLuma=0")))
        << reportQuery(chromaOnly, 1).toStdString();
    EXPECT_EQ(reportQuery(chromaOnly, 1).count(QStringLiteral("advance")), 1);

    Asset& all = probedVideo();
    all.setPassMonoCheck(1);
    all.setPassPhaseCheck(0);
    all.setPassAudioLevelsCheck(1);
    all.setPassLoudnessCheck(0);
    all.setPassChromaCheck(1);
    all.setPassFieldDominanceCheck(2);
    EXPECT_TRUE(reportQuery(all, 1).endsWith(
        QStringLiteral("&af=PCM&advanceAudioMono=1&advanceAudioPhase=0&advanceAudioPeak=1&advanceAudioLoudness=0"
                       "&advanceChromaLuma=1&advanceFieldDom=2")))
        << reportQuery(all, 1).toStdString();
}

TEST_F(VideoQATest, TheReportURLWritesUnsetValuesAsNullAndLeavesOutOptionalOnes)
{
    defaults.setString(QStringLiteral("tarnHost"), QStringLiteral("upload.tarn.example"));
    Asset& legacy = newAsset();
    legacy.setVideoWidth(720);

    EXPECT_EQ(reportQuery(legacy),
              "videoQALevel=0&videoQAComplete=1&top=125&left=90&vbr=0&vw=720&vh=(null)&var=(null)&vfr=(null)"
              "&aac=(null)&asr=(null)&abd=(null)&uploadTypeID=(null)");
}

TEST_F(VideoQATest, TheReportURLRoundsTheBitRateToWholeMegabitsHalvesAwayFromZero)
{
    defaults.setString(QStringLiteral("tarnHost"), QStringLiteral("upload.tarn.example"));
    const struct {
        qint64 bitsPerSecond;
        const char* vbr;
    } cases[] = {
        {7499999, "vbr=7"},   {7500000, "vbr=8"},   {499999, "vbr=0"}, {500000, "vbr=1"},
        {-7500000, "vbr=-8"}, {-7499999, "vbr=-7"}, {0, "vbr=0"},
    };
    for (const auto& c : cases) {
        Asset& asset = newAsset();
        asset.setVideoBitRate(c.bitsPerSecond);
        EXPECT_EQ(QUrlQuery(reportQuery(asset)).queryItemValue(QStringLiteral("vbr")), QLatin1String(c.vbr).mid(4))
            << c.bitsPerSecond;
    }
}

TEST_F(VideoQATest, AValueFromAFileCannotAddOrEndAParameter)
{
    defaults.setString(QStringLiteral("tarnHost"), QStringLiteral("upload.tarn.example"));
    const QString hostile = QStringLiteral("PCM&advanceChromaLuma=1#x y+z%41?é");
    Asset& asset = probedVideo();
    asset.setAudioFormat(hostile);
    asset.setVideoFrameRate(hostile);

    const QUrl url = getVideoQARequestURLWithQALevel(asset, 0, false, defaults);

    ASSERT_TRUE(url.isValid());
    EXPECT_TRUE(url.fragment().isNull());
    const QUrlQuery query(url);
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("advanceChromaLuma")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("af"), QUrl::FullyDecoded), hostile);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("vfr"), QUrl::FullyDecoded), hostile);
    EXPECT_EQ(query.queryItems().size(), 19);
    // What the page's server reads back, "+" being a space there.
    EXPECT_TRUE(url.query(QUrl::FullyEncoded)
                    .endsWith(QStringLiteral("&af=PCM%26advanceChromaLuma%3D1%23x%20y%2Bz%2541%3F%C3%A9")))
        << url.query(QUrl::FullyEncoded).toStdString();
}

TEST_F(VideoQATest, TheServiceHostCanOnlyNameAHostAndAPort)
{
    const struct {
        const char* tarnHost;
        const char* host; // null: no URL
        int port;
    } cases[] = {
        {"upload.tarn.example", "upload.tarn.example", -1},
        {"127.0.0.1:8080", "127.0.0.1", 8080},
        {"[::1]:8443", "::1", 8443},
        {"evil.example/steal?x=", nullptr, 0},
        {"evil.example?x=1", nullptr, 0},
        {"user@evil.example", nullptr, 0},
        {"evil.example#top", nullptr, 0},
        {"evil example", nullptr, 0},
        {"evil%2Eexample", nullptr, 0},
        {"upload.tarn.example:", nullptr, 0},
        {"upload.tarn.example:0", nullptr, 0},
        {"upload.tarn.example:70000", nullptr, 0},
        {"upload.tarn.example:+80", nullptr, 0},
        {":8080", nullptr, 0},
        {"", nullptr, 0},
    };
    const Asset& asset = probedVideo();
    for (const auto& c : cases) {
        defaults.setString(QStringLiteral("tarnHost"), QString::fromUtf8(c.tarnHost));
        const QUrl url = getVideoQARequestURLWithQALevel(asset, 0, false, defaults);
        if (!c.host) {
            EXPECT_FALSE(url.isValid()) << c.tarnHost << " gave " << url.toString().toStdString();
            EXPECT_TRUE(url.isEmpty()) << c.tarnHost;
            continue;
        }
        ASSERT_TRUE(url.isValid()) << c.tarnHost;
        EXPECT_EQ(url.host(), QLatin1String(c.host)) << c.tarnHost;
        EXPECT_EQ(url.port(), c.port) << c.tarnHost;
        EXPECT_EQ(url.path(), "/TARN.WebApp.Public/Manager/Agent/VideoUpload/VideoQA2.aspx") << c.tarnHost;
        EXPECT_TRUE(url.query().startsWith(QStringLiteral("videoQALevel=0&"))) << c.tarnHost;
    }
}

TEST(QatesterWrap, ReducesFieldDominanceToTheStoredCode)
{
    const struct {
        QA_FrameType frame;
        QA_FieldType field;
        int code;
    } cases[] = {
        {QA_FRAME_INTERLACED, QA_FIELD_LOWER_FIRST, 0},  {QA_FRAME_INTERLACED, QA_FIELD_UPPER_FIRST, 1},
        {QA_FRAME_INTERLACED, QA_FIELD_UNKNOWN, 1},      {QA_FRAME_PROGRESSIVE, QA_FIELD_UNKNOWN, 2},
        {QA_FRAME_PROGRESSIVE, QA_FIELD_LOWER_FIRST, 2}, {QA_FRAME_UNKNOWN, QA_FIELD_UNKNOWN, 1},
        {QA_FRAME_UNKNOWN, QA_FIELD_LOWER_FIRST, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qatesterWrap::fieldDominanceCode({c.frame, c.field}), c.code) << c.frame << "," << c.field;
}

TEST(QatesterWrap, AudioLevelsPassWhenNothingWasMeasuredOrEveryChannelIsWithinLimits)
{
    EXPECT_TRUE(qatesterWrap::audioLevelsWithinLimits(nullptr));
    const QA_AudioLevels empty(0, 2, QA_UNSUPPORTED);
    EXPECT_TRUE(qatesterWrap::audioLevelsWithinLimits(&empty));

    QA_AudioLevels levels(2, 2, QA_3_STEREO_STREAMS);
    for (uint32_t i = 0; i < levels.count; ++i)
        levels.entries[i].withinLimits = true;
    EXPECT_TRUE(qatesterWrap::audioLevelsWithinLimits(&levels));
    levels.entries[3].withinLimits = false;
    EXPECT_FALSE(qatesterWrap::audioLevelsWithinLimits(&levels));
}

TEST(QatesterWrap, TheListenerHandsEveryProgressCallToItsCallable)
{
    std::vector<float> heard;
    Listener listener([&heard](float percent) { heard.push_back(percent); });
    QAListener& engineSide = listener;

    using Callback = void (QAListener::*)(float);
    const Callback callbacks[] = {
        &QAListener::LoudnessCallback, &QAListener::PhaseCallback,     &QAListener::LevelsCallback,
        &QAListener::MonoCallback,     &QAListener::FrameRateCallback, &QAListener::FieldDominanceCallback,
        &QAListener::PullDownCallback, &QAListener::DropFrameCallback, &QAListener::ChromaCallback,
        &QAListener::GamutCallback,    &QAListener::TearingCallback,   &QAListener::TransitionCallback,
    };
    std::vector<float> sent;
    for (std::size_t i = 0; i < std::size(callbacks); ++i) {
        sent.push_back(float(i + 1) * 7);
        (engineSide.*callbacks[i])(sent.back());
    }
    engineSide.PixelFormatException();
    engineSide.StreamSetupException("QAMono: No Audio Stream.");

    EXPECT_EQ(heard, sent);
}

TEST(QatesterWrap, ProgressMovesTheBarToTheReportedShareAndRedrawsIt)
{
    RecordingQAView view;
    QTemporaryDir folder;
    qatesterWrap tester(folder.filePath(QStringLiteral("none.mov")), QString(), QString());
    tester.setAdvQACheckProgressIndicator(&view);

    for (float percent : {10.0f, 20.0f, 30.0f, 250.0f})
        tester.progressCallback(percent);

    std::vector<double> values;
    for (std::size_t i = 0; i < view.events.size(); ++i) {
        if (view.events[i].kind != RecordingQAView::Event::Value)
            continue;
        values.push_back(view.events[i].value);
        ASSERT_LT(i + 1, view.events.size());
        EXPECT_EQ(view.events[i + 1].kind, RecordingQAView::Event::Display) << "redrawn at once";
    }
    EXPECT_EQ(values, (std::vector<double>{10, 20, 30, VideoQAProgressView::qaBarMaximum}));
}

TEST(VideoQAFiles, TheSettingsComeFromTheBundleAndTheLogGoesUnderLibraryLogs)
{
    const QString settings
        = videoQASettingsPath(ApplicationBundle(QStringLiteral(TARN_SOURCE_DIR) + QStringLiteral("/resources")));
    EXPECT_TRUE(settings.endsWith(QStringLiteral("/qatester2.cfg")));
    EXPECT_TRUE(QFileInfo(settings).isFile());

    QTemporaryDir home;
    EXPECT_TRUE(videoQASettingsPath(ApplicationBundle(home.path())).isNull());
    const QString log = videoQALogPath(home.path());
    EXPECT_EQ(log, home.filePath(QStringLiteral("Library/Logs/qatester.log")));
    EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("Library/Logs"))).isDir());
}

// The checks on real media: a two-second clip with picture and sound, and a
// settings file that skips no slate and checks ten frames or blocks a test.
class VideoQARunTest : public VideoQATest {
protected:
    void SetUp() override
    {
        VideoQATest::SetUp();
        clip = generatedMedia(
            QStringLiteral("qa-run-clip.mov"),
            lavfiInput(QStringLiteral("testsrc2=size=160x120:rate=25:duration=2"))
                + lavfiInput(QStringLiteral("aevalsrc=0.4*sin(2*PI*440*t)|0.2*sin(2*PI*1000*t):s=48000:c=stereo:d=2"))
                + QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-pix_fmt"),
                              QStringLiteral("yuv420p"), QStringLiteral("-q:v"), QStringLiteral("4"),
                              QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
        ASSERT_FALSE(clip.isEmpty()) << "ffmpeg could not make the clip";

        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("QATesterSlateSeconds=0\nQATesterConsoleOutput=0\nMonoFrameChecks=10\nPhaseFrameChecks=10\n"
                   "LevelFrameChecks=10\nLoudnessFrameChecks=10\nChromaFrameChecks=10\nFieldFrameChecks=10\n");
    }

    QString clip;
    const QString settings = folder.filePath(QStringLiteral("qatester2.cfg"));
    const QString home = folder.filePath(QStringLiteral("home"));
};

TEST_F(VideoQARunTest, RunsTheEnabledChecksInOrderAndStoresWhatTheEngineFound)
{
    for (const char* key : {"monoVideoQAChecks", "phaseVideoQAChecks", "levelsVideoQAChecks", "chromaVideoQAChecks",
                            "fieldDomVideoQAChecks"})
        defaults.setBool(QLatin1String(key), true);
    defaults.setBool(QStringLiteral("loudnessVideoQAChecks"), false);
    Asset& asset = newAsset();
    asset.setFinalFilePath(clip);
    RecordingQAView view;
    const QString log = videoQALogPath(home);

    runAdvancedVideoQAChecks(asset, view, defaults, settings, log);

    EXPECT_EQ(view.texts(),
              (QStringList{"Running Advanced QA tests...", "Running Audio Mono test...", "Running Audio Phase test...",
                           "Running Audio Levels test...", "Running Video Chroma test...",
                           "Running Field Dominance test...", "Opening QA tests summary..."}));

    // The start shows a determinate bar; each test starts it at 0 and its
    // progress calls move it up; the end makes it indeterminate.
    using Event = RecordingQAView::Event;
    const std::vector<Event>& events = view.events;
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[1].kind, Event::Visible);
    EXPECT_EQ(events[1].value, 1.0);
    EXPECT_EQ(events[2].kind, Event::Indeterminate);
    EXPECT_EQ(events[2].value, 0.0);
    EXPECT_EQ(events[3].kind, Event::Display);
    EXPECT_EQ(events[events.size() - 2].kind, Event::Indeterminate);
    EXPECT_EQ(events[events.size() - 2].value, 1.0);
    EXPECT_EQ(events.back().kind, Event::Display);

    std::vector<std::vector<double>> progressPerTest;
    for (std::size_t i = 4; i + 1 < events.size(); ++i) {
        if (events[i].kind == Event::Text && events[i].text.startsWith(QStringLiteral("Running "))) {
            ASSERT_LT(i + 2, events.size());
            EXPECT_EQ(events[i + 1].kind, Event::Value);
            EXPECT_EQ(events[i + 1].value, 0.0) << events[i].text.toStdString();
            EXPECT_EQ(events[i + 2].kind, Event::Display);
            progressPerTest.emplace_back();
            i += 2;
        } else if (events[i].kind == Event::Value) {
            ASSERT_FALSE(progressPerTest.empty());
            progressPerTest.back().push_back(events[i].value);
        }
    }
    ASSERT_EQ(progressPerTest.size(), 5u);
    for (const std::vector<double>& values : progressPerTest) {
        EXPECT_FALSE(values.empty());
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_TRUE(values.empty() || (values.front() > 0 && values.back() <= VideoQAProgressView::qaBarMaximum));
    }
    // Ten frame checks of a video test report 10, 20, ... 90 percent.
    EXPECT_EQ(progressPerTest[3], (std::vector<double>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(progressPerTest[4], progressPerTest[3]);

    // The same file through the engine itself, reduced by hand.
    Listener silent{Listener::Progress()};
    QATester engine(clip.toStdString(), &silent, settings.toStdString(), std::string());
    const std::unique_ptr<QA_AudioLevels> levels(engine.checkAudioLevels());
    ASSERT_TRUE(levels);
    bool levelsPass = true;
    for (uint32_t i = 0; i < levels->count; ++i)
        levelsPass = levelsPass && levels->entries[i].withinLimits;
    EXPECT_EQ(asset.passMonoCheck(), std::optional<qint16>(engine.checkMono() ? 1 : 0));
    EXPECT_EQ(asset.passPhaseCheck(), std::optional<qint16>(engine.checkAudioPhase() ? 1 : 0));
    EXPECT_EQ(asset.passAudioLevelsCheck(), std::optional<qint16>(levelsPass ? 1 : 0));
    EXPECT_EQ(asset.passChromaCheck(), std::optional<qint16>(engine.checkChroma().withinLimits ? 1 : 0));
    EXPECT_EQ(asset.passFieldDominanceCheck(), std::optional<qint16>(2)) << "the clip is progressive";
    EXPECT_FALSE(asset.passLoudnessCheck().has_value()) << "a check switched off leaves its attribute unset";

    // The engine logged into the file it was given.
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(logFile.readAll().contains(("Testing File:\t" + clip).toUtf8()));
}

TEST_F(VideoQARunTest, AFileWithoutSoundPassesTheLevelCheck)
{
    const QString silentClip = generatedMedia(
        QStringLiteral("qa-run-picture.mov"),
        {QStringLiteral("-i"), clip, QStringLiteral("-an"), QStringLiteral("-c"), QStringLiteral("copy")});
    ASSERT_FALSE(silentClip.isEmpty()) << "ffmpeg could not make the clip";

    qatesterWrap picture(silentClip, settings, QString());
    EXPECT_TRUE(picture.checkAudioLevels());
    EXPECT_EQ(picture.checkFieldDominance(), qatesterWrap::progressive);

    // A file the engine cannot open gives every test's initial result.
    qatesterWrap missing(folder.filePath(QStringLiteral("missing.mov")), settings, QString());
    EXPECT_TRUE(missing.checkAudioLevels());
    EXPECT_FALSE(missing.checkMono());
    EXPECT_FALSE(missing.checkChroma());
    EXPECT_EQ(missing.checkFieldDominance(), qatesterWrap::interlacedOtherOrUnknown);
}

} // namespace

namespace {

// The verdict word and findings of each test in a page's verdict table.
struct PageVerdicts {
    pugi::xml_document document;
    bool parsed = false;

    explicit PageVerdicts(const std::string& html)
    {
        parsed = document.load_string(html.c_str(), pugi::parse_default | pugi::parse_doctype);
    }
    std::string cell(const std::string& test, int column) const
    {
        const std::string path = "//tr[td[1]='" + test + "']/td[" + std::to_string(column) + "]";
        return document.select_node(path.c_str()).node().child_value();
    }
    std::string word(const std::string& test) const { return cell(test, 2); }
    std::string findings(const std::string& test) const
    {
        const std::string path = "//tr[td[1]='" + test + "']/td[3]";
        std::string text;
        for (const pugi::xpath_node& node : document.select_nodes((path + "//text()").c_str()))
            text += std::string(node.node().value()) + "\n";
        return text;
    }
};

TEST_F(VideoQARunTest, TheEnginesOwnReportNamesTheFileAndShowsEachVerdictWithItsFigures)
{
    for (const char* key : {"monoVideoQAChecks", "phaseVideoQAChecks", "levelsVideoQAChecks", "loudnessVideoQAChecks",
                            "chromaVideoQAChecks", "fieldDomVideoQAChecks"})
        defaults.setBool(QLatin1String(key), true);
    Asset& asset = newAsset();
    asset.setFinalFilePath(clip);
    RecordingQAView view;

    const VideoQAFindings findings = runAdvancedVideoQAChecks(asset, view, defaults, settings, QString());
    ASSERT_TRUE(findings.anyTestRan());
    const QAReport report = videoQAReport(QStringLiteral("Evening News.mov"), findings, settings);
    const std::string html = QAReportPage::page(report);
    const PageVerdicts page(html);
    ASSERT_TRUE(page.parsed);

    EXPECT_EQ(std::string(page.document.select_node("//h1").node().child_value()), "QA report: Evening News.mov");

    // The verdicts agree with what the asset stores.
    const auto word = [](std::optional<qint16> code) { return std::string(code == 1 ? "pass" : "fail"); };
    EXPECT_EQ(page.word("mono"), word(asset.passMonoCheck()));
    EXPECT_EQ(page.word("phase"), word(asset.passPhaseCheck()));
    EXPECT_EQ(page.word("levels"), word(asset.passAudioLevelsCheck()));
    EXPECT_EQ(page.word("loudness"), word(asset.passLoudnessCheck()));
    EXPECT_EQ(page.word("chroma"), word(asset.passChromaCheck()));
    EXPECT_EQ(page.word("field"), "progressive");

    // The figures are the engine's, for the same file.
    Listener silent{Listener::Progress()};
    QATester engine(clip.toStdString(), &silent, settings.toStdString(), std::string());
    const QA_LoudnessResult loudness = engine.checkITUR1770Loudness();
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.2f LKFS", loudness.loudness);
    EXPECT_NE(page.findings("loudness").find(expected), std::string::npos) << page.findings("loudness");
    const QA_ChromaLevel chroma = engine.checkChroma();
    const std::string luma = "Y " + std::to_string(chroma.minY) + ".." + std::to_string(chroma.maxY);
    EXPECT_NE(page.findings("chroma").find(luma), std::string::npos) << page.findings("chroma");
    const std::unique_ptr<QA_AudioLevels> levels(engine.checkAudioLevels());
    ASSERT_TRUE(levels);
    ASSERT_EQ(levels->count, 2u) << "one stereo stream";
    for (uint32_t i = 0; i < levels->count; ++i) {
        std::snprintf(expected, sizeof expected, "channel %d: peak %.2f dB", levels->entries[i].channel + 1,
                      levels->entries[i].maxLevel);
        EXPECT_NE(page.findings("levels").find(expected), std::string::npos) << page.findings("levels");
    }
}

TEST_F(VideoQARunTest, TheEnginesOwnReportShowsOnlyTheTestsThatRanAndSaysWhenThereWasNothingToMeasure)
{
    const QString silentClip = generatedMedia(
        QStringLiteral("qa-run-picture.mov"),
        {QStringLiteral("-i"), clip, QStringLiteral("-an"), QStringLiteral("-c"), QStringLiteral("copy")});
    ASSERT_FALSE(silentClip.isEmpty()) << "ffmpeg could not make the clip";
    defaults.setBool(QStringLiteral("levelsVideoQAChecks"), true);
    for (const char* key : {"monoVideoQAChecks", "phaseVideoQAChecks", "loudnessVideoQAChecks", "chromaVideoQAChecks",
                            "fieldDomVideoQAChecks"})
        defaults.setBool(QLatin1String(key), false);
    Asset& asset = newAsset();
    asset.setFinalFilePath(silentClip);
    RecordingQAView view;

    const VideoQAFindings findings = runAdvancedVideoQAChecks(asset, view, defaults, settings, QString());
    const PageVerdicts page(QAReportPage::page(videoQAReport(QStringLiteral("picture.mov"), findings, settings)));
    ASSERT_TRUE(page.parsed);
    EXPECT_EQ(page.document.select_nodes("//tr[td]").size(), 1u);
    EXPECT_EQ(page.word("levels"), "none");
    EXPECT_NE(page.findings("levels").find("No sound to measure"), std::string::npos);
}

} // namespace

namespace {

TEST_F(VideoQARunTest, AChannelTheLevelTestReadNothingOfIsShownAsNotMeasuredNotAsSilence)
{
    // The whole clip lies within the slate the tests skip.
    const QString slate = folder.filePath(QStringLiteral("slate.cfg"));
    QFile file(slate);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("QATesterSlateSeconds=5\nQATesterConsoleOutput=0\nLevelFrameChecks=10\n");
    file.close();
    qatesterWrap tester(clip, slate, QString());
    VideoQAFindings findings;
    tester.setFindings(&findings);
    const bool pass = tester.checkAudioLevels();

    ASSERT_TRUE(findings.levels.has_value());
    ASSERT_EQ(findings.levels->size(), 2u);
    const QAReport report = videoQAReport(QStringLiteral("clip.mov"), findings, slate);
    ASSERT_EQ(report.verdicts.size(), 1u);
    const QAReportVerdict& levels = report.verdicts.front();
    EXPECT_EQ(levels.pass, std::optional<bool>(pass)) << "the verdict stays the engine's";
    ASSERT_EQ(levels.details.size(), 2u);
    for (const std::string& line : levels.details) {
        EXPECT_NE(line.find("not measured"), std::string::npos) << line;
        EXPECT_EQ(line.find("peak"), std::string::npos) << line;
    }
}

} // namespace

namespace {

TEST(VideoQAReportFile, APageHasNoPlaceWithoutATemporaryFolderAndNeverLandsInTheWorkingFolder)
{
    EXPECT_TRUE(videoQAReportPagePath(QString(), QStringLiteral("/caches/clip.mov")).isNull());
    QString error;
    EXPECT_FALSE(writeVideoQAReportPage(QString(), "<html></html>", &error));
    EXPECT_FALSE(error.isEmpty());

    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString page = videoQAReportPagePath(temp.path(), QStringLiteral("/caches/../clip.mov"));
    EXPECT_TRUE(page.startsWith(temp.filePath(QStringLiteral("qa-reports/")))) << page.toStdString();
    EXPECT_NE(page, videoQAReportPagePath(temp.path(), QStringLiteral("/other/clip.mov")));
    ASSERT_TRUE(writeVideoQAReportPage(page, "<html></html>", &error)) << error.toStdString();
    QFile written(page);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "<html></html>");
}

} // namespace
