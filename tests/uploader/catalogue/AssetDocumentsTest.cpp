#include "catalogue/AssetDocuments.h"

#include "catalogue/Asset.h"
#include "catalogue/ManagedObjectContext.h"
#include "catalogue/RecordStore.h"
#include "core/Defaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QVariantMap credentials = {
    {QStringLiteral("videoGenres"), QStringList{QStringLiteral("Pop"), QStringLiteral("Rock")}},
    {QStringLiteral("audioGenres"), QStringList{QStringLiteral("Jazz"), QStringLiteral("Blues")}},
};

// assetLength and startOfMessage are stored with setValue where only the stored
// text matters: their typed setters run the length check with the user's own
// defaults.
class AssetDocuments : public testing::Test {
public:
    // A new asset with the insertion defaults (title "Unnamed", artist
    // "Unknown", outro "None", track, disc and Canadian-content levels 0,
    // shared), the string table being empty so localised texts are their keys.
    Asset& makeAsset(const QString& productType, const QString& assetType)
    {
        auto* asset = dynamic_cast<Asset*>(context.insertNewObject(Asset::entity));
        asset->setProductType(productType);
        asset->setAssetType(assetType);
        return *asset;
    }

    // Music audio, with a blank caption and codes that only video sends.
    Asset& musicAudio()
    {
        Asset& a = makeAsset("4", "Audio");
        a.setFinalFileName("tok.wav");
        a.setAssetName("Song & Dance");
        a.setArtist("The Band");
        a.setAlbum("Album");
        a.setCaption("  \n");
        a.setValue("assetLength", "03:25");
        a.setGenre(2);
        a.setRightsSociety(2);
        a.setArtistType(2);
        a.setLyricsRating(2);
        a.setComposer("Comp");
        a.setIsrcCode("US1234567890");
        a.setTrackNumber(3);
        a.setDiskNumber(1);
        a.setSongWriter("SW");
        a.setPublisher("Pub");
        a.setCopyrightDate("2009");
        a.setBpm("120");
        a.setFunding("Fund text");
        a.setCanconM(2);
        a.setCanconA(1);
        a.setAudioBitDepth(24);
        a.setGridNumber("G1");
        return a;
    }

    // Advertising video with a blank brand, as the length check leaves it.
    Asset& advertisingVideo()
    {
        Asset& a = makeAsset("3", "Video");
        a.setFinalFileName("tok.mov");
        a.setAssetName("Spot");
        a.setArtist("   ");
        a.setValue("assetLength", "30");
        a.setGenre(1);
        a.setIsci("ABC123");
        a.setOrderNumber("42");
        a.setProductionHouse("PH");
        a.setLanguage("EN");
        a.setProducer("Prod");
        a.setDistributor("Dist");
        a.setDirector("Dir");
        a.setValue("startOfMessage", "01:00:00:00");
        a.setDuration("00:00:30:00");
        a.setEndOfMessage("01:00:30:00");
        a.setAudioConfig("Stereo");
        a.setVideoFrameRate("29.97");
        a.setVideoAspectRatio("16:9");
        a.setTelecasterNumber("T1");
        a.setVideoTypeCode(1);
        a.setClosedCaption(true);
        a.setIsShared(false);
        return a;
    }

    Asset& musicVideo()
    {
        Asset& a = makeAsset("4", "Video");
        a.setFinalFileName("tok.mp4");
        a.setAssetName("Clip");
        a.setArtist("Band");
        a.setValue("assetLength", "03:25");
        a.setGenre(1);
        a.setRightsSociety(5);
        a.setArtistType(1);
        a.setLyricsRating(2);
        a.setProductionCompany("PC");
        a.setReleaseYear("2010");
        a.setFunding("Grant");
        a.setClosedCaption(false);
        a.setCanconFunding(3);
        a.setCanconFacilities(1);
        a.setGridNumber("G7");
        a.setVersion("2");
        a.setVideoFrameRate("29.97");
        return a;
    }

