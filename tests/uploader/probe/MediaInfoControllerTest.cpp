#include "probe/MediaInfoController.h"

#include "core/Defaults.h"

#include "support/GeneratedMedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

QStringList mpeg2Video(const QString& size, const QString& rate, const char* seconds = "0.2")
{
    return lavfiInput(QStringLiteral("testsrc=size=%1:rate=%2:duration=%3").arg(size, rate, QLatin1String(seconds)))
        + QStringList{"-c:v", "mpeg2video"};
}

// A report of the tool's old XML form with one track of each given type, the
// fields written as they are.
QByteArray report(const QString& general, const QString& video, const QString& audio = QString())
{
    QString text
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Mediainfo version=\"23.04\">\n<File>\n");
    text += QStringLiteral("<track type=\"General\">%1</track>\n").arg(general);
    if (!video.isNull())
        text += QStringLiteral("<track type=\"Video\">%1</track>\n").arg(video);
    if (!audio.isNull())
        text += QStringLiteral("<track type=\"Audio\">%1</track>\n").arg(audio);
    return (text + QStringLiteral("</File>\n</Mediainfo>\n")).toUtf8();
}

QByteArray videoReport(int width, int height, const QString& rate)
{
    return report(QString(),
                  QStringLiteral("<Width>%1</Width><Width>%1 pixels</Width><Height>%2</Height>"
                                 "<Height>%2 pixels</Height><Frame_rate>%3</Frame_rate>")
                      .arg(width)
                      .arg(height)
                      .arg(rate));
}

class MediaInfoControllerTest : public testing::Test {
public:
    static void SetUpTestSuite()
    {
        const struct {
            const char* name;
            QStringList arguments;
        } files[] = {
            // PAL with two stereo sound tracks that differ in rate and depth.
            {"pal.mov",
             mpeg2Video("720x576", "25", "0.4") + lavfiInput("sine=f=440:r=48000:d=0.4")
                 + lavfiInput("sine=f=660:r=44100:d=0.4") + QStringList{"-map",      "0:v",
                                                                        "-map",      "1:a",
                                                                        "-map",      "2:a",
                                                                        "-ac",       "2",
                                                                        "-aspect",   "16:9",
                                                                        "-c:a:0",    "pcm_s24le",
                                                                        "-c:a:1",    "pcm_s16le",
                                                                        "-metadata", "title=Bars & Tone",
                                                                        "-metadata", "artist=Test Pattern",
                                                                        "-metadata", "album=Fixtures",
                                                                        "-metadata", "genre=Rock"}},
            // A QuickTime time code track over an MPEG-2 stream whose GOP
            // headers carry drop-frame time code: the tool keeps the stream's
            // own settings as the original ones.
            {"ntsc.mov", mpeg2Video("720x480", "30000/1001") + QStringList{"-timecode", "01:00:00;00"}},
            {"pal608.mov", mpeg2Video("720x608", "25")},
            {"film.mov", mpeg2Video("160x120", "24000/1001")},
            {"hd5994.mov", mpeg2Video("1920x1080", "60000/1001", "0.1")},
            // 1080i25: 25 interlaced pictures a second, 50 fields.
            {"hd25i.mov", mpeg2Video("1920x1080", "25", "0.2") + QStringList{"-flags", "+ildct+ilme", "-top", "1"}},
            {"tone.wav", lavfiInput("sine=r=48000:d=0.5") + QStringList{"-ac", "2", "-c:a", "pcm_s24le"}},
        };
        for (const auto& file : files) {
            const QString path = generatedMedia(QLatin1String(file.name), file.arguments);
            ASSERT_FALSE(path.isNull()) << file.name;
            media.insert(QLatin1String(file.name), path);
        }
    }

protected:
    static QString mediaFile(const char* name) { return media.value(QLatin1String(name)); }

    // A probe whose user defaults live in this test's own folder.
    std::unique_ptr<MediaInfoController> newProbe() const { return std::make_unique<MediaInfoController>(defaults); }

