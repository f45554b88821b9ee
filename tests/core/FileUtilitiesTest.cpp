#include "core/FileUtilities.h"

#include "CoreMedia.h"
#include "core/DRMUtilities.h"
#include "core/MediaHandle.h"
#include "core/TypeIdentifiers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Appended to the ffmpeg arguments to encrypt the samples of an MPEG-4 file. Key and key
// identifier are each 32 hexadecimal digits, the 16 bytes that AES-128 works with.
const QStringList encrypted{QStringLiteral("-encryption_scheme"), QStringLiteral("cenc-aes-ctr"),
                            QStringLiteral("-encryption_key"),    QStringLiteral("00112233445566778899aabbccddeeff"),
                            QStringLiteral("-encryption_kid"),    QStringLiteral("00112233445566778899aabbccddeeff")};

QStringList tone(const QString& codec)
{
    // The sound is generated by ffmpeg's lavfi input, so no sample file is needed; 0.2 seconds
    // keeps the making quick.
    return {QStringLiteral("-f"),         QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=d=0.2"), QStringLiteral("-c:a"),  codec};
}

QStringList picture()
{
    // Stopping after one frame lets the same arguments serve for a still picture and, with a video
    // codec added, for a very short film.
    return {QStringLiteral("-f"),        QStringLiteral("lavfi"),
            QStringLiteral("-i"),        QStringLiteral("color=red:s=16x16:d=0.2"),
            QStringLiteral("-frames:v"), QStringLiteral("1")};
}

QStringList twoEncryptedTracks()
{
    // The two -map options are needed because ffmpeg by default keeps just one sound stream of all
    // its inputs. Both tracks come out encrypted, so tests can switch them on and off separately.
    return QStringList{QStringLiteral("-f"),   QStringLiteral("lavfi"),
                       QStringLiteral("-i"),   QStringLiteral("sine=d=0.2"),
                       QStringLiteral("-f"),   QStringLiteral("lavfi"),
                       QStringLiteral("-i"),   QStringLiteral("sine=f=500:d=0.2"),
                       QStringLiteral("-map"), QStringLiteral("0"),
                       QStringLiteral("-map"), QStringLiteral("1"),
                       QStringLiteral("-c:a"), QStringLiteral("aac")}
    + encrypted;
}

// One folder of every kind of file the classification meets, made once.
class Classification : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Has to come first, since path() builds each name from this folder.
        folder = new QTemporaryDir;
        const QString pdf
            = QStringLiteral("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n");
        // The chain stops at the first failure and leaves made false. Its order matters: tracks
        // are switched on or off only after their file is made, and track.mp3 has to exist before
        // it is copied. TRACK.AIF and clip.MXF hold one repeated byte, so nothing but the
        // extension can tell what they are; data.bin is made the same way with an extension that
        // stands for nothing.
        made = makeMedia(path("track.mp3"), tone(QStringLiteral("libmp3lame")))
            && makeMedia(path("tone.wav"), tone(QStringLiteral("pcm_s16le")))
            && makeMedia(path("tone.aiff"), tone(QStringLiteral("pcm_s16be")))
            && makeMedia(path("clear.m4a"), tone(QStringLiteral("aac")))
            && makeMedia(path("protected.m4a"), tone(QStringLiteral("aac")) + encrypted)
            && makeMedia(path("second-enabled.m4a"), twoEncryptedTracks())
            && setTracksEnabled(path("second-enabled.m4a"), {false, true})
            && makeMedia(path("none-enabled.m4a"), twoEncryptedTracks())
            && setTracksEnabled(path("none-enabled.m4a"), {false, false})
            && makeMedia(path("movie.mov"), picture() + QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg4")})
            && makeMedia(path("clip.mp4"), picture() + QStringList{QStringLiteral("-c:v"), QStringLiteral("mpeg4")})
            && makeMedia(path("picture.png"), picture()) && makeMedia(path("picture.jpg"), picture())
            && makeMedia(path("picture.gif"), picture()) && makeMedia(path("picture.bmp"), picture())
            && QFile::copy(path("track.mp3"), path("Chœur d’été – Ωmega.mp3"))
            && writeBytes(path("TRACK.AIF"), QByteArray(64, '\x5a'))
            && writeBytes(path("clip.MXF"), QByteArray(64, '\x5a')) && writeBytes(path("notes.TXT"), "some notes\n")
            && writeBytes(path("sheet.xlsx"), QByteArray(64, '\x01')) && writeBytes(path("manual.pdf"), pdf.toLatin1())
            && writeBytes(path("data.bin"), QByteArray(64, '\x01'));
    }
    // Deleting the object also removes the folder with all the files in it.
    static void TearDownTestSuite() { delete folder; }
    // Runs before each test of the suite. A fatal failure here skips the test body, so a missing
    // file shows up as this message and not as a wrong classification.
    void SetUp() override { ASSERT_TRUE(made) << "ffmpeg could not make the test files"; }

    static QString path(const char* name) { return folder->filePath(QString::fromUtf8(name)); }

    // Static because googletest builds a new fixture object for each test, while the folder has to
    // last for the whole suite.
    static inline QTemporaryDir* folder = nullptr;
    static inline bool made = false;
};

} // namespace

