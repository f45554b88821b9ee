#include "import/AssetMetadataIntake.h"

#include "app/ResumeFile.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetDocuments.h"
#include "catalogue/ManagedObjectContext.h"
#include "catalogue/RecordStore.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "probe/MediaInfoController.h"
#include "support/GeneratedMedia.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A spot: a tiny picture over `seconds` of sound.
QStringList spot(const char* seconds)
{
    return lavfiInput(QStringLiteral("color=c=blue:size=32x32:rate=5:duration=%1").arg(seconds))
        + lavfiInput(QStringLiteral("sine=r=8000:d=%1").arg(seconds))
        + QStringList{"-c:v", "mpeg2video", "-c:a", "pcm_s16le"};
}

// A report of the tool's old XML form; a null text leaves its track out.
QByteArray report(const QString& general, const QString& video = QString(), const QString& audio = QString())
{
    QString text = QStringLiteral("<Mediainfo><File><track type=\"General\">%1</track>").arg(general);
    if (!video.isNull())
        text += QStringLiteral("<track type=\"Video\">%1</track>").arg(video);
    if (!audio.isNull())
        text += QStringLiteral("<track type=\"Audio\">%1</track>").arg(audio);
    return (text + QStringLiteral("</File></Mediainfo>")).toUtf8();
}

QString durationField(qint64 millis)
{
    return QStringLiteral("<Duration>%1</Duration><Duration>%1 ms</Duration>").arg(millis);
}

const QVariantMap credentials = {
    {QStringLiteral("videoGenres"), QStringList{QStringLiteral("Pop"), QStringLiteral("Rock")}},
    {QStringLiteral("audioGenres"), QStringList{QStringLiteral("Jazz"), QStringLiteral("Blues")}},
};

// The tags of a file whose performer, album and genre say otherwise than
// what the user typed.
const QByteArray taggedReport
    = report(QStringLiteral("<File_extension>wav</File_extension><Title>Tag Title</Title>"
                            "<Performer>Tag Artist</Performer><Album>Tag Album</Album><Genre>Rock</Genre>"),
             QString(), QStringLiteral("<Channel_s_>2</Channel_s_>") + durationField(1500));

class AssetMetadataIntakeTest : public testing::Test {
public:
    // The typed setters of the clip length consult the user defaults; a home
    // and a configuration folder of the suite's own keep the user's out.
    static void SetUpTestSuite()
    {
        suite = new QTemporaryDir;
        ASSERT_TRUE(suite->isValid());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            savedEnvironment.append({name, qgetenv(name)});
            qputenv(name, suite->filePath(QLatin1String(name)).toUtf8());
        }
        const struct {
            const char* name;
            QStringList arguments;
        } files[] = {
            {"spot29.mov", spot("29.4")},
            {"spot4.mov", spot("4")},
            {"song.wav", lavfiInput("sine=r=8000:d=205.9") + QStringList{"-c:a", "pcm_u8"}},
        };
        for (const auto& file : files)
            ASSERT_FALSE(generatedMedia(QLatin1String(file.name), file.arguments).isNull()) << file.name;
    }

    static void TearDownTestSuite()
    {
        for (const auto& [name, value] : savedEnvironment)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        savedEnvironment.clear();
        delete suite;
        suite = nullptr;
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(Localization::shared().load(QStringLiteral(TARN_SOURCE_DIR "/resources/strings/en.strings")));
    }
    void TearDown() override { Localization::shared().loadFromText(QString()); }

    // A new asset as the import makes it, with the insertion defaults.
    Asset& makeAsset(const QString& productType, const QString& assetType, const QString& fileName,
                     const QString& origin = QStringLiteral("HD"))
    {
        auto* asset = static_cast<Asset*>(context.insertNewObject(Asset::entity));
        asset->setProductType(productType);
        asset->setAssetType(assetType);
        asset->setFileName(fileName);
        asset->setFilePath(generatedMediaFolder().filePath(fileName));
        asset->setOrigin(origin);
        return *asset;
    }

    std::unique_ptr<MediaInfoController> newProbe() const { return std::make_unique<MediaInfoController>(defaults); }

    std::unique_ptr<MediaInfoController> loadedProbe(const Asset& asset) const
    {
        auto probe = newProbe();
        EXPECT_TRUE(probe->loadMediaInfoForAssetAtPath(asset.filePath())) << qPrintable(probe->errorString());
        return probe;
    }

    std::unique_ptr<MediaInfoController> reportProbe(const QByteArray& text) const
    {
        auto probe = newProbe();
        auto document = MediaInfoController::parsedMediaInfoXML(text);
        EXPECT_NE(document, nullptr);
        probe->setMediaInfoXML(std::move(document));
        return probe;
    }

    void load(Asset& asset, const MediaInfoController& probe, const QVariantMap& cdInformation = {})
    {
        loadMediaMetadata(asset, probe, cdInformation, resumeFile, credentials);
    }

    static QTemporaryDir* suite;
    static inline QList<std::pair<const char*, QByteArray>> savedEnvironment;
    QTemporaryDir scratch;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnupload"), scratch.filePath(QStringLiteral("config"))};
    ResumeFile resumeFile{scratch.filePath(QStringLiteral("data.plist"))};
    RecordStore store;
    ManagedObjectContext context{store};
};