    Asset& musicImage()
    {
        Asset& a = makeAsset("4", "Image");
        a.setFinalFileName("tok.jpg");
        a.setAssetName("Cover");
        a.setArtist("Band");
        a.setAlbum("A");
        a.setCaption("Front");
        return a;
    }

    // Insertion defaults only, with track and disc numbers unset.
    Asset& laurelDocument()
    {
        Asset& a = makeAsset("1", "Document");
        a.setTrackNumber(std::nullopt);
        a.setDiskNumber(std::nullopt);
        return a;
    }

protected:
    RecordStore store;
    ManagedObjectContext context{store};
};

struct DocumentCase {
    const char* name;
    Asset& (AssetDocuments::*make)();
    const char* upperCamel;
    const char* lowerCamel;
};

} // namespace

TEST_F(AssetDocuments, ResourceElementsCarryTheRowsThatApplyInOrder)
{
    const DocumentCase cases[] = {
        {"music audio", &AssetDocuments::musicAudio,
         "<Audio><Title>Song &amp; Dance</Title><Artist>The Band</Artist><Album>Album</Album><Length>03:25</Length>"
         "<Genre>Blues</Genre><LyricsRating>Explicit</LyricsRating><Composer>Comp</Composer>"
         "<ISRCCode>US1234567890</ISRCCode><TrackNumber>3</TrackNumber><DiscNumber>1</DiscNumber>"
         "<Songwriter>SW</Songwriter><Publisher>Pub</Publisher><CopyrightDate>2009</CopyrightDate><BPM>120</BPM>"
         "<Outro>None</Outro><Funding>Fund text</Funding><MAPLMusic>2</MAPLMusic><MAPLArtist>1</MAPLArtist>"
         "<MAPLProduction>0</MAPLProduction><MAPLLyrics>0</MAPLLyrics><BitDepth>24</BitDepth>"
         "<GridNumber>G1</GridNumber><IsShared>true</IsShared><FileName>tok.wav</FileName></Audio>",
         "<audioAsset><title>Song &amp; Dance</title><artist>The Band</artist><album>Album</album>"
         "<length>03:25</length><genre>Blues</genre><lyricsRating>Explicit</lyricsRating><composer>Comp</composer>"
         "<isrcCode>US1234567890</isrcCode><trackNumber>3</trackNumber><discNumber>1</discNumber>"
         "<songwriter>SW</songwriter><publisher>Pub</publisher><copyrightDate>2009</copyrightDate><bpm>120</bpm>"
         "<outro>None</outro><funding>Fund text</funding><closedCaption></closedCaption><maplMusic>2</maplMusic>"
         "<maplArtist>1</maplArtist><maplProduction>0</maplProduction><maplLyrics>0</maplLyrics>"
         "<bitDepth>24</bitDepth><gridNumber>G1</gridNumber><isShared>true</isShared>"
         "<filename>tok.wav</filename></audioAsset>"},
        {"advertising video", &AssetDocuments::advertisingVideo,
         "<Video><Title>Spot</Title><Artist>Unknown</Artist><Length>30</Length><TrackNumber>0</TrackNumber>"
         "<DiscNumber>0</DiscNumber><Language>EN</Language><Director>Dir</Director><Producer>Prod</Producer>"
         "<Distributor>Dist</Distributor><ProductionHouse>PH</ProductionHouse><ClosedCaption>1</ClosedCaption>"
         "<MAPLMusic>0</MAPLMusic><MAPLArtist>0</MAPLArtist><MAPLProduction>0</MAPLProduction>"
         "<MAPLLyrics>0</MAPLLyrics><ISCI>ABC123</ISCI><OrderNumber>42</OrderNumber><VideoType>1</VideoType>"
         "<VideoSDHDType>1</VideoSDHDType><AudioConfig>Stereo</AudioConfig><SOM>01:00:00:00</SOM>"
         "<Duration>00:00:30:00</Duration><EOM>01:00:30:00</EOM><FrameRateVideo>29.97</FrameRateVideo>"
         "<AspectVideo>16:9</AspectVideo><TelecasterNumber>T1</TelecasterNumber><IsShared>false</IsShared>"
         "<FileName>tok.mov</FileName></Video>",
         "<adVideoAsset><title>Spot</title><brand>Unknown</brand><length>30</length><trackNumber>0</trackNumber>"
         "<discNumber>0</discNumber><language>EN</language><director>Dir</director><producer>Prod</producer>"
         "<distributor>Dist</distributor><productionHouse>PH</productionHouse><closedCaption>1</closedCaption>"
         "<maplMusic>0</maplMusic><maplArtist>0</maplArtist><maplProduction>0</maplProduction>"
         "<maplLyrics>0</maplLyrics><isci>ABC123</isci><orderNumber>42</orderNumber><videoType>1</videoType>"
         "<videoSDHD>1</videoSDHD><audioConfig>Stereo</audioConfig><som>01:00:00:00</som>"
         "<duration>00:00:30:00</duration><eom>01:00:30:00</eom><frameRate>29.97</frameRate>"
         "<videoAspect>16:9</videoAspect><telecasterNumber>T1</telecasterNumber><isShared>false</isShared>"
         "<filename>tok.mov</filename></adVideoAsset>"},
        {"music video", &AssetDocuments::musicVideo,
         "<Video><Title>Clip</Title><Artist>Band</Artist><Length>00:03:25</Length><Genre>Pop</Genre>"
         "<RightsSociety>SOCAN</RightsSociety><ArtistType>0</ArtistType><ProdCompany>PC</ProdCompany>"
         "<TrackNumber>0</TrackNumber><DiscNumber>0</DiscNumber><ReleaseYear>2010</ReleaseYear>"
         "<Funding>Grant</Funding><ClosedCaption>0</ClosedCaption><MAPLMusic>0</MAPLMusic>"
         "<MAPLArtist>0</MAPLArtist><MAPLProduction>0</MAPLProduction><MAPLLyrics>0</MAPLLyrics>"
         "<Funding>VIDEOFACT</Funding><Facilities>1</Facilities><Direction>0</Direction>"
         "<GridNumber>G7</GridNumber><Version>2</Version><FrameRateVideo>29.970</FrameRateVideo>"
         "<IsShared>true</IsShared><FileName>tok.mp4</FileName></Video>",
         "<videoAsset><title>Clip</title><artist>Band</artist><length>00:03:25</length><genre>Pop</genre>"
         "<rightsSociety>SOCAN</rightsSociety><artistType>0</artistType><productionCompany>PC</productionCompany>"
         "<trackNumber>0</trackNumber><discNumber>0</discNumber><releaseYear>2010</releaseYear>"
         "<funding>Grant</funding><closeCaption>0</closeCaption><maplMusic>0</maplMusic>"
         "<maplArtist>0</maplArtist><maplProduction>0</maplProduction><maplLyrics>0</maplLyrics>"
         "<funding>VIDEOFACT</funding><facilities>1</facilities><direction>0</direction>"
         "<gridNumber>G7</gridNumber><version>2</version><frameRate>29.97</frameRate>"
         "<isShared>true</isShared><filename>tok.mp4</filename></videoAsset>"},
        {"music image", &AssetDocuments::musicImage,
         "<Image><Title>Cover</Title><Artist>Band</Artist><Album>A</Album><Caption>Front</Caption>"
         "<TrackNumber>0</TrackNumber><DiscNumber>0</DiscNumber><IsShared>true</IsShared>"
         "<FileName>tok.jpg</FileName></Image>",
         "<imageAsset><title>Cover</title><artist>Band</artist><album>A</album><caption>Front</caption>"
         "<trackNumber>0</trackNumber><discNumber>0</discNumber><closedCaption></closedCaption>"
         "<isShared>true</isShared><filename>tok.jpg</filename></imageAsset>"},
        {"laurel document", &AssetDocuments::laurelDocument,
         "<Document><Title>Unnamed</Title><Artist>Unknown</Artist><TrackNumber>0</TrackNumber>"
         "<IsShared>true</IsShared><FileName></FileName></Document>",
         "<adDocumentAsset><title>Unnamed</title><brand>Unknown</brand><trackNumber>0</trackNumber>"
         "<closedCaption></closedCaption><isShared>true</isShared><filename></filename></adDocumentAsset>"},
    };
    for (const DocumentCase& c : cases) {
        const Asset& asset = (this->*c.make)();
        EXPECT_EQ(compactXmlText(assetResourceXML(asset, credentials)), c.upperCamel) << c.name;
        EXPECT_EQ(compactXmlText(assetResourceXML2(asset, credentials)), c.lowerCamel) << c.name;
    }
}