TEST(FileUTI, AnIdentifierMatchesAListThroughConformance)
{
    // Conformance runs one way, from the narrower type to the wider. MP3 matches a list holding
    // public.audio, but public.audio does not match a list holding only MP3 and AIFF.
    const QStringList audio{TypeIdentifiers::kUTTypeMP3, QStringLiteral("public.aiff-audio")};
    EXPECT_TRUE(FileUtilities::fileUTIConformsToItemInArray(QStringLiteral("public.aiff-audio"), audio));
    EXPECT_TRUE(
        FileUtilities::fileUTIConformsToItemInArray(TypeIdentifiers::kUTTypeMP3, {QStringLiteral("public.audio")}));
    EXPECT_TRUE(
        FileUtilities::fileUTIConformsToItemInArray(TypeIdentifiers::kUTTypePNG, {QStringLiteral("public.data")}));
    EXPECT_FALSE(FileUtilities::fileUTIConformsToItemInArray(QStringLiteral("public.audio"), audio));
    // An empty identifier matches nothing, and an empty list is matched by nothing.
    EXPECT_FALSE(FileUtilities::fileUTIConformsToItemInArray(QString(), audio));
    EXPECT_FALSE(FileUtilities::fileUTIConformsToItemInArray(TypeIdentifiers::kUTTypeMP3, {}));
}

TEST(FileUTI, EveryKnownIdentifierConformsToItselfAndToWhatItRefines)
{
    const QStringList known{TypeIdentifiers::kUTTypeMP3,           TypeIdentifiers::kUTTypeQuickTimeMovie,
                            TypeIdentifiers::kUTTypePDF,           TypeIdentifiers::kUTTypeJPEG,
                            TypeIdentifiers::kUTTypePNG,           TypeIdentifiers::kUTTypeBMP,
                            TypeIdentifiers::kUTTypeGIF,           TypeIdentifiers::kUTTypeAppleProtectedMPEG4Audio,
                            QStringLiteral("public.mpeg-4-audio"), QStringLiteral("com.microsoft.waveform-audio")};
    for (const QString& identifier : known) {
        EXPECT_TRUE(TypeIdentifiers::conformsTo(identifier, identifier)) << qPrintable(identifier);
        // The second check guards against loops: if a parent also conformed to its child, two
        // different types would count as the same.
        for (const QString& parent : TypeIdentifiers::parentsOf(identifier)) {
            EXPECT_TRUE(TypeIdentifiers::conformsTo(identifier, parent)) << qPrintable(identifier);
            EXPECT_FALSE(TypeIdentifiers::conformsTo(parent, identifier)) << qPrintable(identifier);
        }
    }
    EXPECT_TRUE(TypeIdentifiers::conformsTo(TypeIdentifiers::kUTTypeQuickTimeMovie, QStringLiteral("public.item")));
    // Sound and film are separate branches, so an MP3 must not reach public.movie by way of some
    // shared ancestor.
    EXPECT_FALSE(TypeIdentifiers::conformsTo(TypeIdentifiers::kUTTypeMP3, QStringLiteral("public.movie")));
}