QTemporaryDir* AssetMetadataIntakeTest::suite = nullptr;

// Every attribute some class of the resume file keeps, with values unlike the
// insertion defaults and the probe's.
void typeMetadata(Asset& a)
{
    a.setIsci("ADID01");
    a.setArtist("Typed Artist");
    a.setAssetName("Typed Title");
    a.setOrderNumber("42");
    a.setProductionHouse("House");
    a.setValue("assetLength", "02:10");
    a.setAudioConfig("Mono");
    a.setClosedCaption(true);
    a.setLanguage("FR");
    a.setVideoFrameRate("50");
    a.setTelecasterNumber("T9");
    a.setProducer("Producer");
    a.setDistributor("Distributor");
    a.setDirector("Director");
    a.setValue("startOfMessage", "01:00:00:00");
    a.setDuration("00:00:30:00");
    a.setEndOfMessage("01:00:30:00");
    a.setAlbum("Typed Album");
    a.setUpc("0123456789012");
    a.setGenre(1);
    a.setComposer("Composer");
    a.setIsrcCode("GB1234567890");
    a.setTrackNumber(7);
    a.setDiskNumber(2);
    a.setSongWriter("Writer");
    a.setPublisher("Publisher");
    a.setContributingArtist("Guest");
    a.setWebsite("https://example.org");
    a.setVideoLink("https://example.org/v");
    a.setPublicity("Press");
    a.setCopyrightOwner("Owner");
    a.setLyricsRating(1);
    a.setCopyrightDate("2001");
    a.setBpm("128");
    a.setIntro("12");
    a.setOutro("Fade");
    a.setGridNumber("G3");
    a.setCanconM(2);
    a.setCanconA(1);
    a.setCanconP(0);
    a.setCanconL(2);
    a.setVersion("3");
    a.setArtistType(2);
    a.setAlbumReleaseYear("1999");
    a.setReleaseYear("2000");
    a.setProductionCompany("Company");
    a.setCinematographer("Camera");
    a.setChoreographer("Dance");
    a.setSpecialFX("FX");
    a.setRightsSociety(4);
    a.setArtistNationality("CA");
    a.setVideoAspectRatio("4:3");
    a.setCanconFunding(5);
    a.setCanconFacilities(1);
    a.setCanconDirection(1);
    a.setCaption("Front");
    a.setIsShared(false);
}

} // namespace

TEST_F(AssetMetadataIntakeTest, AdvertisingVideoGetsTheStandardLengthItsSoundFills)
{
    Asset& spot29 = makeAsset("3", "Video", "spot29.mov");
    load(spot29, *loadedProbe(spot29));
    EXPECT_EQ(spot29.assetLength(), QStringLiteral("15"));
    EXPECT_EQ(spot29.durationInSeconds(), 29);

    Asset& spot4 = makeAsset("3", "Video", "spot4.mov");
    spot4.setValue("assetLength", "60");
    load(spot4, *loadedProbe(spot4));
    EXPECT_EQ(spot4.assetLength(), QStringLiteral("60")) << "below 5 seconds the length is left alone";
    EXPECT_EQ(spot4.durationInSeconds(), 4);

    const struct {
        qint64 millis;
        const char* length; // null: none
    } cases[] = {
        {4999, nullptr}, {5000, "5"},   {9999, "5"},    {10000, "10"},   {14999, "10"},    {15000, "15"},
        {29999, "15"},   {30000, "30"}, {44999, "30"},  {45000, "45"},   {59999, "45"},    {60000, "60"},
        {89999, "60"},   {90000, "90"}, {119999, "90"}, {120000, "120"}, {3600000, "120"},
    };
    for (const auto& c : cases) {
        Asset& asset = makeAsset("3", "Video", "spot.mov");
        load(asset, *reportProbe(report(QString(), QStringLiteral("<Width>32</Width>"), durationField(c.millis))));
        EXPECT_EQ(asset.assetLength(), c.length ? QString::fromLatin1(c.length) : QString()) << c.millis;
    }
}