    std::unique_ptr<MediaInfoController> loadedProbe(const QString& path) const
    {
        auto probe = newProbe();
        EXPECT_TRUE(probe->loadMediaInfoForAssetAtPath(path)) << qPrintable(probe->errorString());
        return probe;
    }

    std::unique_ptr<MediaInfoController> reportProbe(const QByteArray& text) const
    {
        auto probe = newProbe();
        auto document = MediaInfoController::parsedMediaInfoXML(text);
        EXPECT_NE(document, nullptr) << text.constData();
        probe->setMediaInfoXML(std::move(document));
        return probe;
    }

    // A stand-in for the tool: a shell script with `body`.
    QString fakeTool(const QString& body) const
    {
        const QString path = scratch.filePath(QStringLiteral("fake-mediainfo"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArrayLiteral("#!/bin/sh\n") + body.toUtf8() + '\n');
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    static inline QHash<QString, QString> media;
    QTemporaryDir scratch;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnupload"), scratch.filePath(QStringLiteral("config"))};
};

} // namespace

TEST_F(MediaInfoControllerTest, GeneratedVideosGiveRateSizeAndType)
{
    const struct {
        const char* file;
        int width;
        int height;
        const char* frameRate;
        const char* videoType;
    } cases[] = {
        {"pal.mov", 720, 576, "25", "2"},         {"ntsc.mov", 720, 480, "29.97", "0"},
        {"pal608.mov", 720, 608, "25", "5"},      {"film.mov", 160, 120, "23.98", "5"},
        {"hd5994.mov", 1920, 1080, "59.94", "1"}, {"hd25i.mov", 1920, 1080, "25", "3"},
    };
    for (const auto& c : cases) {
        const auto probe = loadedProbe(mediaFile(c.file));
        EXPECT_EQ(probe->videoWidth(), c.width) << c.file;
        EXPECT_EQ(probe->videoHeight(), c.height) << c.file;
        EXPECT_EQ(probe->videoFrameRate(), QLatin1String(c.frameRate)) << c.file;
        EXPECT_EQ(probe->videoType(), QLatin1String(c.videoType)) << c.file;
        EXPECT_EQ(probe->mediaType(), QStringLiteral("mov")) << c.file;
    }
}

TEST_F(MediaInfoControllerTest, TagsAspectRatioAndSoundOfAFileWithTwoSoundTracks)
{
    const auto probe = loadedProbe(mediaFile("pal.mov"));
    EXPECT_EQ(probe->mediaTitle(), QStringLiteral("Bars & Tone"));
    EXPECT_EQ(probe->mediaArtist(), QStringLiteral("Test Pattern"));
    EXPECT_EQ(probe->mediaAlbum(), QStringLiteral("Fixtures"));
    EXPECT_EQ(probe->mediaGenre(), QStringLiteral("Rock"));
    EXPECT_EQ(probe->aspectRatioAsString(), QStringLiteral("16:9")) << "the second presentation";
    EXPECT_EQ(probe->scanType(), QStringLiteral("Progressive"));
    EXPECT_EQ(probe->audioChannels(), 4) << "2 + 2 channels";
    // The rest comes from the first sound track only (the second is 44.1 kHz,
    // 16 bits; the picture's own bit depth is 8).
    EXPECT_EQ(probe->audioSampleRate(), 48000);
    EXPECT_EQ(probe->audioBitDepth(), 24);
    EXPECT_EQ(probe->audioFormat(), QStringLiteral("PCM"));
    EXPECT_EQ(probe->audioDurationInMilliseconds(), 400);
    EXPECT_EQ(probe->audioDurationInSeconds(), 0);
    EXPECT_TRUE(probe->delayOriginalSettings().isEmpty());
}

TEST_F(MediaInfoControllerTest, DropFrameFlagOfTheStreamsOriginalTimeCode)
{
    const auto probe = loadedProbe(mediaFile("ntsc.mov"));
    EXPECT_EQ(probe->delayOriginalSettings(), QStringLiteral("1"));
}

TEST_F(MediaInfoControllerTest, SoundOnlyFileHasNoVideo)
{
    const auto probe = loadedProbe(mediaFile("tone.wav"));
    EXPECT_EQ(probe->mediaType(), QStringLiteral("wav"));
    EXPECT_EQ(probe->audioBitDepth(), 24) << "named Bit_depth in this tool's reports";
    EXPECT_EQ(probe->audioSampleRate(), 48000);
    EXPECT_EQ(probe->audioChannels(), 2);
    EXPECT_EQ(probe->audioDurationInMilliseconds(), 500);
    EXPECT_EQ(probe->videoWidth(), 0);
    EXPECT_EQ(probe->videoBitRate(), 0);
    EXPECT_TRUE(probe->videoFrameRate().isNull());
    EXPECT_TRUE(probe->aspectRatioAsString().isNull());
    EXPECT_FALSE(probe->firstTrackMatchingType(QStringLiteral("Video")));
    EXPECT_EQ(probe->videoType(), QStringLiteral("5"));
}

TEST_F(MediaInfoControllerTest, VideoTypeFromSizeAndRate)
{
    const struct {
        int width;
        int height;
        const char* rate;
        const char* videoType;
    } cases[] = {
        {720, 486, "29.970", "0"},   {720, 480, "29.970", "0"},   {720, 486, "25.000", "5"},
        {720, 576, "25.000", "2"},   {720, 608, "25.000", "5"},   {720, 576, "29.970", "5"},
        {1920, 1080, "59.940", "1"}, {1920, 1080, "29.970", "1"}, {3840, 2160, "29.970", "1"},
        {3840, 2160, "50.000", "5"}, {1920, 1080, "50.000", "3"}, {1920, 1080, "25.000", "3"},
        {1280, 720, "59.940", "5"},  {1920, 1080, "", "5"},
    };
    for (const auto& c : cases) {
        const auto probe = reportProbe(videoReport(c.width, c.height, QLatin1String(c.rate)));
        EXPECT_EQ(probe->videoType(), QLatin1String(c.videoType)) << c.width << "x" << c.height << "@" << c.rate;
    }
}

TEST_F(MediaInfoControllerTest, FrameRateWithTwoDecimalsAndNoWholeNumberZeros)
{
    const struct {
        const char* field;
        const char* frameRate;
    } cases[] = {
        {"29.970", "29.97"}, {"23.976", "23.98"}, {"59.940", "59.94"},   {"25.000", "25"}, {"30.000", "30"},
        {"100.000", "100"},  {"24", "24"},        {"12.5 FPS", "12.50"}, {"VFR", "0"},     {"", "0"},
    };
    for (const auto& c : cases) {
        const auto probe = reportProbe(videoReport(720, 576, QLatin1String(c.field)));
        EXPECT_EQ(probe->videoFrameRate(), QLatin1String(c.frameRate)) << c.field;
    }
    EXPECT_TRUE(reportProbe(report(QString(), QStringLiteral("<Width>720</Width>")))->videoFrameRate().isNull());
}

TEST_F(MediaInfoControllerTest, OriginalSizeAndResolutionWinOverTheirPlainFields)
{
    const auto probe = reportProbe(
        report(QString(),
               QStringLiteral("<Width>1920</Width><Original_width>1440</Original_width><Height>1080</Height>"
                              "<Original_height>1088</Original_height><Frame_rate>29.970</Frame_rate>"),
               QStringLiteral("<Bit_depth>16</Bit_depth><Resolution>20</Resolution><Channel_s_>2</Channel_s_>")));
    EXPECT_EQ(probe->videoWidth(), 1440);
    EXPECT_EQ(probe->videoHeight(), 1088);
    EXPECT_EQ(probe->videoType(), QStringLiteral("5")) << "1440 wide is not high definition";
    EXPECT_EQ(probe->audioBitDepth(), 20);
}

TEST_F(MediaInfoControllerTest, DropFrameFlagIsTheLastDropFrameSetting)
{
    const struct {
        const char* settings;
        const char* flag;
    } cases[] = {
        {"drop_frame_flag=1 / closed_gop=0", "1"},      {"closed_gop=1 /drop_frame_flag=0/ broken_link=0", "0"},
        {"drop_frame_flag=0 / drop_frame_flag=1", "1"}, {"drop_frame_flag=1=2", "1"},
        {"drop_frame_flag / closed_gop=1", ""},         {"DropFrame=Yes / 24HourMax=No", ""},
    };
    for (const auto& c : cases) {
        const auto probe = reportProbe(report(
            QString(),
            QStringLiteral("<Delay_Original_Settings>%1</Delay_Original_Settings>").arg(QLatin1String(c.settings))));
        EXPECT_EQ(probe->delayOriginalSettings(), QLatin1String(c.flag)) << c.settings;
    }
}

TEST_F(MediaInfoControllerTest, FieldsByPositionAndIntegersByTheirLeadingNumber)
{
    const auto probe = reportProbe(
        report(QStringLiteral("<Title>  Padded  </Title><Album></Album><Genre><![CDATA[R&B <live>]]></Genre>"),
               QStringLiteral("<Bit_rate>12 Mb/s</Bit_rate><Width>wide</Width><Codec_ID>avc1</Codec_ID>"
                              "<Codec_ID>avc1 (AVC)</Codec_ID>"),
               QStringLiteral("<Sampling_rate>48000 / 44100</Sampling_rate><Duration>1500.9</Duration>")));
    EXPECT_EQ(probe->mediaTitle(), QStringLiteral("  Padded  ")) << "white space is kept";
    EXPECT_EQ(probe->mediaAlbum(), QStringLiteral("")) << "an empty field is an empty text";
    EXPECT_FALSE(probe->mediaAlbum().isNull());
    EXPECT_TRUE(probe->mediaArtist().isNull()) << "a missing field is no text";
    EXPECT_EQ(probe->mediaGenre(), QStringLiteral("R&B <live>"));
    EXPECT_EQ(probe->videoCodecList(), QStringLiteral("avc1"));
    EXPECT_EQ(probe->valueForMediaInfoName(QStringLiteral("Codec_ID"), QStringLiteral("Video"), 1),
              QStringLiteral("avc1 (AVC)"));
    EXPECT_TRUE(probe->valueForMediaInfoName(QStringLiteral("Codec_ID"), QStringLiteral("Video"), 2).isNull());
    EXPECT_TRUE(probe->valueForMediaInfoName(QStringLiteral("Title"), QStringLiteral("Text"), 0).isNull());
    EXPECT_EQ(probe->videoBitRate(), 12);
    EXPECT_EQ(probe->videoWidth(), 0);
    EXPECT_EQ(probe->audioSampleRate(), 48000);
    EXPECT_EQ(probe->audioDurationInMilliseconds(), 1500);
    EXPECT_EQ(probe->audioDurationInSeconds(), 1);
}

TEST_F(MediaInfoControllerTest, TotalsCountEveryTrackOfTheType)
{
    const QByteArray text = "<Mediainfo><File><track type=\"Audio\"><Channel_s_>6</Channel_s_></track>"
                            "<track type=\"Video\"><Channel_s_>9</Channel_s_></track>"
                            "<track type=\"Audio\"><Format>PCM</Format></track>"
                            "<track type=\"Audio\"><Channel_s_>2</Channel_s_><Channel_s_>8</Channel_s_></track>"
                            "</File></Mediainfo>";
    const auto probe = reportProbe(text);
    EXPECT_EQ(probe->audioChannels(), 8);
    EXPECT_EQ(probe->calculatedTotalForMediaInfoName(QStringLiteral("Channel_s_"), QStringLiteral("Audio"), 1), 8);
    EXPECT_EQ(probe->calculatedTotalForMediaInfoName(QStringLiteral("Channel_s_"), QStringLiteral("Menu"), 0), 0);
    EXPECT_TRUE(probe->audioFormat().isNull()) << "the first audio track has no format";
}

TEST_F(MediaInfoControllerTest, ReportIsDecodedAsUtf8OrElseLatin1)
{
    const struct {
        const char* name;
        QByteArray title;
    } cases[] = {
        {"UTF-8", QByteArray("Caf\xc3\xa9")},
        {"ISO 8859-1", QByteArray("Caf\xe9")},
    };
    for (const auto& c : cases) {
        // The declaration claims UTF-8 either way.
        const auto probe = reportProbe("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Mediainfo><File>"
                                       "<track type=\"General\"><Title>"
                                       + c.title + "</Title></track></File></Mediainfo>");
        EXPECT_EQ(probe->mediaTitle(), QStringLiteral("Caf\u00e9")) << c.name;
    }
}

TEST_F(MediaInfoControllerTest, OutputThatIsNoReportIsNoDocument)
{
    for (const char* output :
         {"", "   \n", "<?xml version=\"1.0\"?>", "<Mediainfo><File><track type=\"General\">", "General: Title = x"}) {
        EXPECT_EQ(MediaInfoController::parsedMediaInfoXML(output), nullptr) << output;
    }
}

TEST_F(MediaInfoControllerTest, RunsTheToolWithTheFullOldXmlReportOnTheAbsolutePath)
{
    const QString arguments = scratch.filePath(QStringLiteral("arguments"));
    auto probe = newProbe();
    probe->setToolPath(fakeTool(QStringLiteral(R"(for a in "$@"; do printf '%s\n' "$a"; done > '%1'
if read -r line; then echo "input: $line" >> '%1'; fi
echo '<Mediainfo><File><track type="General"><Title>Fake</Title></track></File></Mediainfo>')")
                                    .arg(arguments)));
    // A relative name that looks like an option reaches the tool as a path.
    ASSERT_TRUE(probe->loadMediaInfoForAssetAtPath(QStringLiteral("--Output=HTML")))
        << qPrintable(probe->errorString());
    EXPECT_TRUE(probe->errorString().isEmpty());
    EXPECT_EQ(probe->mediaTitle(), QStringLiteral("Fake"));
    QFile file(arguments);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{"-f", "--Output=OLDXML", QDir::current().absoluteFilePath(QStringLiteral("--Output=HTML"))}))
        << "no input reaches the tool";
}

