#include "completion/TARNTagLibHelper.h"

#include "core/Localization.h"
#include "download/MediaAsset.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

namespace {

QString fromTag(const TagLib::String& text)
{
    return QString::fromStdString(text.to8Bit(true));
}

TagLib::String toTag(const QString& text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a player would read from the file: the generic items, every text
// frame of the ID3v2 tag by its ID, and the pictures.
struct TagContents {
    QString artist;
    QString title;
    QString album;
    unsigned track = 0;
    unsigned year = 0;
    int id3v2Version = 0;
    QHash<QString, QStringList> texts; // one entry per frame
    QHash<QString, QList<TagLib::String::Type>> encodings;
    struct Picture {
        QString mimeType;
        TagLib::ID3v2::AttachedPictureFrame::Type type;
        QByteArray data;
    };
    QList<Picture> pictures;

    explicit TagContents(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        TagLib::MPEG::File file(name.constData());
        if (TagLib::Tag* tag = file.tag()) {
            artist = fromTag(tag->artist());
            title = fromTag(tag->title());
            album = fromTag(tag->album());
            track = tag->track();
            year = tag->year();
        }
        TagLib::ID3v2::Tag* id3v2 = file.hasID3v2Tag() ? file.ID3v2Tag() : nullptr;
        if (!id3v2)
            return;
        id3v2Version = int(id3v2->header()->majorVersion());
        for (TagLib::ID3v2::Frame* frame : id3v2->frameList()) {
            const QString id = QString::fromLatin1(frame->frameID().data(), int(frame->frameID().size()));
            if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)) {
                pictures.append({fromTag(picture->mimeType()), picture->type(),
                                 QByteArray(picture->picture().data(), qsizetype(picture->picture().size()))});
            } else if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
                texts[id] << fromTag(text->toString());
                encodings[id] << text->textEncoding();
            }
        }
    }
};

// Media made once for the whole suite with Debian's ffmpeg: an MP3 with an
// ID3v2.3 tag that has every item the writer touches (twice where a tag can
// hold several), one without any tag, and a JPEG and a PNG picture.
class Media {
public:
    QString tagged() const { return m_folder.filePath(QStringLiteral("tagged.mp3")); }
    QString bare() const { return m_folder.filePath(QStringLiteral("bare.mp3")); }
    QByteArray jpeg() const { return readAll(m_folder.filePath(QStringLiteral("cover.jpg"))); }
    QByteArray png() const { return readAll(m_folder.filePath(QStringLiteral("cover.png"))); }
    QString error;

    Media()
    {
        const QStringList sine{QStringLiteral("-f"),   QStringLiteral("lavfi"),
                               QStringLiteral("-i"),   QStringLiteral("sine=duration=1"),
                               QStringLiteral("-c:a"), QStringLiteral("libmp3lame")};
        const QStringList picture{QStringLiteral("-f"),        QStringLiteral("lavfi"),
                                  QStringLiteral("-i"),        QStringLiteral("color=c=red:s=16x16"),
                                  QStringLiteral("-frames:v"), QStringLiteral("1")};
        if (!ffmpeg(sine
                    + QStringList{QStringLiteral("-metadata"), QStringLiteral("artist=Old Artist"),
                                  QStringLiteral("-metadata"), QStringLiteral("title=Old Title"),
                                  QStringLiteral("-metadata"), QStringLiteral("album=Old Album"),
                                  QStringLiteral("-metadata"), QStringLiteral("track=3"), QStringLiteral("-metadata"),
                                  QStringLiteral("date=1999"), QStringLiteral("-metadata"),
                                  QStringLiteral("composer=Old Composer"), QStringLiteral("-id3v2_version"),
                                  QStringLiteral("3"), tagged()})
            || !ffmpeg(sine + QStringList{QStringLiteral("-write_id3v2"), QStringLiteral("0"), bare()})
            || !ffmpeg(picture + QStringList{m_folder.filePath(QStringLiteral("cover.jpg"))})
            || !ffmpeg(picture + QStringList{m_folder.filePath(QStringLiteral("cover.png"))}))
            return;

        // What ffmpeg cannot write: several frames of one ID, and pictures.
        const QByteArray name = QFile::encodeName(tagged());
        TagLib::MPEG::File file(name.constData());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        for (const char* id : {"TCOM", "TOPE", "TOPE", "TSRC", "TSRC", "TLEN", "TCOP", "TCOP"}) {
            auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF16);
            frame->setText(toTag(QStringLiteral("Old %1").arg(QLatin1String(id))));
            tag->addFrame(frame);
        }
        for (const QByteArray& data : {jpeg(), png()}) {
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setPicture(TagLib::ByteVector(data.constData(), uint(data.size())));
            tag->addFrame(frame);
        }
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3,
                       TagLib::File::DoNotDuplicate))
            error = QStringLiteral("cannot plant the old frames");
    }