TEST_F(AssetMetadataIntakeTest, MusicAudioGetsMinutesAndSecondsAndTheProbedSound)
{
    Asset& song = makeAsset("4", "Audio", "song.wav");
    load(song, *loadedProbe(song));
    EXPECT_EQ(song.assetLength(), QStringLiteral("03:25"));
    EXPECT_EQ(song.durationInSeconds(), 205);
    EXPECT_EQ(song.format(), QStringLiteral("wav"));
    EXPECT_EQ(song.audioFormat(), QStringLiteral("PCM"));
    EXPECT_EQ(song.audioSampleRate(), 8000);
    EXPECT_EQ(song.audioBitDepth(), 8);
    EXPECT_EQ(song.audioChannels(), 1);
    EXPECT_EQ(song.audioConfig(), QStringLiteral("Stereo")) << "whatever the channels";
    EXPECT_EQ(song.videoTypeCode(), 5);
    EXPECT_EQ(song.uploadType(), std::nullopt);
    EXPECT_TRUE(song.videoFrameRate().isNull());
    EXPECT_EQ(song.videoWidth(), 0);
    EXPECT_EQ(song.assetName(), QStringLiteral("song")) << "no title tag: the file name";
    EXPECT_EQ(song.artist(), QStringLiteral("Unknown")) << "no performer tag";
}

TEST_F(AssetMetadataIntakeTest, EveryProbedAttributeComesFromItsField)
{
    Asset& asset = makeAsset("4", "Video", "clip.mov");
    load(asset,
         *reportProbe(report(
             QStringLiteral("<File_extension>mov</File_extension>"),
             QStringLiteral("<Width>1920</Width><Height>1080</Height><Frame_rate>29.970</Frame_rate>"
                            "<Bit_rate>5000000</Bit_rate><Codec_ID>avc1</Codec_ID><Scan_type>Interlaced</Scan_type>"
                            "<Scan_order>TFF</Scan_order><Display_aspect_ratio>1.778</Display_aspect_ratio>"
                            "<Display_aspect_ratio>16:9</Display_aspect_ratio>"
                            "<Delay_Original_Settings>drop_frame_flag=1 / closed_gop=0</Delay_Original_Settings>"),
             QStringLiteral("<Format>AAC</Format><Bit_rate_mode>CBR</Bit_rate_mode><Bit_depth>16</Bit_depth>"
                            "<Sampling_rate>44100</Sampling_rate><Channel_s_>6</Channel_s_>")
                 + durationField(61500))));
    EXPECT_EQ(asset.format(), QStringLiteral("mov"));
    EXPECT_EQ(asset.videoTypeCode(), 1);
    EXPECT_EQ(asset.videoWidth(), 1920);
    EXPECT_EQ(asset.videoHeight(), 1080);
    EXPECT_EQ(asset.videoFrameRate(), QStringLiteral("29.97"));
    EXPECT_EQ(asset.videoBitRate(), 5000000);
    EXPECT_EQ(asset.videoCodecList(), QStringLiteral("avc1"));
    EXPECT_EQ(asset.scanType(), QStringLiteral("Interlaced"));
    EXPECT_EQ(asset.scanOrder(), QStringLiteral("TFF"));
    EXPECT_EQ(asset.videoAspectRatio(), QStringLiteral("16:9"));
    EXPECT_EQ(asset.delayOriginalSettings(), QStringLiteral("1"));
    EXPECT_EQ(asset.audioFormat(), QStringLiteral("AAC"));
    EXPECT_EQ(asset.bitRateMode(), QStringLiteral("CBR"));
    EXPECT_EQ(asset.audioBitDepth(), 16);
    EXPECT_EQ(asset.audioSampleRate(), 44100);
    EXPECT_EQ(asset.audioChannels(), 6);
    EXPECT_EQ(asset.assetLength(), QStringLiteral("01:01"));
    EXPECT_EQ(asset.durationInSeconds(), 61);
}

