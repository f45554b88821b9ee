#include "AssetMetadataIntake.h"

#include "Asset.h"
#include "AssetDocuments.h"
#include "AssetDurations.h"
#include "AssetValueMaps.h"
#include "FileUtilities.h"
#include "Localization.h"
#include "MediaInfoController.h"
#include "ResumeFile.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A number the attribute cannot hold is no value rather than a wrapped one.
template <typename T> std::optional<T> fitting(qint64 value)
{
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(value);
}

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// The values of data.plist and of the CD information read as the attributes
// need them. The CD information comes from JSON, so a number may arrive as a
// whole or real number or as its text; anything else reads as nothing.
QString textValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (isNumber(value) && value.typeId() != QMetaType::Bool)
        return value.toString();
    return {};
}

std::optional<qint64> integerValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return AssetValueMaps::integerNumberFromText(value.toString());
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double number = std::trunc(value.toDouble());
        // The bounds as doubles: 2^63 itself is just beyond qint64.
        if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong number = value.toULongLong();
        return number <= quint64(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(qint64(number))
                                                                     : std::nullopt;
    }
    if (isNumber(value))
        return value.toLongLong();
    return std::nullopt;
}

std::optional<qint16> codeValue(const QVariant& value)
{
    const std::optional<qint64> number = integerValue(value);
    return number ? fitting<qint16>(*number) : std::nullopt;
}

std::optional<bool> flagValue(const QVariant& value)
{
    const std::optional<qint64> number = isNumber(value) ? integerValue(value) : std::nullopt;
    return number ? std::optional<bool>(*number != 0) : std::nullopt;
}

QString nameWithoutExtension(const QString& fileName)
{
    const QString extension = FileUtilities::pathExtension(fileName);
    return extension.isEmpty() ? fileName : fileName.chopped(extension.size() + 1);
}

// The clip length of an advertising spot: the longest standard length its
// sound fills; nothing below 5 seconds.
QString advertisingClipLength(qint64 seconds)
{
    static const std::pair<qint64, const char*> lengths[]
        = {{120, "120"}, {90, "90"}, {60, "60"}, {45, "45"}, {30, "30"}, {15, "15"}, {10, "10"}, {5, "5"}};
    for (const auto& [least, length] : lengths) {
        if (seconds >= least)
            return QLatin1String(length);
    }
    return {};
}

// One key of the stored metadata and how it goes back into the attribute it
// was taken from: through the same view, so that a missing key (an invalid
// QVariant) clears the attribute or sets the view's false or 0.
using Restore = std::function<void(Asset&, const QVariant&)>;
struct StoredKey {
    const char* key;
    Restore restore;
};

Restore text(void (Asset::*set)(const QString&))
{
    return [set](Asset& asset, const QVariant& value) { (asset.*set)(textValue(value)); };
}

Restore textView(void (*set)(Asset&, const QString&))
{
    return [set](Asset& asset, const QVariant& value) { set(asset, textValue(value)); };
}

Restore code(void (Asset::*set)(std::optional<qint16>))
{
    return [set](Asset& asset, const QVariant& value) { (asset.*set)(codeValue(value)); };
}

Restore numberView(void (*set)(Asset&, std::optional<qint64>))
{
    return [set](Asset& asset, const QVariant& value) { set(asset, integerValue(value)); };
}