TEST(FileUTI, EachTestTakesItsIdentifiersAndExtensionsInAnyCase)
{
    struct Case {
        const char* identifier;
        const char* extension;
        // The five answers are independent: a row may have several of them true, or none.
        bool audio, protectedAudio, video, document, image;
    };
    // Identifier and extension are judged separately and either can be enough: protected audio
    // with the extension aiff is both protected and plain audio. The extension counts only where a
    // kind lists it, so mov, jpg and m4a decide nothing here. It is compared whole, as tifo is
    // video and tif is not, and without regard to case, as AIF, MXF and TXT show.
    const Case cases[] = {
        {"public.mp3", "", true, false, false, false, false},
        {"com.microsoft.waveform-audio", "wav", true, false, false, false, false},
        {"", "AIF", true, false, false, false, false},
        {"", "aiff", true, false, false, false, false},
        {"public.mpeg-4-audio", "m4a", false, false, false, false, false},
        {"com.apple.protected-mpeg-4-audio", "m4p", false, true, false, false, false},
        {"com.apple.protected-mpeg-4-audio", "aiff", true, true, false, false, false},
        {"com.apple.quicktime-movie", "", false, false, true, false, false},
        {"public.avi", "", false, false, true, false, false},
        {"", "MXF", false, false, true, false, false},
        {"", "tifo", false, false, true, false, false},
        {"", "tif", false, false, false, false, false},
        {"public.mpeg-4", "mov", false, false, false, false, false},
        {"com.adobe.pdf", "", false, false, false, true, false},
        {"com.microsoft.excel.xls", "", false, false, false, true, false},
        {"", "TXT", false, false, false, true, false},
        {"", "docx", false, false, false, true, false},
        {"public.png", "", false, false, false, false, true},
        {"com.compuserve.gif", "", false, false, false, false, true},
        {"", "jpg", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const QString identifier = QLatin1String(c.identifier);
        const QString extension = QLatin1String(c.extension);
        // Names the row in each failure message, since the five checks below would otherwise look
        // alike for every row.
        SCOPED_TRACE(std::string(c.identifier) + " ." + c.extension);
        EXPECT_EQ(FileUtilities::fileUTIIsAudio(identifier, extension), c.audio);
        EXPECT_EQ(FileUtilities::fileUTIIsProtectedAudio(identifier, extension), c.protectedAudio);
        EXPECT_EQ(FileUtilities::fileUTIIsVideo(identifier, extension), c.video);
        EXPECT_EQ(FileUtilities::fileUTIIsDocument(identifier, extension), c.document);
        EXPECT_EQ(FileUtilities::fileUTIIsImage(identifier, extension), c.image);
    }
}

TEST_F(Classification, FilesAreJudgedByContentTypeAndExtension)
{
    struct Case {
        const char* name;
        bool audio, video, image, acceptable;
    };
    // The last column is true for the three kinds before it and also for documents, which is why
    // notes.TXT, sheet.xlsx and manual.pdf are acceptable with no other mark. Both m4a files are
    // turned down, encrypted or not. A file that does not exist is nothing at all, even with a
    // name ending in mp3.
    const Case cases[] = {
        {"track.mp3", true, false, false, true},       {"tone.wav", true, false, false, true},
        {"tone.aiff", true, false, false, true},       {"TRACK.AIF", true, false, false, true},
        {"protected.m4a", false, false, false, false}, {"clear.m4a", false, false, false, false},
        {"movie.mov", false, true, false, true},       {"clip.mp4", false, true, false, true},
        {"clip.MXF", false, true, false, true},        {"picture.png", false, false, true, true},
        {"picture.jpg", false, false, true, true},     {"picture.gif", false, false, true, true},
        {"picture.bmp", false, false, true, true},     {"notes.TXT", false, false, false, true},
        {"sheet.xlsx", false, false, false, true},     {"manual.pdf", false, false, false, true},
        {"data.bin", false, false, false, false},      {"no-such-file.mp3", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        EXPECT_EQ(FileUtilities::fileTypeIsAudio(file), c.audio);
        EXPECT_EQ(FileUtilities::fileTypeIsVideo(file), c.video);
        EXPECT_EQ(FileUtilities::fileTypeIsImage(file), c.image);
        EXPECT_EQ(FileUtilities::fileTypeIsAcceptable(file), c.acceptable);
    }
}

TEST_F(Classification, EncryptedSoundMakesAnMpeg4FileProtectedAudio)
{
    // This file and clear.m4a are made with the same source and codec and differ only in the
    // encryption arguments, so the differing type can come only from looking inside.
    EXPECT_EQ(TypeIdentifiers::contentTypeForPath(path("protected.m4a")),
              TypeIdentifiers::kUTTypeAppleProtectedMPEG4Audio);
    EXPECT_EQ(TypeIdentifiers::contentTypeForPath(path("clear.m4a")), QStringLiteral("public.mpeg-4-audio"));
    // With no file to read the answer is null; the type is not guessed from the extension.
    EXPECT_TRUE(TypeIdentifiers::contentTypeForPath(path("no-such-file.m4a")).isNull());
}

TEST_F(Classification, AContentTypeIsReadOncePerVersionOfTheFile)
{
    // The name has no extension, so that the type has to come from the bytes.
    const QString file = path("picture");
    // The checks in this lambda and the next are fatal only for the lambda itself: a failure is
    // reported, but the test goes on after the call.
    const auto write = [&](const QByteArray& bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    };
    const auto setModified = [&](const QDateTime& time) {
        QFile f(file);
        // Opened for reading and writing because WriteOnly alone would empty the file, and
        // setFileTime needs it open.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    };
    // An hour back, so that the time set by hand cannot agree by chance with the time of the
    // writing.
    const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // Both samples are 8 bytes long, so the size cannot give the change away. The length is passed
    // explicitly because the JPEG bytes contain a zero, at which a plain C string would end.
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    const QByteArray jpeg("\xff\xd8\xff\xe0\0\x10JF", 8);

    write(png);
    setModified(then);
    EXPECT_EQ(TypeIdentifiers::contentTypeForPath(file), TypeIdentifiers::kUTTypePNG);
    // The same size and time: the answer kept is given without reading again.
    write(jpeg);
    // Writing has set the time to now; putting the old one back makes the two versions look alike.
    setModified(then);
    EXPECT_EQ(TypeIdentifiers::contentTypeForPath(file), TypeIdentifiers::kUTTypePNG);
    // A new version of the file is looked at again.
    setModified(then.addSecs(1));
    // One second is enough of a difference, and the JPEG bytes written earlier are seen for the
    // first time.
    EXPECT_EQ(TypeIdentifiers::contentTypeForPath(file), TypeIdentifiers::kUTTypeJPEG);
    // So is another file put in its place.
    ASSERT_TRUE(QFile::remove(file));
    // The copy is made under another name and then moved into place. The old file has to be
    // removed before that, as QFile::rename does not overwrite.
    ASSERT_TRUE(QFile::copy(path("protected.m4a"), file + ".m4a"));
    ASSERT_TRUE(QFile::rename(file + ".m4a", file));
    // Only asks that the kept answer is given up, and leaves open which type the new file gets.
    EXPECT_NE(TypeIdentifiers::contentTypeForPath(file), TypeIdentifiers::kUTTypeJPEG);
}

TEST_F(Classification, OnlyEnabledSoundTracksCountForProtection)
{
    struct Case {
        const char* name;
        bool isProtected;
    };
    // In second-enabled.m4a the first track is off, so the search must not stop there. In
    // none-enabled.m4a both tracks are encrypted but switched off, and the file does not count as
    // protected. movie.mov has no sound track at all.
    const Case cases[] = {
        {"protected.m4a", true}, {"second-enabled.m4a", true}, {"none-enabled.m4a", false},
        {"clear.m4a", false},    {"track.mp3", false},         {"movie.mov", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto media = MediaHandle::open(path(c.name));
        // Fatal, because the handle is dereferenced on the next line.
        ASSERT_TRUE(media);
        EXPECT_EQ(DRMUtilities::audioAssetIsProtected(*media), c.isProtected);
    }
}

TEST_F(Classification, APlayableHandleIsRefusedForProtectedOrUnreadableFiles)
{
    const auto clear = FileUtilities::qtMovieForPath(path("clear.m4a"));
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->soundTrackCount(), 1);
    // The source lasts 0.2 seconds; the lower bound leaves room for what encoding does to the
    // exact length.
    EXPECT_GT(clear->durationSeconds(), 0.1);
    EXPECT_FALSE(FileUtilities::qtMovieForPath(path("protected.m4a")));
    // A text file exists and can be read but holds no media, so it is refused just as the missing
    // file is.
    EXPECT_FALSE(FileUtilities::qtMovieForPath(path("notes.TXT")));
    EXPECT_FALSE(FileUtilities::qtMovieForPath(path("no-such-file.mov")));
}

TEST(AudioCD, OnlyTracksUnderTheDesktopsCDMountAreOnACD)
{
    const QString gvfs = QStringLiteral("fuse.gvfsd-fuse");
    const QString root = QStringLiteral("/run/user/1000/gvfs");
    // The decision rests on three strings, the path, the mount's root and its file system type, so
    // no drive is needed. Each refusal below breaks one condition: the share has no cdda: entry,
    // iso9660 is the wrong file system, and the last path lies outside the root.
    EXPECT_TRUE(FileUtilities::isAudioCDLocation(root + "/cdda:host=sr0/Track 1.wav", root, gvfs));
    EXPECT_FALSE(FileUtilities::isAudioCDLocation(root + "/smb-share:server=nas,share=media/a.wav", root, gvfs));
    EXPECT_FALSE(FileUtilities::isAudioCDLocation("/media/cdrom/cdda:x/a.aiff", QStringLiteral("/media/cdrom"),
                                                  QStringLiteral("iso9660")));
    EXPECT_FALSE(FileUtilities::isAudioCDLocation(QStringLiteral("/elsewhere/cdda:host=sr0/a.wav"), root, gvfs));

    QTemporaryDir folder;
    const QString local = folder.filePath(QStringLiteral("local.aiff"));
    ASSERT_TRUE(writeBytes(local, "x"));
    // These two ask about the real volume. An ordinary folder is no CD, and a missing file gives
    // false rather than an error.
    EXPECT_FALSE(FileUtilities::volumeForPathIsCD(local));
    EXPECT_FALSE(FileUtilities::volumeForPathIsCD(folder.filePath(QStringLiteral("missing.aiff"))));
}

TEST(FileNames, CleaningRemovesTheSetAndTurnsSpacesIntoUnderscores)
{
    // In the first row the brackets, the comma and the full stop go, leaving "a b cwav", whose
    // spaces then become underscores. The full stop before an extension is lost in the same way.
    // The third row is the whole removal set, so nothing is left of it. Accented letters, hyphens,
    // underscores and tildes stay.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a (b), c.wav"), QStringLiteral("a_b_cwav")},
        {QStringLiteral("My Song.mp3"), QStringLiteral("My_Songmp3")},
        {QStringLiteral("()*&^%$#@!\"':;<>,.?/{}[]\\|+="), QStringLiteral("")},
        {QStringLiteral("Café Müller-Mix_2 ~ü"), QStringLiteral("Café_Müller-Mix_2_~ü")},
        {QStringLiteral(""), QStringLiteral("")},
    };
    for (const auto& [name, cleaned] : cases) {
        const QString result = FileUtilities::cleanFileName(name);
        EXPECT_EQ(result, cleaned) << qPrintable(name);
        // A name cleaned down to nothing is empty but not null; only a null name gives null, as
        // checked below.
        EXPECT_FALSE(result.isNull());
    }
    // Matches the 28 characters of the third row, so a character added to the set has to be added
    // there too.
    EXPECT_EQ(FileUtilities::fileNameRemovalSet.size(), 28);
    EXPECT_TRUE(FileUtilities::cleanFileName(QString()).isNull());
    // The caller's own set is used here: without a and b, "a cab b" is " c ", and the two spaces
    // become underscores.
    EXPECT_EQ(FileUtilities::removeCharactersFromString(QStringLiteral("ab"), QStringLiteral("a cab b")),
              QStringLiteral("_c_"));
}

TEST(FileNames, UniqueStringsAreFreshLowerCaseUuids)
{
    // The anchors rule out the braces that QUuid puts around its text by default, and the classes
    // rule out capital letters.
    const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString token = FileUtilities::uniqueString();
        EXPECT_TRUE(form.match(token).hasMatch()) << qPrintable(token);
        seen.insert(token);
    }
    // A set keeps equal entries once, so a single repeat would make it smaller than 100.
    EXPECT_EQ(seen.size(), 100);
}

TEST(FilePaths, SizeIsThatOfWhatIsReadAndNothingWhenUnreadable)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("five"));
    ASSERT_TRUE(writeBytes(file, "12345"));
    EXPECT_EQ(FileUtilities::fileSizeForPath(file), 5u);
    // A link counts as the file the copy will read, not as the link itself
    // (whose own size is the length of the target's path).
    const QString link = folder.filePath(QStringLiteral("link-to-a-file-with-a-long-name"));
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(FileUtilities::fileSizeForPath(link), 5u);
    const QString dangling = folder.filePath(QStringLiteral("dangling"));
    // A link can be made to a target that does not exist. Looking up the size follows it and finds
    // nothing to read.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("missing")), dangling));
    EXPECT_EQ(FileUtilities::fileSizeForPath(dangling), std::nullopt);
    // No value is different from 0, which would be the size of an empty file.
    EXPECT_EQ(FileUtilities::fileSizeForPath(folder.filePath(QStringLiteral("missing"))), std::nullopt);
    EXPECT_EQ(FileUtilities::fileSizeForPath(QString()), std::nullopt);
}