TEST_F(MediaInfoControllerTest, FailedRunsAreErrorsAndLeaveNoReport)
{
    const struct {
        const char* name;
        const char* script;
        const char* error; // a word of the error text
    } cases[] = {
        {"writes nothing", "exit 0", "no readable report"},
        {"truncated report", R"(printf '<?xml version="1.0"?><Mediainfo><File><track type="General"><Title>x')",
         "no readable report"},
        {"not XML", "echo 'Title : x'", "no readable report"},
        {"too much output", "exec yes '<track type=\"General\"><Title>x</Title></track>'", "more than 65536 bytes"},
        {"hangs", "exec sleep 60", "did not finish"},
        {"crashes", "echo '<Mediainfo/>'; kill -SEGV $$", "crashed"},
    };
    for (const auto& c : cases) {
        auto probe = newProbe();
        // A report of an earlier file is not kept across a failed run.
        probe->setMediaInfoXML(MediaInfoController::parsedMediaInfoXML(videoReport(720, 576, "25.000")));
        probe->setToolPath(fakeTool(QString::fromUtf8(c.script)));
        probe->setTimeout(std::chrono::milliseconds(300));
        probe->setMaximumOutputSize(65536);
        EXPECT_FALSE(probe->loadMediaInfoForAssetAtPath(mediaFile("pal.mov"))) << c.name;
        EXPECT_TRUE(probe->errorString().contains(QLatin1String(c.error)))
            << c.name << ": " << qPrintable(probe->errorString());
        EXPECT_EQ(probe->mediaInfoXML(), nullptr) << c.name;
        EXPECT_EQ(probe->videoWidth(), 0) << c.name;
        EXPECT_EQ(probe->videoType(), QStringLiteral("5")) << c.name;
    }
}