TEST_F(AssetDocuments, RootNamesFollowKindAndProductType)
{
    const struct {
        QString productType;
        QString assetType;
        const char* lowerCamel;
    } cases[] = {
        {"4", "Audio", "audioAsset"},       {"4", "Video", "videoAsset"},         {"4", "Image", "imageAsset"},
        {"4", "Document", "documentAsset"}, {"3", "Audio", "adAudioAsset"},       {"1", "Video", "adVideoAsset"},
        {"2", "Image", "adImageAsset"},     {"3", "Document", "adDocumentAsset"}, {QString(), "Audio", "adAudioAsset"},
    };
    for (const auto& c : cases) {
        const Asset& asset = makeAsset(c.productType, c.assetType);
        EXPECT_EQ(QString::fromUtf8(assetResourceXML(asset, credentials).document_element().name()), c.assetType);
        EXPECT_STREQ(assetResourceXML2(asset, credentials).document_element().name(), c.lowerCamel)
            << qPrintable(c.productType) << " " << qPrintable(c.assetType);
    }
}

TEST_F(AssetDocuments, CodesWithoutTextAreSentEmptyAndZeroCodesNotAtAll)
{
    Asset& asset = musicVideo();
    asset.setGenre(3); // beyond the two video genres
    asset.setCanconFunding(8);
    asset.setArtistType(0);
    asset.setRightsSociety(0);
    for (const pugi::xml_document& document :
         {assetResourceXML(asset, credentials), assetResourceXML2(asset, credentials)}) {
        const pugi::xml_node root = document.document_element();
        const bool upper = root.name() == std::string("Video");
        const pugi::xml_node genre = root.child(upper ? "Genre" : "genre");
        ASSERT_TRUE(genre) << root.name();
        EXPECT_STREQ(genre.text().get(), "");
        const pugi::xml_node fundingCode = root.find_child([&](const pugi::xml_node& node) {
            return node.name() == std::string(upper ? "Funding" : "funding")
                && node.text().get() != std::string("Grant");
        });
        ASSERT_TRUE(fundingCode) << root.name();
        EXPECT_STREQ(fundingCode.text().get(), "");
        EXPECT_FALSE(root.child(upper ? "ArtistType" : "artistType")) << root.name();
        EXPECT_FALSE(root.child(upper ? "RightsSociety" : "rightsSociety")) << root.name();
    }
}

