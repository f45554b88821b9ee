#include "completion/TARNTagLibHelper.h"

#include "core/Localization.h"
#include "core/Logging.h"
#include "download/MediaAsset.h"

#include <QFile>
#include <QFileInfo>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <limits>

namespace {

// The empty value is TagLib's null string: the generic setters then remove
// the item rather than write an empty frame.
TagLib::String tagString(const QString& text)
{
    if (text.isEmpty())
        return TagLib::String();
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// The number a service text starts with: leading blanks, an optional sign,
// the digits up to the first other character ("2009-05-01" gives 2009,
// "3/12" gives 3); 0 when there are none. Clamped to the range of int.
int leadingInteger(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype at = 0;
    const bool negative = at < trimmed.size() && trimmed[at] == QLatin1Char('-');
    if (at < trimmed.size() && (trimmed[at] == QLatin1Char('-') || trimmed[at] == QLatin1Char('+')))
        ++at;
    qint64 value = 0;
    for (; at < trimmed.size() && trimmed[at] >= QLatin1Char('0') && trimmed[at] <= QLatin1Char('9'); ++at)
        value = qMin<qint64>(value * 10 + (trimmed[at].unicode() - '0'), std::numeric_limits<int>::max());
    return int(negative ? -value : value);
}

// "image/jpeg" or "image/png" by the picture's signature, else null.
QString pictureMimeType(const QByteArray& picture)
{
    if (picture.startsWith(QByteArrayLiteral("\xFF\xD8\xFF")))
        return QStringLiteral("image/jpeg");
    if (picture.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1A\n")))
        return QStringLiteral("image/png");
    return QString();
}

// The generic setters pick TagLib's default encoding (Latin-1 when the text
// allows it); the frames they leave are switched to UTF-8 like ours.
void storeAsUtf8(TagLib::ID3v2::Tag& tag, const char* frameId)
{
    for (TagLib::ID3v2::Frame* frame : tag.frameList(frameId))
        if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame))
            text->setTextEncoding(TagLib::String::UTF8);
}

void replaceTextFrames(TagLib::ID3v2::Tag& tag, const char* frameId, const QString& value)
{
    tag.removeFrames(frameId);
    if (value.isEmpty())
        return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(frameId), TagLib::String::UTF8);
    frame->setText(tagString(value));
    tag.addFrame(frame);
}

void replacePicture(TagLib::ID3v2::Tag& tag, const MediaAsset& asset, const QByteArray& picture)
{
    tag.removeFrames("APIC");
    if (asset.primaryGraphicPath.isEmpty())
        return;
    if (!TARNTagLibHelper::isEmbeddablePicture(picture)) {
        if (!picture.isEmpty())
            tarnLog("The primary graphic (%lld bytes) is no JPEG or PNG of at most 4 MiB; no picture written",
                    qint64(picture.size()));
        return;
    }
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setMimeType(tagString(pictureMimeType(picture)));
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(TagLib::ByteVector(picture.constData(), uint(picture.size())));
    tag.addFrame(frame);
}

void fail(TARNTagLibError* error, const MediaAsset& asset, const char* reasonKey, const char* suggestionKey)
{
    if (!error)
        return;
    TARNTagLibError made;
    made.localizedDescription = filledFormat(
        tarnLocalizedString(QStringLiteral("The asset \"%@\" is not a valid MPEG file.")), {asset.title});
    made.localizedFailureReason = tarnLocalizedString(QLatin1String(reasonKey));
    made.localizedRecoverySuggestion = tarnLocalizedString(QLatin1String(suggestionKey));
    *error = made;
}

} // namespace

bool TARNTagLibHelper::isEmbeddablePicture(const QByteArray& picture)
{
    return picture.size() <= maximumPictureSize && !pictureMimeType(picture).isNull();
}

bool TARNTagLibHelper::writeMetadata(const MediaAsset& asset, TARNTagLibError* error, const QByteArray& picture)
{
    tarnLogLine(QStringLiteral("Writing ID3 Tags"));
    const QString path = asset.tempFilePath();
    const QByteArray fileName = QFile::encodeName(path);
    TagLib::MPEG::File file(fileName.constData(), true, TagLib::AudioProperties::Average);

    // A file without a single MPEG frame is no MP3, whatever its name says;
    // TagLib would still put a tag in front of it and spoil it.
    const qint64 size = path.isEmpty() ? 0 : QFileInfo(path).size();
    if (size == 0 || !file.isOpen() || !file.isValid() || file.firstFrameOffset() < 0) {
        fail(error, asset, "Not an MPEG file",
             "File may be empty or the file's extension may not match the file's type.");
        return false;
    }

    // A file that has no ID3v2 tag yet gets one, so that every value lands in
    // it as UTF-8; should it stay empty, saving leaves it out.
    TagLib::ID3v2::Tag* id3v2 = file.ID3v2Tag(false);
    if (!id3v2)
        id3v2 = file.ID3v2Tag(true);

    TagLib::Tag* tag = file.tag();
    tag->setArtist(tagString(asset.artist));
    tag->setTitle(tagString(asset.title));
    tag->setAlbum(tagString(asset.albumTitle));
    for (const char* frameId : {"TPE1", "TIT2", "TALB"})
        storeAsUtf8(*id3v2, frameId);
    // Track and year are kept unless the asset has a usable number: a text
    // the service sent without one must not wipe what the file carries.
    if (const int track = leadingInteger(asset.trackNumber); track > 0) {
        tag->setTrack(uint(track));
        storeAsUtf8(*id3v2, "TRCK");
    }
    if (const int year = leadingInteger(asset.copyrightDate); year > 0) {
        tag->setYear(uint(year));
        storeAsUtf8(*id3v2, "TDRC");
    }

    replaceTextFrames(*id3v2, "TCOM", asset.composer);
    replaceTextFrames(*id3v2, "TSRC", asset.isrc);
    replaceTextFrames(*id3v2, "TLEN", asset.assetLength);
    replaceTextFrames(*id3v2, "TOPE", asset.artist);
    replaceTextFrames(*id3v2, "TCOP", asset.copyrightOwner);
    replacePicture(*id3v2, asset, picture);

    tarnLogLine(QStringLiteral("Saving ID3 tags..."));
    if (!file.save()) {
        fail(error, asset, "Unable to write metadata", "The file's extension may not match the file's type.");
        return false;
    }
    return true;
}
