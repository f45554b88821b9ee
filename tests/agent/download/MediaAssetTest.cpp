#include "download/MediaAsset.h"

#include "core/Defaults.h"
#include "core/SafePaths.h"
#include "core/XmlAdditions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <sstream>

namespace {

std::shared_ptr<MediaAsset> assetFromReply(const char* xml, bool isAdvertising = false, bool mayBeEncrypted = false)
{
    const auto document = tarnXmlDocumentWithContentsOfData(QByteArray(xml));
    EXPECT_TRUE(document) << xml;
    if (!document)
        return nullptr;
    return MediaAsset::mediaAssetWithContentOfDownloadXML(document->document_element(), mayBeEncrypted, isAdvertising);
}

const char* const fullAudioReply = R"(<Download>
  <Audio>
    <Title>Song</Title><MediaID>11</MediaID><MediaValueID>12</MediaValueID><MetaTypeID>13</MetaTypeID>
    <CRCCheck>ABCDEF</CRCCheck><Artist>Band</Artist><Album>Record</Album><Composer>Writer</Composer>
    <Length>03:21</Length><ISRC>USX9P0000001</ISRC><ADID>AD-1</ADID><CopyrightDate>1999</CopyrightDate>
    <CopyrightOwner>Label</CopyrightOwner><PrimaryGfx>http://img/cover.jpg</PrimaryGfx>
    <TrackNumber> 7 </TrackNumber><DiscNumber>2</DiscNumber>
    <LimeLightUrl>https://cdn.example.net/a/abc.mp3.tarn?sig=1</LimeLightUrl>
    <FileName>orig.wav</FileName><FileSize>1234</FileSize><DownloadFormatID>5</DownloadFormatID>
    <IsOnline>1</IsOnline><Format>0</Format>
  </Audio>
  <Release><Title>Album R</Title><Artist>A</Artist><ReleaseID>77</ReleaseID></Release>
</Download>)";

// Runs `work` on a thread with a stack of 256 KiB and waits for it: a walk
// that recursed once per level would overflow it within a few thousand.
void onSmallStack(std::function<void()> work)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->setStackSize(256 * 1024);
    thread->start();
    thread->wait();
}

// An asset description whose root holds elements nested `depth` levels deep,
// root included. Built rather than parsed: the reader refuses one deeper
// than 64.
std::unique_ptr<pugi::xml_document> nestedAssetXml(int depth)
{
    auto document = std::make_unique<pugi::xml_document>();
    pugi::xml_node node = document->append_child("Asset");
    for (int level = 1; level < depth; ++level)
        node = node.append_child("n");
    node.text().set("deep");
    return document;
}

} // namespace

TEST(MediaAssetFromReply, ReadsATitleNestedAHundredThousandDeepWithoutExhaustingTheStack)
{
    pugi::xml_document document;
    pugi::xml_node node = document.append_child("Download").append_child("Audio").append_child("Title");
    for (int level = 0; level < 100000; ++level)
        node = node.append_child("n");
    node.text().set("Song");

    std::shared_ptr<MediaAsset> asset;
    onSmallStack(
        [&] { asset = MediaAsset::mediaAssetWithContentOfDownloadXML(document.document_element(), false, false); });
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->title, QStringLiteral("Song"));
    EXPECT_TRUE(asset->isAudio());
}