TEST_F(AssetDocuments, PropertyListsKeepTheKeysOfTheAssetsClass)
{
    const struct {
        const char* name;
        std::function<Asset&()> make;
        QVariantMap plist;
    } cases[] = {
        {"music audio",
         [&]() -> Asset& { return musicAudio(); },
         {{"title", "Song & Dance"},
          {"artist", "The Band"},
          {"album", "Album"},
          {"length", "03:25"},
          {"genre", 2},
          {"composer", "Comp"},
          {"isrcCode", "US1234567890"},
          {"trackNum", 3},
          {"diskNum", 1},
          {"songWriter", "SW"},
          {"publisher", "Pub"},
          {"lyricsRating", 2},
          {"copyrightDateNumber", qint64(2009)},
          {"bpmNumber", qint64(120)},
          {"outro", "None"},
          {"gridNumber", "G1"},
          {"canconMString", "Full"},
          {"canconAString", "Partial"},
          {"canconPString", "None"},
          {"canconLString", "None"},
          {"isShared", true}}},
        {"advertising video",
         [&]() -> Asset& { return advertisingVideo(); },
         {{"adid", "ABC123"},
          {"brand", "   "},
          {"spot_title", "Spot"},
          {"orderNum", qint64(42)},
          {"prodHouse", "PH"},
          {"audioConfig", "Stereo"},
          {"closedCaption", "Yes"},
          {"language", "EN"},
          {"videoFrameRate", "29.97"},
          {"telecasterNum", "T1"},
          {"producer", "Prod"},
          {"distributor", "Dist"},
          {"director", "Dir"},
          {"som", "01:00:00:00"},
          {"lom", "00:00:30:00"},
          {"eom", "01:00:30:00"},
          {"clip_duration", "30"},
          {"isShared", false}}},
        {"advertising video without a length",
         [&]() -> Asset& {
             Asset& a = makeAsset("3", "Video");
             a.setEndOfMessage("");
             a.setIsShared(std::nullopt);
             return a;
         },
         {{"brand", "Unknown"},
          {"spot_title", "Unnamed"},
          {"closedCaption", "No"},
          {"eom", ""},
          {"clip_duration", " "}}},
        {"advertising audio",
         [&]() -> Asset& {
             Asset& a = makeAsset("3", "Audio");
             a.setIsci("AD1");
             a.setArtist("Brand");
             a.setAssetName("Jingle");
             a.setOrderNumber("x7");
             a.setValue("assetLength", "30");
             a.setProducer("not kept");
             return a;
         },
         {{"adid", "AD1"},
          {"brand", "Brand"},
          {"spot_title", "Jingle"},
          {"orderNum", qint64(0)},
          {"length", "30"},
          {"isShared", true}}},
        {"music video",
         [&]() -> Asset& { return musicVideo(); },
         {{"title", "Clip"},
          {"artist", "Band"},
          {"version", qint64(2)},
          {"artistType", 1},
          {"releaseYearNum", qint64(2010)},
          {"genre", 1},
          {"prodCompany", "PC"},
          {"rightsSociety", 5},
          {"length", "03:25"},
          {"frameRate", "29.97"},
          {"closedCaption", "No"},
          {"canconMString", "None"},
          {"canconAString", "None"},
          {"canconPString", "None"},
          {"canconLString", "None"},
          {"canconFunding", 3},
          {"canconFacilities", 1},
          {"gridNum", "G7"},
          {"isShared", true}}},
        {"music image",
         [&]() -> Asset& { return musicImage(); },
         {{"title", "Cover"}, {"artist", "Band"}, {"album", "A"}, {"caption", "Front"}, {"isShared", true}}},
        {"laurel document", [&]() -> Asset& { return laurelDocument(); }, {{"title", "Unnamed"}, {"isShared", true}}},
        {"advertising image",
         [&]() -> Asset& {
             Asset& a = makeAsset("3", "Image");
             a.setAlbum("not kept");
             return a;
         },
         {{"title", "Unnamed"}, {"isShared", true}}},
        {"laurel video", [&]() -> Asset& { return makeAsset("1", "Video"); }, {}},
        {"brio audio", [&]() -> Asset& { return makeAsset("2", "Audio"); }, {}},
        {"brio image", [&]() -> Asset& { return makeAsset("2", "Image"); }, {}},
    };
    for (const auto& c : cases) {
        const QVariantMap plist = generatePListMetadata(c.make());
        EXPECT_EQ(plist.keys(), c.plist.keys()) << c.name;
        EXPECT_EQ(plist, c.plist) << c.name;
    }
}