// The keys of each class in the order generatePListMetadata writes them.
std::vector<StoredKey> storedKeys(PListMetadataClass metadataClass)
{
    const std::vector<StoredKey> advertising = {
        {"adid", text(&Asset::setIsci)},
        {"brand", text(&Asset::setArtist)},
        {"spot_title", text(&Asset::setAssetName)},
        {"orderNum", numberView(&setOrderNumberNumber)},
        {"prodHouse", text(&Asset::setProductionHouse)},
    };
    const std::vector<StoredKey> canconLevels = {
        {"canconMString", textView(&setCanconMStringValue)},
        {"canconAString", textView(&setCanconAStringValue)},
        {"canconPString", textView(&setCanconPStringValue)},
        {"canconLString", textView(&setCanconLStringValue)},
    };
    std::vector<StoredKey> keys;
    const auto append
        = [&keys](const std::vector<StoredKey>& more) { keys.insert(keys.end(), more.begin(), more.end()); };
    switch (metadataClass) {
    case PListMetadataClass::AdvertisingAudio:
        append(advertising);
        append({{"length", text(&Asset::setAssetLength)}});
        break;
    case PListMetadataClass::AdvertisingVideo:
        append(advertising);
        append({
            {"audioConfig", text(&Asset::setAudioConfig)},
            {"closedCaption", textView(&setClosedCaptionValueString)},
            {"language", text(&Asset::setLanguage)},
            {"videoFrameRate", text(&Asset::setVideoFrameRate)},
            {"telecasterNum", text(&Asset::setTelecasterNumber)},
            {"producer", text(&Asset::setProducer)},
            {"distributor", text(&Asset::setDistributor)},
            {"director", text(&Asset::setDirector)},
            {"som", text(&Asset::setStartOfMessage)},
            {"lom", text(&Asset::setDuration)},
            {"eom", text(&Asset::setEndOfMessage)},
            {"clip_duration", textView(&setClipLength)},
        });
        break;
    case PListMetadataClass::MusicAudio:
        append({
            {"title", text(&Asset::setAssetName)},
            {"artist", text(&Asset::setArtist)},
            {"album", text(&Asset::setAlbum)},
            {"upc", text(&Asset::setUpc)},
            {"length", text(&Asset::setAssetLength)},
            {"genre", code(&Asset::setGenre)},
            {"composer", text(&Asset::setComposer)},
            {"isrcCode", text(&Asset::setIsrcCode)},
            {"trackNum", code(&Asset::setTrackNumber)},
            {"diskNum", code(&Asset::setDiskNumber)},
            {"songWriter", text(&Asset::setSongWriter)},
            {"publisher", text(&Asset::setPublisher)},
            {"producer", text(&Asset::setProducer)},
            {"contribArtist", text(&Asset::setContributingArtist)},
            {"website", text(&Asset::setWebsite)},
            {"videoLink", text(&Asset::setVideoLink)},
            {"publicity", text(&Asset::setPublicity)},
            {"copyrightOwner", text(&Asset::setCopyrightOwner)},
            {"lyricsRating", code(&Asset::setLyricsRating)},
            {"copyrightDateNumber", numberView(&setCopyrightDateNumber)},
            {"bpmNumber", numberView(&setBpmNumber)},
            {"introNumber", numberView(&setIntroNumber)},
            {"outro", text(&Asset::setOutro)},
            {"gridNumber", text(&Asset::setGridNumber)},
        });
        append(canconLevels);
        break;
    case PListMetadataClass::MusicVideo:
        append({
            {"title", text(&Asset::setAssetName)},
            {"artist", text(&Asset::setArtist)},
            {"isrcCode", text(&Asset::setIsrcCode)},
            {"upc", text(&Asset::setUpc)},
            {"version", numberView(&setVersionNumber)},
            {"artistType", code(&Asset::setArtistType)},
            {"contribArtist", text(&Asset::setContributingArtist)},
            {"album", text(&Asset::setAlbum)},
            {"albumReleaseYearNum", numberView(&setAlbumReleaseYearNumber)},
            {"copyrightDateNumber", numberView(&setCopyrightDateNumber)},
            {"copyrightOwner", text(&Asset::setCopyrightOwner)},
            {"releaseYearNum", numberView(&setReleaseYearNumber)},
            {"genre", code(&Asset::setGenre)},
            {"language", text(&Asset::setLanguage)},
            {"songWriter", text(&Asset::setSongWriter)},
            {"composer", text(&Asset::setComposer)},
            {"prodCompany", text(&Asset::setProductionCompany)},
            {"producer", text(&Asset::setProducer)},
            {"director", text(&Asset::setDirector)},
            {"cinematographer", text(&Asset::setCinematographer)},
            {"choreographer", text(&Asset::setChoreographer)},
            {"specialFX", text(&Asset::setSpecialFX)},
            {"prodHouse", text(&Asset::setProductionHouse)},
            {"distributor", text(&Asset::setDistributor)},
            {"publisher", text(&Asset::setPublisher)},
            {"rightsSociety", code(&Asset::setRightsSociety)},
            {"artistNationality", text(&Asset::setArtistNationality)},
            {"length", text(&Asset::setAssetLength)},
            {"aspectRatio", text(&Asset::setVideoAspectRatio)},
            {"frameRate", text(&Asset::setVideoFrameRate)},
            {"closedCaption", textView(&setClosedCaptionValueString)},
            {"audioConfig", text(&Asset::setAudioConfig)},
        });
        append(canconLevels);
        append({
            {"canconFunding", code(&Asset::setCanconFunding)},
            {"canconFacilities", code(&Asset::setCanconFacilities)},
            {"canconDirection", code(&Asset::setCanconDirection)},
            {"gridNum", text(&Asset::setGridNumber)},
        });
        break;
    case PListMetadataClass::MusicImage:
        append({
            {"title", text(&Asset::setAssetName)},
            {"artist", text(&Asset::setArtist)},
            {"album", text(&Asset::setAlbum)},
            {"caption", text(&Asset::setCaption)},
        });
        break;
    case PListMetadataClass::TitleOnly:
        append({{"title", text(&Asset::setAssetName)}});
        break;
    case PListMetadataClass::None:
        break;
    }
    return keys;
}