TEST(MediaAssetSidecar, ADescriptionNestedPastTheReadersDepthIsNotWrittenAndOneWithinItGrowsWithItsSize)
{
    QTemporaryDir folder;
    Defaults defaults(QStringLiteral("com.fenwhist.tarnapp"), folder.path());
    defaults.setString(QStringLiteral("audioDownloadFolder"), folder.path());
    const auto asset = assetFromReply(
        "<Download><Audio><Title>Song</Title><Artist>Band</Artist><TarnUrl>https://h/s.wav?x</TarnUrl></Audio>"
        "</Download>");
    ASSERT_TRUE(asset);
    const QString path = asset->calculatedXMLPath(defaults);

    struct Case {
        int depth;
        bool written;
    };
    for (const Case& c : {Case{64, true}, Case{65, false}, Case{2000, false}}) {
        SCOPED_TRACE(c.depth);
        QFile::remove(path);
        const auto document = nestedAssetXml(c.depth);
        testing::internal::CaptureStderr();
        EXPECT_EQ(asset->writeAssetXMLToFile(*document, defaults), c.written);
        const std::string log = testing::internal::GetCapturedStderr();
        const QFileInfo sidecar(path);
        EXPECT_EQ(sidecar.exists(), c.written);
        if (!c.written) {
            EXPECT_NE(log.find("Failed to write asset's XML document out to"), std::string::npos) << log;
            continue;
        }
        // Indented, each element's two lines carry at most 64 levels of
        // indentation: the file stays within a fixed cost per element.
        std::ostringstream compact;
        document->save(compact, "", pugi::format_raw);
        const qint64 perElement = 2 * (2 * 64 + 1);
        EXPECT_LE(sidecar.size(), qint64(compact.str().size()) + c.depth * perElement);
        EXPECT_TRUE(tarnXmlDocumentWithContentsOfFile(path));
    }
}

TEST(MediaAssetFromReply, ReadsEveryFieldOfTheAssetAndItsRelease)
{
    const auto asset = assetFromReply(fullAudioReply);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->type, QStringLiteral("Audio"));
    EXPECT_EQ(asset->title, QStringLiteral("Song"));
    EXPECT_EQ(asset->mediaId, QStringLiteral("11"));
    EXPECT_EQ(asset->mediaValueId, QStringLiteral("12"));
    EXPECT_EQ(asset->metaTypeId, QStringLiteral("13"));
    EXPECT_EQ(asset->expectedHash, QStringLiteral("ABCDEF"));
    EXPECT_EQ(asset->artist, QStringLiteral("Band"));
    EXPECT_EQ(asset->albumTitle, QStringLiteral("Record"));
    EXPECT_EQ(asset->composer, QStringLiteral("Writer"));
    EXPECT_EQ(asset->assetLength, QStringLiteral("03:21"));
    EXPECT_EQ(asset->isrc, QStringLiteral("USX9P0000001"));
    EXPECT_EQ(asset->copyrightDate, QStringLiteral("1999"));
    EXPECT_EQ(asset->copyrightOwner, QStringLiteral("Label"));
    EXPECT_EQ(asset->primaryGraphicPath, QStringLiteral("http://img/cover.jpg"));
    EXPECT_EQ(asset->trackNumber, QStringLiteral("7"));
    EXPECT_EQ(asset->discNumber, QStringLiteral("2"));
    EXPECT_EQ(asset->downloadUrl, QStringLiteral("https://cdn.example.net/a/abc.mp3.tarn?sig=1"));
    EXPECT_TRUE(asset->isEncrypted);
    EXPECT_EQ(asset->originalFileName, QStringLiteral("orig.wav"));
    EXPECT_EQ(asset->assetFileSize, QStringLiteral("1234"));
    EXPECT_EQ(asset->assetFileSizeInBytes(), 1234u);
    EXPECT_EQ(asset->downloadFormatID, QStringLiteral("5"));
    EXPECT_EQ(asset->isOnline, QStringLiteral("1"));
    EXPECT_EQ(asset->format, QStringLiteral("0"));
    EXPECT_EQ(asset->releaseTitle, QStringLiteral("Album R"));
    EXPECT_EQ(asset->releaseArtist, QStringLiteral("A"));
    EXPECT_EQ(asset->releaseID, QStringLiteral("77"));
    EXPECT_TRUE(asset->hasRelease());
    EXPECT_FALSE(asset->isAdvertising);

    EXPECT_EQ(asset->urlFileName(), QStringLiteral("abc.mp3.tarn"));
    EXPECT_EQ(asset->calculatedFileExtension(), QStringLiteral("mp3"));
    EXPECT_EQ(asset->localFileName(), QStringLiteral("7 Band Song.mp3"));
    EXPECT_TRUE(asset->isMP3());
}

TEST(MediaAssetFromReply, AnAdvertisingAccountReadsTheAdIdentifierInsteadOfTheIsrc)
{
    const auto asset = assetFromReply(fullAudioReply, true);
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->isAdvertising);
    EXPECT_EQ(asset->isrc, QStringLiteral("AD-1"));
    EXPECT_EQ(asset->localFileName(), QStringLiteral("AD-1.mp3"));
}