TEST_F(MediaInfoControllerTest, MissingToolIsAnError)
{
    auto probe = newProbe();
    probe->setToolPath(scratch.filePath(QStringLiteral("no-such-tool")));
    EXPECT_FALSE(probe->loadMediaInfoForAssetAtPath(mediaFile("pal.mov")));
    EXPECT_TRUE(probe->errorString().contains(QLatin1String("could not be started")))
        << qPrintable(probe->errorString());

    // Without a tool path the tool is looked up on PATH.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", scratch.path().toUtf8());
    auto unconfigured = newProbe();
    const bool loaded = unconfigured->loadMediaInfoForAssetAtPath(mediaFile("pal.mov"));
    const QString error = unconfigured->errorString();
    qputenv("PATH", path);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(error.contains(QLatin1String("not found"))) << qPrintable(error);
    EXPECT_EQ(unconfigured->mediaTitle(), QString());
}

TEST_F(MediaInfoControllerTest, CancelFromAnotherThreadKillsTheTool)
{
    const QString started = scratch.filePath(QStringLiteral("started"));
    auto probe = newProbe();
    probe->setToolPath(fakeTool(QStringLiteral("touch '%1'; exec sleep 60").arg(started)));
    probe->setTimeout(std::chrono::minutes(5));
    std::atomic<bool> cancel = false;
    std::atomic<bool> finished = false;
    bool loaded = true;
    std::thread worker([&] {
        loaded = probe->loadMediaInfoForAssetAtPath(mediaFile("pal.mov"), &cancel);
        finished = true;
    });
    while (!QFileInfo::exists(started) && !finished)
        QThread::msleep(10);
    cancel = true;
    worker.join();
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(probe->errorString().contains(QLatin1String("cancelled"))) << qPrintable(probe->errorString());
}