// What the user had entered before an upload broke off wins over everything
// the probe and the disc gave; a key of the asset's class that was not stored
// (the attribute was unset then) clears the attribute.
void restoreFromResumeFile(Asset& asset, const ResumeFile& resumeFile)
{
    const std::optional<QVariantMap> root = resumeFile.read();
    if (!root)
        return;
    const QVariant entry = root->value(asset.fileName());
    if (entry.typeId() != QMetaType::QVariantMap)
        return;
    const QVariant stored = entry.toMap().value(ResumeFile::assetMetadataKey);
    if (stored.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap metadata = stored.toMap();

    const PListMetadataClass metadataClass = plistMetadataClass(asset);
    if (metadataClass == PListMetadataClass::None)
        return;
    for (const StoredKey& key : storedKeys(metadataClass))
        key.restore(asset, metadata.value(QLatin1String(key.key)));
    asset.setIsShared(flagValue(metadata.value(QStringLiteral("isShared"))));
}

// The disc's entry for the track, or nothing.
std::optional<QVariantMap> trackInformation(const QVariantMap& cdInformation, qint16 trackNumber)
{
    for (const QVariant& entry : cdInformation.value(QStringLiteral("dtracks")).toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap track = entry.toMap();
        if (integerValue(track.value(QStringLiteral("tnumber"))) == qint64(trackNumber))
            return track;
    }
    return std::nullopt;
}

} // namespace

void calculateAssetName(Asset& asset, const QString& candidate)
{
    QString name = candidate.isEmpty() ? nameWithoutExtension(asset.fileName()) : candidate;
    if (asset.isFromCD() && asset.isAiff()) {
        // The disc's track files are named "<track> <title>".
        const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
        const std::optional<qint16> trackNumber = words.size() >= 2
            ? fitting<qint16>(AssetValueMaps::integerNumberFromText(words.first()).value_or(0))
            : std::nullopt;
        if (trackNumber && *trackNumber > 0) {
            asset.setTrackNumber(trackNumber);
            if (name.contains(tarnLocalizedString(QStringLiteral("Audio Track"))))
                name = tarnLocalizedString(QStringLiteral("Track")) + u' '
                    + QStringLiteral("%1").arg(*trackNumber, 2, 10, QLatin1Char('0'));
            else
                name = words.mid(1).join(u' ');
        }
    }
    asset.setAssetName(name);
}