TEST(MediaAssetFromReply, TakesTheFirstAssetElementAndTheLastRelease)
{
    struct Case {
        const char* xml;
        const char* type;
        const char* title;
        const char* releaseTitle;
        const char* releaseID;
    };
    const Case cases[] = {
        {"<Download><Audio><Title>T</Title></Audio></Download>", "Audio", "T", nullptr, "-1"},
        {"<Download><Release><Title>R</Title><ReleaseID>4</ReleaseID></Release><Video><Title>V</Title></Video>"
         "</Download>",
         "Video", "V", "R", "4"},
        {"<Download><Image><Title>First</Title></Image><Document><Title>Second</Title></Document></Download>", "Image",
         "First", nullptr, "-1"},
        {"<Download><Audio><Title>A</Title><Title>B</Title></Audio></Download>", "Audio", "A", nullptr, "-1"},
        {"<Download><Audio/><Release><Title>One</Title><ReleaseID>1</ReleaseID></Release>"
         "<Release><Title>Two</Title></Release></Download>",
         "Audio", nullptr, "Two", "-1"},
        // Only direct children count: a wrapped asset or title is not read.
        {"<Download><Wrapper><Audio><Title>T</Title></Audio></Wrapper></Download>", nullptr, nullptr, nullptr, "-1"},
        {"<Download><Document><Info><Title>Deep</Title></Info></Document></Download>", "Document", nullptr, nullptr,
         "-1"},
        {"<Error><ErrorCode>NO_ASSETS</ErrorCode></Error>", nullptr, nullptr, nullptr, "-1"},
        {"<Download>text only</Download>", nullptr, nullptr, nullptr, "-1"},
    };
    for (const Case& c : cases) {
        const auto asset = assetFromReply(c.xml);
        ASSERT_TRUE(asset) << c.xml;
        EXPECT_EQ(asset->type, c.type ? QString::fromUtf8(c.type) : QString()) << c.xml;
        EXPECT_EQ(asset->title, c.title ? QString::fromUtf8(c.title) : QString()) << c.xml;
        EXPECT_EQ(asset->releaseTitle, c.releaseTitle ? QString::fromUtf8(c.releaseTitle) : QString()) << c.xml;
        EXPECT_EQ(asset->releaseID, QString::fromUtf8(c.releaseID)) << c.xml;
    }
}

TEST(MediaAssetFromReply, AnEmptyRootGivesAnEmptyRecord)
{
    const auto asset = MediaAsset::mediaAssetWithContentOfDownloadXML(pugi::xml_node(), true, false);
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->type.isNull());
    EXPECT_EQ(asset->releaseID, QStringLiteral("-1"));
    EXPECT_FALSE(asset->isEncrypted);
    EXPECT_EQ(asset->urlFileName(), QStringLiteral("download.tmp"));
    EXPECT_EQ(asset->localFileName(), QStringLiteral("Untitled.tmp"));
}

TEST(MediaAssetFromReply, KeepsTrackAndDiscNumbersOnlyWhenTheySaySomething)
{
    const struct {
        const char* element;
        const char* expected;
    } cases[] = {
        {"<TrackNumber> 7 </TrackNumber><DiscNumber>\t2\n</DiscNumber>", "7|2"},
        {"<TrackNumber> 0 </TrackNumber><DiscNumber>0</DiscNumber>", "|"},
        {"<TrackNumber>  </TrackNumber><DiscNumber/>", "|"},
        {"", "|"},
    };
    for (const auto& c : cases) {
        const QByteArray xml = QByteArray("<Download><Audio>") + c.element + "</Audio></Download>";
        const auto asset = assetFromReply(xml.constData());
        ASSERT_TRUE(asset);
        const QStringList expected = QString::fromUtf8(c.expected).split(QLatin1Char('|'));
        EXPECT_EQ(asset->trackNumber, expected[0].isEmpty() ? QString() : expected[0]) << c.element;
        EXPECT_EQ(asset->discNumber, expected[1].isEmpty() ? QString() : expected[1]) << c.element;
        EXPECT_EQ(asset->trackNumber.isNull(), expected[0].isEmpty()) << c.element;
    }
}