TEST(FilePaths, DirectoriesAreCreatedOrRecreatedOnRequest)
{
    QTemporaryDir folder;
    const QString deep = folder.filePath(QStringLiteral("a/b/c"));
    // The missing parents a and a/b are created along the way.
    ASSERT_TRUE(FileUtilities::createDirectoryAtPath(deep, false));
    ASSERT_TRUE(writeBytes(deep + "/kept", "x"));

    // A folder already there counts as success and keeps its contents when false is passed; with
    // true it is emptied.
    EXPECT_TRUE(FileUtilities::createDirectoryAtPath(deep, false));
    EXPECT_TRUE(QFile::exists(deep + "/kept"));

    EXPECT_TRUE(FileUtilities::createDirectoryAtPath(deep, true));
    EXPECT_TRUE(QDir(deep).isEmpty());

    const QString file = folder.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(writeBytes(file, "x"));
    // A plain file in the way is an error without the flag, and with it is replaced by a folder.
    EXPECT_FALSE(FileUtilities::createDirectoryAtPath(file, false));
    EXPECT_TRUE(FileUtilities::createDirectoryAtPath(file, true));
    EXPECT_TRUE(QFileInfo(file).isDir());
}

TEST(FilePaths, APathIsUniqueUnlessTheCatalogueHoldsIt)
{
    // Stands in for the catalogue and gives the same answer for any path, so the result depends on
    // the count alone.
    struct Catalogue final : AssetPathLookup {
        std::optional<qsizetype> answer;
        std::optional<qsizetype> countAssetsWithFilePath(const QString&) const override { return answer; }
    };
    Catalogue catalogue;
    catalogue.answer = 0;
    EXPECT_TRUE(FileUtilities::filePathIsUnique(QStringLiteral("/a.wav"), catalogue));
    catalogue.answer = 2;
    EXPECT_FALSE(FileUtilities::filePathIsUnique(QStringLiteral("/a.wav"), catalogue));
    // No value means that the catalogue could not answer, which counts as unique, just like 0.
    catalogue.answer = std::nullopt;
    EXPECT_TRUE(FileUtilities::filePathIsUnique(QStringLiteral("/a.wav"), catalogue));
}