TEST_F(AssetDocuments, NumberViewsStoreDecimalTextOrNothing)
{
    using Getter = QString (Asset::*)() const;
    using NumberGetter = std::optional<qint64> (*)(const Asset&);
    using NumberSetter = void (*)(Asset&, std::optional<qint64>);
    const struct {
        const char* name;
        Getter text;
        NumberGetter number;
        NumberSetter setNumber;
    } views[] = {
        {"orderNumber", &Asset::orderNumber, orderNumberNumber, setOrderNumberNumber},
        {"releaseYear", &Asset::releaseYear, releaseYearNumber, setReleaseYearNumber},
        {"copyrightDate", &Asset::copyrightDate, copyrightDateNumber, setCopyrightDateNumber},
        {"intro", &Asset::intro, introNumber, setIntroNumber},
        {"bpm", &Asset::bpm, bpmNumber, setBpmNumber},
        {"version", &Asset::version, versionNumber, setVersionNumber},
        {"albumReleaseYear", &Asset::albumReleaseYear, albumReleaseYearNumber, setAlbumReleaseYearNumber},
    };
    Asset& asset = makeAsset("4", "Audio");
    for (const auto& view : views) {
        EXPECT_EQ(view.number(asset), std::nullopt) << view.name;
        view.setNumber(asset, 2009);
        EXPECT_EQ((asset.*view.text)(), "2009") << view.name;
        EXPECT_EQ(view.number(asset), 2009) << view.name;
        view.setNumber(asset, std::nullopt);
        EXPECT_TRUE((asset.*view.text)().isNull()) << view.name;
    }

    EXPECT_EQ(isSharedNumber(asset), 1);
    setIsSharedNumber(asset, 0);
    EXPECT_EQ(asset.isShared(), false);
    EXPECT_EQ(isSharedNumber(asset), 0);
    setIsSharedNumber(asset, 5);
    EXPECT_EQ(asset.isShared(), true);
    setIsSharedNumber(asset, std::nullopt);
    EXPECT_EQ(asset.isShared(), std::nullopt);
    EXPECT_EQ(isSharedNumber(asset), std::nullopt);
}