TEST(MediaAssetDownloadUrl, DecidesEncryptionNamesAndTemporaryPathsFromTheUrl)
{
    struct Case {
        const char* urlElements;
        bool mayBeEncrypted;
        bool encrypted;
        const char* urlFileName;
        const char* extension;
        const char* tempName; // of tempFilePath
        const char* decryptedTempName;
    };
    const Case cases[] = {
        {"<LimeLightUrl>https://cdn/a/abc.mp3.tarn?sig=1</LimeLightUrl>", false, true, "abc.mp3.tarn", "mp3",
         "abc.mp3.tarn", "abc.mp3"},
        // The hint does not decide; only a content-network URL can be encrypted.
        {"<TarnUrl>https://tarn/a/abc.mp3.tarn?sig=1</TarnUrl>", true, false, "abc.mp3.tarn", "mp3", "abc.mp3",
         "abc.mp3"},
        {"<TarnUrl>https://tarn/a/t.wav?x</TarnUrl><LimeLightUrl>https://cdn/a/l.mp3.tarn?y</LimeLightUrl>", false,
         false, "t.wav", "wav", "t.wav", "t.wav"},
        {"<LimeLightUrl>https://cdn/a/abc.mp3.tarn</LimeLightUrl>", false, false, "download.tmp", "tmp", "download.tmp",
         "download.tmp"},
        {"<LimeLightUrl>https://cdn/a/abc.mov?file=x.tarn</LimeLightUrl>", false, false, "abc.mov", "mov", "abc.mov",
         "abc.mov"},
        {"<LimeLightUrl>https://cdn/a/folder/?sig=1</LimeLightUrl>", false, false, "folder", "", "folder", "folder"},
        {"", false, false, "download.tmp", "tmp", "download.tmp", "download.tmp"},
        // Names that would not stay a plain file in the temporary directory.
        {"<TarnUrl>https://tarn/a/..?sig=1</TarnUrl>", false, false, "download.tmp", "", "download.tmp",
         "download.tmp"},
        {"<TarnUrl>https://tarn/a/.?sig=1</TarnUrl>", false, false, "download.tmp", "", "download.tmp", "download.tmp"},
        // A leading full stop starts a name, not an extension.
        {"<TarnUrl>https://tarn/a/.profile?sig=1</TarnUrl>", false, false, "download.tmp", "", "download.tmp",
         "download.tmp"},
        {"<TarnUrl>?sig=1</TarnUrl>", false, false, "download.tmp", "", "download.tmp", "download.tmp"},
        {"<LimeLightUrl>https://cdn/a/.abc.mp3.tarn?sig=1</LimeLightUrl>", false, true, "download.tmp.tarn", "mp3",
         "download.tmp.tarn", "download.tmp"},
    };
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QDir folder(temporary.path());
    for (const Case& c : cases) {
        const QByteArray xml = QByteArray("<Download><Audio>") + c.urlElements + "</Audio></Download>";
        const auto asset = assetFromReply(xml.constData(), false, c.mayBeEncrypted);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->isEncrypted, c.encrypted) << c.urlElements;
        EXPECT_EQ(asset->urlFileName(), QString::fromUtf8(c.urlFileName)) << c.urlElements;
        EXPECT_EQ(asset->calculatedFileExtension(), QString::fromUtf8(c.extension)) << c.urlElements;
        EXPECT_TRUE(asset->tempFilePath().isNull()) << "no temporary directory yet: " << c.urlElements;
        asset->temporaryDirectory = temporary.path();
        EXPECT_EQ(asset->tempFilePath(), folder.filePath(QString::fromUtf8(c.tempName))) << c.urlElements;
        EXPECT_EQ(asset->calculatedTempFilePathIsEncrypted(false),
                  folder.filePath(QString::fromUtf8(c.decryptedTempName)))
            << c.urlElements;
        EXPECT_EQ(asset->calculatedTempFilePathIsEncrypted(true), folder.filePath(asset->urlFileName()))
            << c.urlElements;
    }
}