private:
    bool ffmpeg(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("ffmpeg"),
                      QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                  QStringLiteral("-y")}
                          + arguments);
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            error = QStringLiteral("ffmpeg %1: %2 %3")
                        .arg(arguments.join(QLatin1Char(' ')), process.errorString(),
                             QString::fromUtf8(process.readAll()));
            return false;
        }
        return true;
    }

    QTemporaryDir m_folder;
};

MediaAsset fullAsset()
{
    MediaAsset asset;
    asset.type = QStringLiteral("Audio");
    asset.artist = QStringLiteral("Ærø – 東京 Ensemble");
    asset.title = QStringLiteral("Ærø – 東京");
    asset.albumTitle = QStringLiteral("Nordlys ♫");
    asset.trackNumber = QStringLiteral("7");
    asset.copyrightDate = QStringLiteral("2009");
    asset.composer = QStringLiteral("Søren Ñúñez");
    asset.isrc = QStringLiteral("GBAYE0601498");
    asset.assetLength = QStringLiteral("184000");
    asset.copyrightOwner = QStringLiteral("℗ 2009 Fenwhist Records");
    asset.primaryGraphicPath = QStringLiteral("/TARN.WebApp.Public/Images/cover.jpg");
    return asset;
}

MediaAsset emptyAsset()
{
    MediaAsset asset;
    asset.type = QStringLiteral("Audio");
    return asset;
}