TEST_F(AssetDocuments, TextViewsStoreTheCodesOfTheirTexts)
{
    Asset& asset = makeAsset("4", "Video");
    EXPECT_EQ(canconMStringValue(asset), "None");
    setCanconMStringValue(asset, "Full");
    setCanconAStringValue(asset, "Partial");
    setCanconPStringValue(asset, "Full");
    setCanconLStringValue(asset, "nonsense");
    EXPECT_EQ(asset.canconM(), 2);
    EXPECT_EQ(asset.canconA(), 1);
    EXPECT_EQ(asset.canconP(), 2);
    EXPECT_EQ(asset.canconL(), 0);
    EXPECT_EQ(canconAStringValue(asset), "Partial");
    asset.setCanconP(std::nullopt);
    EXPECT_TRUE(canconPStringValue(asset).isNull());

    EXPECT_EQ(closedCaptionValueString(asset), "No");
    setClosedCaptionValueString(asset, "Yes");
    EXPECT_EQ(asset.closedCaption(), true);
    EXPECT_EQ(closedCaptionValueString(asset), "Yes");
    setClosedCaptionValueString(asset, QString());
    EXPECT_EQ(asset.closedCaption(), false);

    EXPECT_EQ(videoTypeString(asset), "LEGACY");
    setVideoTypeString(asset, "PAL_SD");
    EXPECT_EQ(asset.videoTypeCode(), 2);
    EXPECT_EQ(videoTypeString(asset), "PAL_SD");
    setVideoTypeString(asset, "8K");
    EXPECT_EQ(asset.videoTypeCode(), 5);
}

TEST_F(AssetDocuments, ClipLengthShowsABlankForNoLengthAndTheBlankChangesNothing)
{
    Asset& asset = makeAsset("3", "Video");
    EXPECT_EQ(clipLength(asset), " ");
    setClipLength(asset, "15");
    EXPECT_EQ(asset.assetLength(), "15");
    EXPECT_EQ(clipLength(asset), "15");
    setClipLength(asset, " ");
    EXPECT_EQ(asset.assetLength(), "15");
    setClipLength(asset, QString());
    EXPECT_EQ(asset.assetLength(), "15");
    asset.setValue("assetLength", "");
    EXPECT_EQ(clipLength(asset), " ");
}