TEST(MediaAssetDownloadUrl, TemporaryNamesArePlainNamesDirectlyInsideTheTemporaryFolder)
{
    const struct {
        QString url;
        bool encrypted;
        const char* name; // urlFileName, and the temporary file's name
    } cases[] = {
        {QStringLiteral("https://tarn/a/clip.mov?sig=1"), false, "clip.mov"},
        {QStringLiteral("https://tarn/a/folder/?sig=1"), false, "folder"},
        {QStringLiteral("https://tarn/a/b%2F..%2Fc?sig=1"), false, "b%2F..%2Fc"},
        {QStringLiteral("/?sig=1"), false, "download.tmp"},
        {QStringLiteral("///?sig=1"), false, "download.tmp"},
        {QStringLiteral("https://tarn/a/:name?sig=1"), false, "download.tmp"},
        {QStringLiteral("https://tarn/a/:abc.mp3.tarn?sig=1"), true, "download.tmp.tarn"},
        {QStringLiteral("https://tarn/a/..?sig=1"), false, "download.tmp"},
        {QStringLiteral("https://tarn/a/.?sig=1"), false, "download.tmp"},
        {QStringLiteral("https://tarn/a/.hidden?sig=1"), false, "download.tmp"},
        {QStringLiteral("?sig=1"), false, "download.tmp"},
        {QStringLiteral("https://tarn/a/a") + QChar::Null + QStringLiteral("b?sig=1"), false, "download.tmp"},
        {QStringLiteral("https://tarn/a/clip.mov"), false, "download.tmp"},
    };
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString folder = QDir(temporary.path()).absolutePath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        MediaAsset asset;
        asset.downloadUrl = c.url;
        asset.isEncrypted = c.encrypted;
        asset.temporaryDirectory = folder;
        EXPECT_EQ(asset.urlFileName(), QString::fromUtf8(c.name));
        for (const QString& path : {asset.tempFilePath(), asset.calculatedTempFilePathIsEncrypted(true),
                                    asset.calculatedTempFilePathIsEncrypted(false)}) {
            EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << path.toStdString();
            EXPECT_TRUE(QFileInfo(path).isAbsolute()) << path.toStdString();
            EXPECT_TRUE(SafePaths::isPlainFileName(QFileInfo(path).fileName())) << path.toStdString();
        }
        EXPECT_EQ(asset.calculatedTempFilePathIsEncrypted(true), QDir(folder).filePath(QString::fromUtf8(c.name)));
    }
}

TEST(MediaAssetDownloadUrl, TheTemporaryPathIsKeptOnceWorkedOutAndCanBeReplaced)
{
    MediaAsset asset;
    asset.downloadUrl = QStringLiteral("https://cdn/a/abc.mp3.tarn?sig=1");
    asset.isEncrypted = true;
    asset.temporaryDirectory = QStringLiteral("/tmp/tarn");
    EXPECT_EQ(asset.tempFilePath(), QStringLiteral("/tmp/tarn/abc.mp3.tarn"));

    asset.temporaryDirectory = QStringLiteral("/elsewhere");
    EXPECT_EQ(asset.tempFilePath(), QStringLiteral("/tmp/tarn/abc.mp3.tarn"));

    asset.setTempFilePath(QStringLiteral("/tmp/tarn/abc.mp3"));
    EXPECT_EQ(asset.tempFilePath(), QStringLiteral("/tmp/tarn/abc.mp3"));
}