TEST(FilePaths, TheLastComponentAndItsExtensionFollowThePathRules)
{
    struct Case {
        const char* path;
        const char* lastComponent;
        const char* extension;
    };
    // The extension is taken from the last component only and starts after its last full stop, so
    // song.tar.gz gives gz. A slash at the end is ignored, except that "/" is its own last
    // component. An address is split like any other path.
    const Case cases[] = {
        {"/srv/media/song.mp3", "song.mp3", "mp3"},
        {"/srv/media/", "media", ""},
        {"song.tar.gz", "song.tar.gz", "gz"},
        // A leading full stop starts a name; a trailing one gives an empty extension.
        {"/srv/.wav", ".wav", ""},
        {"/srv/take.", "take.", ""},
        // A full stop in a folder's name is no extension of the file.
        {"/srv/v1.2/readme", "readme", ""},
        {"https://cdn.example.net/a/abc.mp3.tarn", "abc.mp3.tarn", "tarn"},
        {"/", "/", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileUtilities::lastPathComponent(QString::fromUtf8(c.path)), QString::fromUtf8(c.lastComponent))
            << c.path;
        EXPECT_EQ(FileUtilities::pathExtension(QString::fromUtf8(c.path)), QString::fromUtf8(c.extension)) << c.path;
    }
}