TEST_F(AssetDocuments, ControlCharactersPastedIntoMetadataNeverReachTheXML)
{
    Asset& asset = makeAsset("4", "Audio");
    asset.setLyrics(QString::fromUtf16(u"line one\vline two\ttab\nnext\x01\uFFFE"));
    asset.setAssetName(QString::fromUtf16(u"Title\x1F"));
    EXPECT_EQ(asset.lyrics(), QString::fromUtf16(u"line oneline two\ttab\nnext"));
    EXPECT_EQ(asset.assetName(), "Title");
    // A value that came in some other way is cleaned on the way out too.
    asset.setValue("artist", QString::fromUtf16(u"Art\bist"));

    for (const auto& document : {assetResourceXML(asset, {}), assetResourceXML2(asset, {})}) {
        const QString text = compactXmlText(document.document_element());
        EXPECT_FALSE(text.contains("&#")) << qPrintable(text);
        EXPECT_TRUE(text.contains(">Artist<")) << qPrintable(text);
        EXPECT_TRUE(text.contains("line oneline two")) << qPrintable(text);
    }
}

namespace {

class AssetDocumentsWithDefaults : public AssetDocuments {
protected:
    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnupload.test"), folder.path()};
};

} // namespace

TEST_F(AssetDocumentsWithDefaults, LengthCheckDerivesDurationAndEndOfMessage)
{
    const struct {
        bool check;
        QString productType;
        QString assetType;
        QString start;
        QString length;
        bool bypass;
        QString expectedStart;
        QString duration; // null: left alone
        QString end;
    } cases[] = {
        {true, "3", "Video", "01:00:00:00", "30", false, "01:00:00:00", "00:00:30:00", "01:00:30:00"},
        {true, "3", "Video", QString(), "30", false, "00:00:00:00", "00:00:30:00", "00:00:30:00"},
        {true, "3", "Video", " ", "15", false, "00:00:00:00", "00:00:15:00", "00:00:15:00"},
        {true, "3", "Video", QString(), "30", true, QString(), "00:00:30:00", "00:00:30:00"},
        {true, "3", "Video", "00:00:10:00", QString(), true, "00:00:10:00", "00:00:00:00", "00:00:10:00"},
        {false, "3", "Video", QString(), "30", false, QString(), QString(), QString()},
        {true, "4", "Video", QString(), "30", false, QString(), QString(), QString()},
        {true, "3", "Audio", QString(), "30", false, QString(), QString(), QString()},
    };
    for (const auto& c : cases) {
        defaults.registerDefaults({{"ADVPerformLengthCheck", c.check}});
        Asset& asset = makeAsset(c.productType, c.assetType);
        asset.setValue("startOfMessage", c.start.isNull() ? QVariant() : QVariant(c.start));
        asset.setValue("assetLength", c.length.isNull() ? QVariant() : QVariant(c.length));
        recalculateLengthAttributes(asset, c.bypass, defaults);
        const std::string label = (c.productType + " " + c.assetType + " " + c.start + " + " + c.length).toStdString();
        EXPECT_EQ(asset.startOfMessage(), c.expectedStart) << label;
        EXPECT_EQ(asset.startOfMessage().isNull(), c.expectedStart.isNull()) << label;
        EXPECT_EQ(asset.duration(), c.duration) << label;
        EXPECT_EQ(asset.duration().isNull(), c.duration.isNull()) << label;
        EXPECT_EQ(asset.endOfMessage(), c.end) << label;
    }
}