TEST(MediaAssetNames, FollowTheNamingRulesAndStayInsideTheirFolder)
{
    struct Case {
        const char* type;
        bool advertising;
        QString title;
        QString artist;
        QString trackNumber;
        QString isrc;
        const char* extension;
        const char* withExtension;
        const char* withoutExtension;
    };
    const QString none;
    const Case cases[] = {
        {"Audio", false, "Song", none, "3", none, "mp3", "3 Unknown Song.mp3", "3 Unknown Song"},
        {"Audio", false, "Song", "", none, none, "mp3", "Unknown Song.mp3", "Unknown Song"},
        {"Audio", false, "Live: 1/2", "AC/DC", none, none, "mp3", "AC+DC Live+ 1+2.mp3", "AC+DC Live+ 1+2"},
        {"Audio", false, "Song", "Band", "1/../x", none, "wav", "1+..+x Band Song.wav", "1+..+x Band Song"},
        {"Video", false, "Clip", "Band", "4", none, "mov", "Band Clip.mov", "Band Clip"},
        {"Video", false, ".hidden", ".band", none, none, "mov", "_.band .hidden.mov", "_.band .hidden"},
        {"Image", false, "Cover", "Band", "2", none, "jpg", "Cover.jpg", "Cover"},
        {"Document", false, "Notes", none, none, none, "pdf", "Notes.pdf", "Notes"},
        {"Image", false, ".hidden", none, none, none, "jpg", "_.hidden.jpg", "_.hidden"},
        {"Image", false, "../x", none, none, none, "jpg", "_..+x.jpg", "_..+x"},
        {"Image", false, "a/b", none, none, none, "jpg", "a+b.jpg", "a+b"},
        {"Image", false, "", none, none, none, "jpg", "Untitled.jpg", "Untitled"},
        {"Image", false, none, none, none, none, "jpg", "Untitled.jpg", "Untitled"},
        {"Document", false, "..", none, none, none, "pdf", "_...pdf", "_.."},
        {"Document", false, ".", none, none, none, "pdf", "_..pdf", "_."},
        {"Document", false, QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), none, none, none, "pdf",
         "a+b.pdf", "a+b"},
        {"Video", true, "Spot", "Brand", none, "XYZ123", "mov", "XYZ123.mov", "XYZ123"},
        {"Video", true, "Spot", "Brand", none, "../../etc/x", "mov", "_..+..+etc+x.mov", "_..+..+etc+x"},
        {"Audio", true, "Jingle", "Brand", "5", "", "mp3", "Jingle.mp3", "Jingle"},
        {"Image", true, "Banner", none, none, "AD9", "png", "Banner.png", "Banner"},
    };
    for (const Case& c : cases) {
        MediaAsset asset;
        asset.type = QString::fromUtf8(c.type);
        asset.isAdvertising = c.advertising;
        asset.title = c.title;
        asset.artist = c.artist;
        asset.trackNumber = c.trackNumber;
        asset.isrc = c.isrc;
        asset.downloadUrl = QStringLiteral("https://cdn/a/file.%1?sig=1").arg(QString::fromUtf8(c.extension));
        const QString withExtension = asset.calculatedFileName(true);
        EXPECT_EQ(withExtension, QString::fromUtf8(c.withExtension)) << c.type << " " << qPrintable(c.title);
        EXPECT_EQ(asset.calculatedFileName(false), QString::fromUtf8(c.withoutExtension))
            << c.type << " " << qPrintable(c.title);
        EXPECT_EQ(asset.localFileName(), withExtension);
    }
}

TEST(MediaAssetNames, ReleaseFolderNameStaysInsideItsFolder)
{
    const struct {
        QString artist;
        QString title;
        const char* expected;
    } cases[] = {
        {"A", "R", "A R"},        {QString(), "R", "R"},  {"", "Best: Of", "Best+ Of"},
        {QString(), "..", "_.."}, {"../", "x", "_..+ x"}, {"AC/DC", "Live", "AC+DC Live"},
    };
    for (const auto& c : cases) {
        MediaAsset asset;
        asset.releaseArtist = c.artist;
        asset.releaseTitle = c.title;
        EXPECT_EQ(asset.releaseFolderName(), QString::fromUtf8(c.expected)) << qPrintable(c.title);
    }
}