TEST_F(MediaInfoControllerTest, LoadsOnAWorkerThread)
{
    auto probe = newProbe();
    bool loaded = false;
    std::thread worker([&] { loaded = probe->loadMediaInfoForAssetAtPath(mediaFile("tone.wav")); });
    worker.join();
    EXPECT_TRUE(loaded) << qPrintable(probe->errorString());
    EXPECT_EQ(probe->audioSampleRate(), 48000);
}

TEST_F(MediaInfoControllerTest, DumpsTheReportWhereTheDefaultsSaidAtConstruction)
{
    const QString dump = scratch.filePath(QStringLiteral("dumps/report.xml"));
    QDir().mkpath(QFileInfo(dump).path());
    defaults.setBool(QStringLiteral("writeMediaInfoXMLToFile"), true);
    defaults.setString(QStringLiteral("writeMediaInfoXMLToFilePath"), dump);
    auto probe = newProbe();
    // Read once by the constructor: later changes do not reach the probe.
    defaults.setBool(QStringLiteral("writeMediaInfoXMLToFile"), false);
    ASSERT_TRUE(probe->loadMediaInfoForAssetAtPath(mediaFile("tone.wav")));

    QFile file(dump);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(reportProbe(file.readAll())->audioSampleRate(), 48000);
    file.close();

    // The next probe sees the switch off and writes nothing.
    ASSERT_TRUE(QFile::remove(dump));
    ASSERT_TRUE(newProbe()->loadMediaInfoForAssetAtPath(mediaFile("tone.wav")));
    EXPECT_FALSE(QFileInfo::exists(dump));
}

TEST_F(MediaInfoControllerTest, DumpGoesToTestXmlInTheHomeFolderByDefault)
{
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", scratch.path().toUtf8());
    defaults.setBool(QStringLiteral("writeMediaInfoXMLToFile"), true);
    auto probe = newProbe();
    qputenv("HOME", home);
    ASSERT_TRUE(probe->loadMediaInfoForAssetAtPath(mediaFile("tone.wav")));
    QFile file(scratch.filePath(QStringLiteral("test.xml")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("<Sampling_rate>48000</Sampling_rate>"));
}