TEST_F(AssetMetadataIntakeTest, VideoTypeSetsTheUploadType)
{
    const struct {
        int width;
        int height;
        const char* rate;
        qint16 videoType;
        std::optional<qint16> uploadType;
    } cases[] = {
        {720, 486, "29.970", 0, 1},   {720, 576, "25.000", 2, 1},   {1920, 1080, "59.940", 1, 0},
        {3840, 2160, "29.970", 1, 0}, {1920, 1080, "50.000", 3, 0}, {640, 360, "25.000", 5, std::nullopt},
    };
    for (const auto& c : cases) {
        Asset& asset = makeAsset("4", "Video", "clip.mov");
        load(asset,
             *reportProbe(report(QString(),
                                 QStringLiteral("<Width>%1</Width><Height>%2</Height>"
                                                "<Frame_rate>%3</Frame_rate>")
                                     .arg(c.width)
                                     .arg(c.height)
                                     .arg(c.rate))));
        EXPECT_EQ(asset.videoTypeCode(), c.videoType) << c.width << "x" << c.height << "@" << c.rate;
        EXPECT_EQ(asset.uploadType(), c.uploadType) << c.width << "x" << c.height << "@" << c.rate;
    }
    // Legacy video leaves an upload type as it was.
    Asset& legacy = makeAsset("4", "Video", "clip.mov");
    legacy.setUploadType(1);
    load(legacy, *reportProbe(report(QString(), QStringLiteral("<Width>640</Width>"))));
    EXPECT_EQ(legacy.uploadType(), 1);
}

TEST_F(AssetMetadataIntakeTest, TrackFilesOfAnAudioCDAreNamedAndNumbered)
{
    const QVariantMap cdNamingTrack3 = {
        {"dtracks",
         QVariantList{QVariantMap{{"tnumber", 2.0}, {"tname", "Other"}},
                      QVariantMap{{"tnumber", 3.0}, {"tname", "Named By The Disc"}}}},
    };
    const struct {
        const char* fileName;
        const char* origin;
        const char* title; // the probe's, null for none
        QVariantMap cdInformation;
        const char* assetName;
        qint16 trackNumber;
    } cases[] = {
        {"3 Audio Track.aiff", "CD", nullptr, {}, "Track 03", 3},
        {"12 Audio Track.aiff", "CD", nullptr, {}, "Track 12", 12},
        {"3 My Song.aiff", "CD", nullptr, {}, "My Song", 3},
        {"3  My   Song.aiff", "CD", nullptr, {}, "My Song", 3},
        {"3 Audio Track.aiff", "CD", nullptr, cdNamingTrack3, "Named By The Disc", 3},
        {"3 My Song.aiff", "CD", "7 From The Tag", {}, "From The Tag", 7},
        {"3 My Song.aiff", "CD", "", {}, "My Song", 3},
        {"0 Intro.aiff", "CD", nullptr, {}, "0 Intro", 0},
        {"Intro.aiff", "CD", nullptr, {}, "Intro", 0},
        {"Side A.aiff", "CD", nullptr, {}, "Side A", 0},
        {"3 My Song.aif", "CD", nullptr, {}, "3 My Song", 0},
        {"3 My Song.aiff", "HD", nullptr, {}, "3 My Song", 0},
        {"3 Audio Track.aiff", "HD", nullptr, cdNamingTrack3, "3 Audio Track", 0},
    };
    for (const auto& c : cases) {
        Asset& asset = makeAsset("4", "Audio", c.fileName, c.origin);
        const QString title = c.title ? QStringLiteral("<Title>%1</Title>").arg(c.title) : QString();
        load(asset, *reportProbe(report(title)), c.cdInformation);
        EXPECT_EQ(asset.assetName(), QString::fromUtf8(c.assetName)) << c.fileName << " " << c.origin;
        EXPECT_EQ(asset.trackNumber(), c.trackNumber) << c.fileName << " " << c.origin;
    }
}