TEST_F(AssetDocumentsWithDefaults, AutoFillOfAdvertisingVideoFillsOnlyEmptyTexts)
{
    defaults.registerDefaults({{"ADVUseAutoFill", true},
                               {"ADVPerformLengthCheck", true},
                               {"ADVStartOfMessage", "01:00:00:00"},
                               {"ADVEndOfMessage", "09:09:09:09"},
                               {"ADVLengthOfMessage", "09:09:09:09"},
                               {"ADVProductionHouse", "House"},
                               {"ADVLanguage", "FR"},
                               {"ADVProducer", "Default Producer"},
                               {"ADVDistributor", "Default Distributor"},
                               {"MVUseAutoFill", true},
                               {"MVDirector", "not for advertising"}});
    Asset& asset = makeAsset("3", "Video");
    asset.setValue("assetLength", "30");
    asset.setLanguage(" \n");
    asset.setProducer("Mine");

    autopopulateAttributes(asset, defaults);

    // The start's length check sets duration and end before their own defaults
    // are looked at.
    EXPECT_EQ(asset.startOfMessage(), "01:00:00:00");
    EXPECT_EQ(asset.duration(), "00:00:30:00");
    EXPECT_EQ(asset.endOfMessage(), "01:00:30:00");
    EXPECT_EQ(asset.productionHouse(), "House");
    EXPECT_EQ(asset.language(), "FR");
    EXPECT_EQ(asset.producer(), "Mine");
    EXPECT_EQ(asset.distributor(), "Default Distributor");
    EXPECT_TRUE(asset.director().isNull());
}

TEST_F(AssetDocumentsWithDefaults, AutoFillOfMusicVideoTakesTheMusicDefaults)
{
    defaults.registerDefaults({{"MVUseAutoFill", true},
                               {"MVCopyrightDate", "2009"},
                               {"MVCopyrightOwner", "Owner"},
                               {"MVReleaseYear", 2010},
                               {"MVLanguage", "EN"},
                               {"MVProdCompany", "Company"},
                               {"MVProducer", "Producer"},
                               {"MVDirector", "Director"},
                               {"MVCinematographer", "Camera"},
                               {"MVProdHouse", "House"},
                               {"MVDistributor", "Distributor"},
                               {"MVPublisher", "Publisher"},
                               {"MVRightsSociety", 3},
                               {"ADVProducer", "not for music"}});
    Asset& fresh = makeAsset("4", "Video");
    autopopulateAttributes(fresh, defaults);
    EXPECT_EQ(fresh.copyrightDate(), "2009");
    EXPECT_EQ(fresh.copyrightOwner(), "Owner");
    EXPECT_EQ(fresh.releaseYear(), "2010");
    EXPECT_EQ(fresh.language(), "EN");
    EXPECT_EQ(fresh.productionCompany(), "Company");
    EXPECT_EQ(fresh.producer(), "Producer");
    EXPECT_EQ(fresh.director(), "Director");
    EXPECT_EQ(fresh.cinematographer(), "Camera");
    EXPECT_EQ(fresh.productionHouse(), "House");
    EXPECT_EQ(fresh.distributor(), "Distributor");
    EXPECT_EQ(fresh.publisher(), "Publisher");
    EXPECT_EQ(fresh.rightsSociety(), 3);

    Asset& filled = makeAsset("4", "Video");
    filled.setCopyrightDate("1999");
    filled.setReleaseYear("2001");
    filled.setRightsSociety(1);
    autopopulateAttributes(filled, defaults);
    EXPECT_EQ(filled.copyrightDate(), "1999");
    EXPECT_EQ(filled.releaseYear(), "2001");
    EXPECT_EQ(filled.rightsSociety(), 1);
}

TEST_F(AssetDocumentsWithDefaults, AutoFillLeavesAssetsItDoesNotApplyTo)
{
    defaults.registerDefaults({{"ADVProducer", "Ad"}, {"MVProducer", "Music"}});
    const struct {
        QString productType;
        QString assetType;
        bool advertisingFill;
        bool musicFill;
    } cases[] = {
        {"3", "Audio", true, true},  {"4", "Audio", true, true},       {"4", "Image", true, true},
        {"3", "Video", false, true}, {"4", "Video", true, false},      {"1", "Video", true, true},
        {"2", "Video", true, true},  {QString(), "Video", true, true},
    };
    for (const auto& c : cases) {
        defaults.registerDefaults({{"ADVUseAutoFill", c.advertisingFill}, {"MVUseAutoFill", c.musicFill}});
        Asset& asset = makeAsset(c.productType, c.assetType);
        autopopulateAttributes(asset, defaults);
        EXPECT_TRUE(asset.producer().isNull()) << qPrintable(c.productType) << " " << qPrintable(c.assetType);
    }
}