// Makes a file unwritable for this process while it lives: by its mode, or,
// for a process that writes whatever the mode says (root), by the immutable
// attribute where the file system and the process's privileges allow it.
class UnwritableFile {
public:
    explicit UnwritableFile(const QString& path)
        : m_name(QFile::encodeName(path))
    {
        ::chmod(m_name.constData(), 0444);
        if (::access(m_name.constData(), W_OK) != 0) {
            m_unwritable = true;
            return;
        }
        const int fd = ::open(m_name.constData(), O_RDONLY);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0)
            ::close(fd);
        m_unwritable = m_immutable;
    }

    ~UnwritableFile()
    {
        if (m_immutable) {
            const int fd = ::open(m_name.constData(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        ::chmod(m_name.constData(), 0644);
    }

    UnwritableFile(const UnwritableFile&) = delete;
    UnwritableFile& operator=(const UnwritableFile&) = delete;

    bool isUnwritable() const { return m_unwritable; }

private:
    const QByteArray m_name;
    bool m_immutable = false;
    bool m_unwritable = false;
};

class TARNTagLibHelperTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(Localization::shared().load(QStringLiteral(TARN_SOURCE_DIR "/resources/strings/en.strings")));
        media = std::make_unique<Media>();
    }

    static void TearDownTestSuite() { media.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(media->error.isEmpty()) << media->error.toStdString();
        ASSERT_TRUE(folder.isValid());
    }

    // The temporary file of an asset fetched from a URL ending in song.mp3.
    QString songPath() const { return folder.filePath(QStringLiteral("song.mp3")); }

    // `asset` as downloaded into this test's folder, with `source` (when not
    // null) as its temporary file.
    MediaAsset downloaded(MediaAsset asset, const QString& source)
    {
        asset.downloadUrl = QStringLiteral("https://cdn.example/files/7/song.mp3?ticket=1");
        asset.temporaryDirectory = folder.path();
        QFile::remove(songPath());
        if (!source.isNull()) {
            EXPECT_TRUE(QFile::copy(source, songPath()));
        }
        QFile::setPermissions(songPath(), QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_EQ(asset.tempFilePath(), songPath());
        return asset;
    }

    static inline std::unique_ptr<Media> media;
    QTemporaryDir folder;
};

TEST_F(TARNTagLibHelperTest, WritesTheAssetsFieldsAsOneUtf8FrameEachInPlaceOfTheOldOnes)
{
    const struct {
        const char* id;
        QString MediaAsset::*field;
    } frames[] = {
        {"TCOM", &MediaAsset::composer}, {"TSRC", &MediaAsset::isrc},           {"TLEN", &MediaAsset::assetLength},
        {"TOPE", &MediaAsset::artist},   {"TCOP", &MediaAsset::copyrightOwner},
    };
    // A file without an ID3v2 tag gets one.
    for (const QString& source : {media->tagged(), media->bare()}) {
        SCOPED_TRACE(QFileInfo(source).fileName().toStdString());
        const MediaAsset asset = downloaded(fullAsset(), source);
        TARNTagLibError error;
        ASSERT_TRUE(TARNTagLibHelper::writeMetadata(asset, &error)) << error.localizedFailureReason.toStdString();

        const TagContents written(songPath());
        EXPECT_EQ(written.id3v2Version, 4);
        for (const auto& frame : frames)
            EXPECT_EQ(written.texts.value(QLatin1String(frame.id)), QStringList{asset.*frame.field}) << frame.id;
        for (const char* id : {"TCOM", "TSRC", "TLEN", "TOPE", "TCOP", "TPE1", "TIT2", "TALB", "TRCK", "TDRC"})
            EXPECT_EQ(written.encodings.value(QLatin1String(id)), QList{TagLib::String::UTF8}) << id;
    }

    const MediaAsset asset = downloaded(emptyAsset(), media->tagged());
    ASSERT_TRUE(TARNTagLibHelper::writeMetadata(asset));
    const TagContents written(songPath());
    for (const auto& frame : frames)
        EXPECT_FALSE(written.texts.contains(QLatin1String(frame.id))) << frame.id;
}

TEST_F(TARNTagLibHelperTest, SetsArtistTitleAndAlbumAndKeepsTrackAndYearUnlessTheAssetNumbersThem)
{
    const auto without = [](void (*change)(MediaAsset&)) {
        MediaAsset asset = fullAsset();
        change(asset);
        return asset;
    };
    const struct {
        const char* name;
        MediaAsset asset;
        QString artist;
        QString title;
        QString album;
        unsigned track;
        unsigned year;
    } cases[] = {
        {"every field", fullAsset(), fullAsset().artist, fullAsset().title, fullAsset().albumTitle, 7, 2009},
        {"no track number or date", without([](MediaAsset& a) { a.trackNumber = a.copyrightDate = QString(); }),
         fullAsset().artist, fullAsset().title, fullAsset().albumTitle, 3, 1999},
        {"no artist", without([](MediaAsset& a) { a.artist = QString(); }), QString(), fullAsset().title,
         fullAsset().albumTitle, 7, 2009},
        {"a full date and a track of a count", without([](MediaAsset& a) {
             a.copyrightDate = QStringLiteral("2009-05-01T00:00:00");
             a.trackNumber = QStringLiteral("7/12");
         }),
         fullAsset().artist, fullAsset().title, fullAsset().albumTitle, 7, 2009},
        {"a date without a number", without([](MediaAsset& a) { a.copyrightDate = QStringLiteral("unknown"); }),
         fullAsset().artist, fullAsset().title, fullAsset().albumTitle, 7, 1999},
        {"nothing at all", emptyAsset(), QString(), QString(), QString(), 3, 1999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(TARNTagLibHelper::writeMetadata(downloaded(c.asset, media->tagged())));
        const TagContents written(songPath());
        EXPECT_EQ(written.artist, c.artist);
        EXPECT_EQ(written.title, c.title);
        EXPECT_EQ(written.album, c.album);
        EXPECT_EQ(written.track, c.track);
        EXPECT_EQ(written.year, c.year);
        // The original artist goes with the artist.
        EXPECT_EQ(written.texts.value(QStringLiteral("TOPE")),
                  c.artist.isEmpty() ? QStringList() : QStringList{c.artist});
    }
}

TEST_F(TARNTagLibHelperTest, EmbedsOnlyAJpegOrPngOfAtMostFourMebibytesAsTheOnlyPicture)
{
    const QByteArray jpeg = media->jpeg();
    const QByteArray png = media->png();
    const QByteArray limit = jpeg + QByteArray(TARNTagLibHelper::maximumPictureSize - jpeg.size(), '\0');
    const struct {
        const char* name;
        QString reference;
        QByteArray picture;
        QString mimeType; // null: no picture
    } cases[] = {
        {"a JPEG", fullAsset().primaryGraphicPath, jpeg, QStringLiteral("image/jpeg")},
        {"a PNG", fullAsset().primaryGraphicPath, png, QStringLiteral("image/png")},
        {"a JPEG of exactly 4 MiB", fullAsset().primaryGraphicPath, limit, QStringLiteral("image/jpeg")},
        {"a JPEG one byte over 4 MiB", fullAsset().primaryGraphicPath, limit + 'x', QString()},
        {"bytes of another kind", fullAsset().primaryGraphicPath, QByteArray("GIF89a") + png, QString()},
        {"no bytes", fullAsset().primaryGraphicPath, QByteArray(), QString()},
        {"bytes without a reference", QString(), jpeg, QString()},
    };
    ASSERT_EQ(TagContents(media->tagged()).pictures.size(), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediaAsset asset = fullAsset();
        asset.primaryGraphicPath = c.reference;
        ASSERT_TRUE(TARNTagLibHelper::writeMetadata(downloaded(asset, media->tagged()), nullptr, c.picture));
        const TagContents written(songPath());
        if (c.mimeType.isNull()) {
            EXPECT_TRUE(written.pictures.isEmpty());
            continue;
        }
        ASSERT_EQ(written.pictures.size(), 1);
        EXPECT_EQ(written.pictures[0].mimeType, c.mimeType);
        EXPECT_EQ(written.pictures[0].type, TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        EXPECT_TRUE(written.pictures[0].data == c.picture);
    }
}

TEST_F(TARNTagLibHelperTest, FailsAsNotAnMpegFileAndLeavesTheFileAsItWas)
{
    QFile text(folder.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("These are liner notes, not audio.\n").repeated(100));
    text.close();
    const QString pngPath = folder.filePath(QStringLiteral("cover.png"));
    QFile picture(pngPath);
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(media->png());
    picture.close();
    QFile empty(folder.filePath(QStringLiteral("empty")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();

    const struct {
        const char* name;
        QString source; // null: no file
    } cases[] = {
        {"a zero-byte file", empty.fileName()},
        {"a missing file", QString()},
        {"text", text.fileName()},
        {"a PNG", pngPath},
    };
    const QDateTime past = QDateTime::fromSecsSinceEpoch(1000000000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaAsset asset = downloaded(fullAsset(), c.source);
        QByteArray before;
        if (!c.source.isNull()) {
            QFile file(songPath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
            before = file.readAll();
        }

        EXPECT_FALSE(TARNTagLibHelper::writeMetadata(asset));
        TARNTagLibError error;
        EXPECT_FALSE(TARNTagLibHelper::writeMetadata(asset, &error, media->jpeg()));
        EXPECT_EQ(error.domain, QStringLiteral("TARNTagLibHelperErrorDoman"));
        EXPECT_EQ(error.code, 0);
        EXPECT_EQ(error.localizedDescription, QStringLiteral("The asset “Ærø – 東京” is not a valid MPEG file."));
        EXPECT_EQ(error.localizedFailureReason, QStringLiteral("Not an MPEG file"));
        EXPECT_EQ(error.localizedRecoverySuggestion,
                  QStringLiteral("The file may be empty, or its extension may not match its type."));

        const QFileInfo after(songPath());
        EXPECT_EQ(after.exists(), !c.source.isNull());
        if (c.source.isNull())
            continue;
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(after.lastModified(), past);
        EXPECT_TRUE(readAll(songPath()) == before);
    }
}

TEST_F(TARNTagLibHelperTest, ReportsTagsThatCannotBeSaved)
{
    const MediaAsset asset = downloaded(fullAsset(), media->tagged());
    const QByteArray before = readAll(songPath());
    const UnwritableFile unwritable(songPath());
    if (!unwritable.isUnwritable())
        GTEST_SKIP() << "this process can write a read-only file and cannot make it immutable";

    TARNTagLibError error;
    EXPECT_FALSE(TARNTagLibHelper::writeMetadata(asset, &error));
    EXPECT_EQ(error.domain, QStringLiteral("TARNTagLibHelperErrorDoman"));
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.localizedDescription, QStringLiteral("The asset “Ærø – 東京” is not a valid MPEG file."));
    EXPECT_EQ(error.localizedFailureReason, QStringLiteral("Unable to write metadata"));
    EXPECT_EQ(error.localizedRecoverySuggestion, QStringLiteral("The file's extension may not match its type."));
    EXPECT_TRUE(readAll(songPath()) == before);
}

} // namespace