TEST_F(AssetMetadataIntakeTest, CalculatingTheNameOnItsOwn)
{
    Asset& asset = makeAsset("4", "Audio", "5 Audio Track.aiff", "CD");
    calculateAssetName(asset, QString());
    EXPECT_EQ(asset.assetName(), QStringLiteral("Track 05"));
    EXPECT_EQ(asset.trackNumber(), 5);

    // The texts of the string table, not the keys, make and recognise the name.
    ASSERT_TRUE(Localization::shared().loadFromText(R"("Track" = "Piste"; "Audio Track" = "Piste audio";)"));
    calculateAssetName(asset, QStringLiteral("9 Piste audio"));
    EXPECT_EQ(asset.assetName(), QStringLiteral("Piste 09"));
    calculateAssetName(asset, QStringLiteral("9 Audio Track"));
    EXPECT_EQ(asset.assetName(), QStringLiteral("Audio Track"));
}

TEST_F(AssetMetadataIntakeTest, DiscInformationGivesArtistAlbumGenreComposerAndDisc)
{
    const QVariantList tracks = {
        QVariantMap{{"tnumber", "3"},
                    {"tname", "Song Three"},
                    {"talbum", "Track Album"},
                    {"tgenre", "Rock"},
                    {"tartist", ""},
                    {"tcomposer", "Track Composer"}},
        QVariantMap{{"tnumber", 4}, {"tname", "Song Four"}, {"tartist", "Track Artist"}},
    };
    const QVariantMap disc = {
        {"discno", "2"}, {"dname", "Disc Album"}, {"dgenre", "Pop"}, {"dartist", "Disc Artist"}, {"dtracks", tracks},
    };
    const QByteArray probed = report(QStringLiteral("<Performer>Tag Artist</Performer><Album>Tag Album</Album>"
                                                    "<Genre>Rock</Genre>"));
    const struct {
        const char* name;
        const char* fileName;
        const char* origin;
        QVariantMap cdInformation;
        const char* assetName;
        const char* artist;
        const char* album; // null: none
        const char* composer;
        qint16 genre;
        qint16 diskNumber;
    } cases[] = {
        // An empty artist of the track is unknown, not the tag's.
        {"track found", "3 Audio Track.aiff", "CD", disc, "Song Three", "Unknown", "Track Album", "Track Composer", 2,
         2},
        // The track's missing album and genre give way to the probe's.
        {"track without album", "4 Audio Track.aiff", "CD", disc, "Song Four", "Track Artist", "Tag Album", nullptr, 2,
         2},
        {"track not on the disc", "9 Audio Track.aiff", "CD", disc, "Track 09", "Disc Artist", "Disc Album", nullptr, 1,
         2},
        {"disc without artist", "9 Audio Track.aiff", "CD", QVariantMap{{"discno", 1.0}}, "Track 09", "Tag Artist",
         "Tag Album", nullptr, 2, 1},
        {"disc number 0", "9 Audio Track.aiff", "CD", QVariantMap{{"discno", 0}, {"dartist", "D"}}, "Track 09", "D",
         "Tag Album", nullptr, 2, 0},
        {"not from a CD", "3 Audio Track.aiff", "HD", disc, "3 Audio Track", "Tag Artist", "Tag Album", nullptr, 2, 0},
        {"no CD information", "3 Audio Track.aiff", "CD", {}, "Track 03", "Tag Artist", "Tag Album", nullptr, 2, 0},
    };
    for (const auto& c : cases) {
        Asset& asset = makeAsset("4", "Audio", c.fileName, c.origin);
        asset.setComposer("Left Over");
        load(asset, *reportProbe(probed), c.cdInformation);
        EXPECT_EQ(asset.assetName(), QString::fromUtf8(c.assetName)) << c.name;
        EXPECT_EQ(asset.artist(), QString::fromUtf8(c.artist)) << c.name;
        EXPECT_EQ(asset.album(), c.album ? QString::fromUtf8(c.album) : QString()) << c.name;
        EXPECT_EQ(asset.composer(), c.composer ? QString::fromUtf8(c.composer) : QString()) << c.name;
        EXPECT_EQ(asset.genre(), c.genre) << c.name;
        EXPECT_EQ(asset.diskNumber(), c.diskNumber) << c.name;
    }
}