TEST(MediaAssetNames, AFileNameFitForAFolderIsNeverEmptyHiddenOrAPath)
{
    const struct {
        QString name;
        const char* expected;
    } cases[] = {
        {QString(), "fallback"},
        {"", "fallback"},
        {".", "_."},
        {"..", "_.."},
        {".hidden", "_.hidden"},
        {"a/b", "a+b"},
        {"/etc/passwd", "+etc+passwd"},
        {QStringLiteral("x") + QChar(u'\0'), "x+"},
        {"a:b", "a:b"},
        {"plain name.mp3", "plain name.mp3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaAsset::fileNameFitForFolder(c.name, QStringLiteral("fallback")), QString::fromUtf8(c.expected))
            << qPrintable(c.name);
}

TEST(MediaAssetPredicates, FollowTypeExtensionFormatAndRelease)
{
    struct Case {
        const char* type;
        const char* extension;
        const char* format;
        QString releaseTitle;
        bool mp3, mxf, sd, hd, release;
    };
    const Case cases[] = {
        {"Audio", "mp3", "", "R", true, false, false, false, true},
        {"Audio", "MP3", "0", "  ", true, false, false, false, false},
        {"Audio", "wav", "", QString(), false, false, false, false, false},
        {"Video", "mxf", "0", QString(), false, true, true, false, false},
        {"Video", "MXF", "2", QString(), false, true, true, false, false},
        {"Video", "mov", "1", QString(), false, false, false, true, false},
        {"Video", "mp3", "3", QString(), false, false, false, true, false},
        {"Video", "mov", "4", QString(), false, false, false, false, false},
        {"Image", "mxf", "1", QString(), false, false, false, false, false},
    };
    for (const Case& c : cases) {
        MediaAsset asset;
        asset.type = QString::fromUtf8(c.type);
        asset.title = QStringLiteral("T");
        asset.format = QString::fromUtf8(c.format);
        asset.releaseTitle = c.releaseTitle;
        asset.downloadUrl = QStringLiteral("https://cdn/a/f.%1?s").arg(QString::fromUtf8(c.extension));
        const std::string label = std::string(c.type) + " " + c.extension + " " + c.format;
        EXPECT_EQ(asset.isAudio(), asset.type == QLatin1String("Audio")) << label;
        EXPECT_EQ(asset.isVideo(), asset.type == QLatin1String("Video")) << label;
        EXPECT_EQ(asset.isImage(), asset.type == QLatin1String("Image")) << label;
        EXPECT_FALSE(asset.isDocument()) << label;
        EXPECT_EQ(asset.isMP3(), c.mp3) << label;
        EXPECT_EQ(asset.isMXF(), c.mxf) << label;
        EXPECT_EQ(asset.isSDVideo(), c.sd) << label;
        EXPECT_EQ(asset.isHDVideo(), c.hd) << label;
        EXPECT_EQ(asset.hasRelease(), c.release) << label;
    }
}

TEST(MediaAssetFileSize, IsANumberOnlyWhenTheTextIsOne)
{
    const struct {
        QString text;
        std::optional<quint64> expected;
    } cases[] = {
        {"1234", 1234u},
        {" 42\n", 42u},
        {"0", 0u},
        {"9223372036854775807", quint64(std::numeric_limits<qint64>::max())},
        {"99999999999999999999", std::nullopt},
        {"12abc", std::nullopt},
        {"abc", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        MediaAsset asset;
        asset.assetFileSize = c.text;
        EXPECT_EQ(asset.assetFileSizeInBytes(), c.expected) << qPrintable(c.text);
    }
}

TEST(MediaAssetDescription, ListsTheAssetForTheLog)
{
    MediaAsset asset;
    asset.type = QStringLiteral("Audio");
    asset.releaseTitle = QStringLiteral("R");
    asset.title = QStringLiteral("Song");
    asset.artist = QStringLiteral("Band");
    asset.trackNumber = QStringLiteral("3");
    asset.originalFileName = QStringLiteral("o.wav");
    asset.localFilePath = QStringLiteral("/music/R/3 Band Song.mp3");
    asset.assetFileSize = QStringLiteral("99");
    asset.downloadUrl = QStringLiteral("https://cdn/a/f.mp3?s");
    EXPECT_EQ(asset.description(),
              QStringLiteral("\nType: Audio\nRelease: R\nTitle: Song\nArtist: Band\nTrack Number:3\n"
                             "File Name: 3 Band Song.mp3\nOriginal File Name:o.wav\n"
                             "Download Path: /music/R/3 Band Song.mp3\nFile Size: 99"));
}

TEST(MediaAssetDestination, TheBaseDestinationFollowsTheKindOfAssetAndTheMovePreferences)
{
    QTemporaryDir folder;
    Defaults defaults(QStringLiteral("com.fenwhist.tarnapp"), folder.path());
    const auto mxf
        = assetFromReply("<Download><Video><Title>T</Title><TarnUrl>https://h/t.mxf?x</TarnUrl></Video></Download>");
    const auto mov
        = assetFromReply("<Download><Video><Title>T</Title><TarnUrl>https://h/t.mov?x</TarnUrl></Video></Download>");
    const auto song
        = assetFromReply("<Download><Audio><Title>T</Title><TarnUrl>https://h/t.wav?x</TarnUrl></Audio></Download>");
    ASSERT_TRUE(mxf && mov && song);
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);

    // Nothing set: the user's Downloads folder for every kind.
    EXPECT_EQ(song->calculatedBaseDestinationFolder(defaults), downloads);
    EXPECT_EQ(mov->calculatedBaseDestinationFolder(defaults), downloads);

    defaults.setString(QStringLiteral("audioDownloadFolder"), QStringLiteral("/srv/audio"));
    defaults.setString(QStringLiteral("videoDownloadFolder"), QStringLiteral("/srv/video"));
    defaults.setString(QStringLiteral("mxfDowloadFolder"), QStringLiteral("/srv/mxf"));
    defaults.setString(QStringLiteral("uncDowloadFolder"), QStringLiteral("/srv/unc"));
    struct Case {
        bool moveMXF, moveUNC;
        QString mxf, mov, song;
    };
    const Case cases[] = {
        {false, false, QStringLiteral("/srv/video"), QStringLiteral("/srv/video"), QStringLiteral("/srv/audio")},
        {true, false, QStringLiteral("/srv/mxf"), QStringLiteral("/srv/video"), QStringLiteral("/srv/audio")},
        {false, true, QStringLiteral("/srv/unc"), QStringLiteral("/srv/unc"), QStringLiteral("/srv/unc")},
        {true, true, QStringLiteral("/srv/mxf"), QStringLiteral("/srv/unc"), QStringLiteral("/srv/unc")},
    };
    for (const Case& c : cases) {
        defaults.setBool(QStringLiteral("moveMXFDownload"), c.moveMXF);
        defaults.setBool(QStringLiteral("moveUNCDownload"), c.moveUNC);
        EXPECT_EQ(mxf->calculatedBaseDestinationFolder(defaults), c.mxf) << c.moveMXF << c.moveUNC;
        EXPECT_EQ(mov->calculatedBaseDestinationFolder(defaults), c.mov) << c.moveMXF << c.moveUNC;
        EXPECT_EQ(song->calculatedBaseDestinationFolder(defaults), c.song) << c.moveMXF << c.moveUNC;
    }
}

TEST(MediaAssetCopies, ACopyNumberFollowsTheNameOfTheFileAndOfItsSidecar)
{
    QTemporaryDir folder;
    Defaults defaults(QStringLiteral("com.fenwhist.tarnapp"), folder.path());
    defaults.setString(QStringLiteral("audioDownloadFolder"), QStringLiteral("/srv/audio"));
    defaults.setString(QStringLiteral("xmlDowloadFolder"), QStringLiteral("TARNDownloadSameAsFile"));
    const struct {
        const char* reply;
        bool advertising;
        const char* second; // the file name of copy 2
    } cases[] = {
        {"<Download><Audio><Title>Song</Title><Artist>Bo</Artist><TarnUrl>h/s.wav?x</TarnUrl></Audio></Download>",
         false, "Bo Song (2).wav"},
        {"<Download><Video><Title>Spot</Title><ADID>XYZ1</ADID><TarnUrl>h/s.mov?x</TarnUrl></Video></Download>", true,
         "XYZ1 (2).mov"},
        {"<Download><Image><Title></Title><TarnUrl>h/s.png?x</TarnUrl></Image></Download>", false, "Untitled (2).png"},
    };
    for (const auto& c : cases) {
        pugi::xml_document reply;
        ASSERT_TRUE(reply.load_string(c.reply));
        auto asset = MediaAsset::mediaAssetWithContentOfDownloadXML(reply.document_element(), true, c.advertising);
        const QString first = asset->localFileName();
        const QString firstPath = asset->calculatedFilePath(defaults);
        asset->setCopyNumber(2);
        EXPECT_EQ(asset->localFileName(), QString::fromUtf8(c.second)) << c.reply;
        EXPECT_EQ(asset->calculatedFilePath(defaults), QFileInfo(firstPath).path() + '/' + c.second);
        EXPECT_EQ(QFileInfo(asset->calculatedXMLPath(defaults)).completeBaseName() + ".xml",
                  QFileInfo(c.second).completeBaseName() + ".xml");
        asset->setCopyNumber(1);
        EXPECT_EQ(asset->localFileName(), first);
    }
}