void loadMediaMetadata(Asset& asset, const MediaInfoController& probe, const QVariantMap& cdInformation,
                       const ResumeFile& resumeFile, const QVariantMap& credentials)
{
    const QString videoType = probe.videoType();
    asset.setVideoTypeCode(fitting<qint16>(AssetValueMaps::integerNumberFromText(videoType).value_or(0)));
    asset.setFormat(probe.mediaType());

    if (asset.isAdvertising() && asset.isVideo()) {
        const QString length = advertisingClipLength(probe.audioDurationInSeconds());
        if (!length.isNull())
            asset.setAssetLength(length);
    } else {
        const qint64 millis = std::max<qint64>(probe.audioDurationInMilliseconds(), 0);
        asset.setAssetLength(AssetDurations::formattedStringFromMillis(quint64(millis), true));
    }

    asset.setVideoBitRate(probe.videoBitRate());
    asset.setAudioBitDepth(fitting<qint16>(probe.audioBitDepth()));
    asset.setAudioSampleRate(fitting<qint32>(probe.audioSampleRate()));
    asset.setAudioChannels(fitting<qint16>(probe.audioChannels()));
    asset.setVideoHeight(probe.videoHeight());
    asset.setVideoWidth(probe.videoWidth());
    asset.setVideoFrameRate(probe.videoFrameRate());
    asset.setVideoAspectRatio(probe.aspectRatioAsString());
    asset.setVideoCodecList(probe.videoCodecList());
    asset.setBitRateMode(probe.bitRateMode());
    asset.setScanType(probe.scanType());
    asset.setScanOrder(probe.scanOrder());
    asset.setDelayOriginalSettings(probe.delayOriginalSettings());
    asset.setAudioFormat(probe.audioFormat());
    asset.setAudioConfig(QStringLiteral("Stereo"));

    // Standard-definition video goes up as upload type 1, high definition as 0.
    if (videoType == QLatin1String("0") || videoType == QLatin1String("2"))
        asset.setUploadType(1);
    else if (videoType == QLatin1String("1") || videoType == QLatin1String("3"))
        asset.setUploadType(0);

    calculateAssetName(asset, probe.mediaTitle());

    const QString unknown = tarnLocalizedString(QStringLiteral("Unknown"));
    std::optional<qint64> discNumber;
    QString album;
    QString genreName;
    QString artist;
    QString composer;
    bool artistFromCD = false;
    if (asset.isFromCD() && !cdInformation.isEmpty()) {
        discNumber = integerValue(cdInformation.value(QStringLiteral("discno")));
        album = textValue(cdInformation.value(QStringLiteral("dname")));
        genreName = textValue(cdInformation.value(QStringLiteral("dgenre")));
        artist = textValue(cdInformation.value(QStringLiteral("dartist")));
        const std::optional<qint16> trackNumber = asset.trackNumber();
        const std::optional<QVariantMap> track
            = trackNumber ? trackInformation(cdInformation, *trackNumber) : std::nullopt;
        if (track) {
            const QString trackName = textValue(track->value(QStringLiteral("tname")));
            if (!trackName.isNull())
                asset.setAssetName(trackName);
            album = textValue(track->value(QStringLiteral("talbum")));
            genreName = textValue(track->value(QStringLiteral("tgenre")));
            artist = textValue(track->value(QStringLiteral("tartist")));
            composer = textValue(track->value(QStringLiteral("tcomposer")));
        }
        if (!artist.isNull()) {
            artistFromCD = true;
            if (artist.isEmpty())
                artist = unknown;
        }
    }
    if (!artistFromCD) {
        artist = probe.mediaArtist();
        if (artist.isEmpty())
            artist = unknown;
    }
    if (album.isNull())
        album = probe.mediaAlbum();
    if (genreName.isNull())
        genreName = probe.mediaGenre();

    asset.setArtist(artist);
    asset.setComposer(composer);
    asset.setAlbum(album);
    asset.setGenre(AssetValueMaps::genreIndexFromXMLValue(genreName, credentials));
    if (discNumber && *discNumber > 0) {
        if (const std::optional<qint16> disc = fitting<qint16>(*discNumber))
            asset.setDiskNumber(disc);
    }
    asset.setDurationInSeconds(probe.audioDurationInSeconds());

    restoreFromResumeFile(asset, resumeFile);
}