TEST_F(AssetMetadataIntakeTest, ProbedPerformerAndGenre)
{
    const struct {
        const char* general;
        const char* artist;
        qint16 genre;
    } cases[] = {
        {"<Performer></Performer>", "Unknown", 0},
        {"<Performer>Band</Performer><Genre>Pop</Genre>", "Band", 1},
        {"<Genre>Polka</Genre>", "Unknown", 0},
        {"<Genre>Jazz</Genre>", "Unknown", 0}, // the genre names are looked up in the video list
    };
    for (const auto& c : cases) {
        Asset& asset = makeAsset("4", "Audio", "take.wav");
        load(asset, *reportProbe(report(QString::fromUtf8(c.general))));
        EXPECT_EQ(asset.artist(), QString::fromUtf8(c.artist)) << c.general;
        EXPECT_EQ(asset.genre(), c.genre) << c.general;
    }
}

TEST_F(AssetMetadataIntakeTest, FailedProbeStoresNothingAndZeros)
{
    auto probe = newProbe();
    probe->setToolPath(scratch.filePath(QStringLiteral("no-such-tool")));
    ASSERT_FALSE(probe->loadMediaInfoForAssetAtPath(generatedMediaFolder().filePath(QStringLiteral("song.wav"))));

    Asset& song = makeAsset("4", "Audio", "song.wav");
    load(song, *probe);
    EXPECT_TRUE(song.format().isNull());
    EXPECT_EQ(song.videoTypeCode(), 5);
    EXPECT_EQ(song.assetLength(), QStringLiteral("00:00"));
    EXPECT_EQ(song.durationInSeconds(), 0);
    EXPECT_EQ(song.audioSampleRate(), 0);
    EXPECT_EQ(song.audioChannels(), 0);
    EXPECT_EQ(song.artist(), QStringLiteral("Unknown"));
    EXPECT_EQ(song.assetName(), QStringLiteral("song"));
    EXPECT_EQ(song.audioConfig(), QStringLiteral("Stereo"));

    Asset& spot = makeAsset("3", "Video", "spot29.mov");
    load(spot, *probe);
    EXPECT_TRUE(spot.assetLength().isNull()) << "no clip length below 5 seconds";
}

TEST_F(AssetMetadataIntakeTest, WhatTheUserTypedBeforeABrokenUploadComesBack)
{
    ASSERT_TRUE(resumeFile.writeObject(
        ResumeFile::assetEntry("guid", {{"title", "Typed Title"}, {"artist", "Typed Artist"}, {"isShared", false}}),
        "take.wav"));
    Asset& asset = makeAsset("4", "Audio", "take.wav");
    load(asset, *reportProbe(taggedReport));
    EXPECT_EQ(asset.assetName(), QStringLiteral("Typed Title"));
    EXPECT_EQ(asset.artist(), QStringLiteral("Typed Artist"));
    EXPECT_EQ(asset.isShared(), false);
    // Keys of the class that were not stored clear what the probe gave.
    EXPECT_TRUE(asset.album().isNull());
    EXPECT_TRUE(asset.assetLength().isNull());
    EXPECT_EQ(asset.genre(), std::nullopt);
    EXPECT_EQ(asset.trackNumber(), std::nullopt);
    EXPECT_TRUE(asset.outro().isNull());
    EXPECT_EQ(asset.canconM(), 0);
    EXPECT_EQ(copyrightDateNumber(asset), std::nullopt);
    // Attributes outside the class keep their probed values.
    EXPECT_EQ(asset.audioChannels(), 2);
    EXPECT_EQ(asset.durationInSeconds(), 1);
    EXPECT_EQ(asset.format(), QStringLiteral("wav"));
}

TEST_F(AssetMetadataIntakeTest, EveryStoredKeyOfEachClassComesBackThroughItsView)
{
    const struct {
        const char* productType;
        const char* assetType;
        PListMetadataClass metadataClass;
    } cases[] = {
        {"3", "Audio", PListMetadataClass::AdvertisingAudio}, {"3", "Video", PListMetadataClass::AdvertisingVideo},
        {"4", "Audio", PListMetadataClass::MusicAudio},       {"4", "Video", PListMetadataClass::MusicVideo},
        {"4", "Image", PListMetadataClass::MusicImage},       {"1", "Document", PListMetadataClass::TitleOnly},
        {"3", "Image", PListMetadataClass::TitleOnly},
    };
    for (const auto& c : cases) {
        const QString fileName = QStringLiteral("%1-%2.file").arg(c.productType, c.assetType);
        Asset& typed = makeAsset(c.productType, c.assetType, fileName);
        ASSERT_EQ(plistMetadataClass(typed), c.metadataClass);
        typeMetadata(typed);
        const QVariantMap stored = generatePListMetadata(typed);
        ASSERT_TRUE(resumeFile.writeObject(ResumeFile::assetEntry("guid", stored), fileName));

        Asset& imported = makeAsset(c.productType, c.assetType, fileName);
        load(imported, *reportProbe(taggedReport));
        EXPECT_EQ(generatePListMetadata(imported), stored) << c.productType << " " << c.assetType;
        EXPECT_EQ(imported.assetName(), QStringLiteral("Typed Title")) << c.productType << " " << c.assetType;
    }
}

TEST_F(AssetMetadataIntakeTest, WithoutAStoredEntryTheProbedValuesStay)
{
    const auto write = [this](const QByteArray& bytes) {
        QFile file(resumeFile.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const struct {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"no data.plist", [] {}},
        {"unreadable data.plist", [&] { write("not a property list"); }},
        {"entry of another file",
         [&] {
             ASSERT_TRUE(resumeFile.writeObject(ResumeFile::assetEntry("g", {{"title", "X"}}), "other.wav"));
         }},
        {"entry without metadata",
         [&] {
             ASSERT_TRUE(resumeFile.writeObject(QVariantMap{{"assetGUID", "g"}}, "take.wav"));
         }},
        {"metadata that is no dictionary",
         [&] {
             ASSERT_TRUE(resumeFile.writeObject(QVariantMap{{"assetMetadata", "title"}}, "take.wav"));
         }},
    };
    for (const auto& c : cases) {
        QFile::remove(resumeFile.path());
        c.prepare();
        Asset& asset = makeAsset("4", "Audio", "take.wav");
        load(asset, *reportProbe(taggedReport));
        EXPECT_EQ(asset.assetName(), QStringLiteral("Tag Title")) << c.name;
        EXPECT_EQ(asset.artist(), QStringLiteral("Tag Artist")) << c.name;
        EXPECT_EQ(asset.album(), QStringLiteral("Tag Album")) << c.name;
        EXPECT_EQ(asset.genre(), 2) << c.name;
        EXPECT_EQ(asset.assetLength(), QStringLiteral("00:01")) << c.name;
        EXPECT_EQ(asset.isShared(), true) << c.name;
    }
}

TEST_F(AssetMetadataIntakeTest, AssetOfNoClassRestoresNothing)
{
    ASSERT_TRUE(
        resumeFile.writeObject(ResumeFile::assetEntry("g", {{"title", "Typed"}, {"isShared", false}}), "take.mov"));
    Asset& asset = makeAsset("1", "Video", "take.mov");
    load(asset, *reportProbe(taggedReport));
    EXPECT_EQ(asset.assetName(), QStringLiteral("Tag Title"));
    EXPECT_EQ(asset.isShared(), true);
}

TEST_F(AssetMetadataIntakeTest, AdvertisingVideoStoredWithoutAnEndKeepsItsProbedClipLength)
{
    // Without an end of message no clip length was stored; the blank one the
    // restore writes back leaves the probed length.
    ASSERT_TRUE(resumeFile.writeObject(ResumeFile::assetEntry("g", {{"spot_title", "Typed Spot"}}), "spot29.mov"));
    Asset& spot = makeAsset("3", "Video", "spot29.mov");
    spot.setClosedCaption(true);
    load(spot, *loadedProbe(spot));
    EXPECT_EQ(spot.assetLength(), QStringLiteral("15"));
    EXPECT_EQ(spot.assetName(), QStringLiteral("Typed Spot"));
    EXPECT_TRUE(spot.artist().isNull()) << "the brand was not stored";
    EXPECT_EQ(spot.closedCaption(), false) << "a missing text reads as \"No\"";
}
