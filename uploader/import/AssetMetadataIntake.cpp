#include "import/AssetMetadataIntake.h"

#include "app/ResumeFile.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetDocuments.h"
#include "catalogue/AssetDurations.h"
#include "catalogue/AssetValueMaps.h"
#include "core/FileUtilities.h"
#include "core/Localization.h"
#include "probe/MediaInfoController.h"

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
    // Both bounds are tested before the cast: as a qint16, 32767 passes while 40000 gives nullopt.
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(value);
}

QString nameWithoutExtension(const QString& fileName)
{
    const QString extension = FileUtilities::pathExtension(fileName);
    // The extra 1 takes the dot: "song.aiff" has a 4-character extension, so 5 characters go and
    // "song" remains.
    return extension.isEmpty() ? fileName : fileName.chopped(extension.size() + 1);
}

// The clip length of an advertising spot: the longest standard length its
// sound fills; nothing below 5 seconds.
QString advertisingClipLength(qint64 seconds)
{
    // The order must stay descending because the first match wins: 37 seconds fails 120 down to 45
    // and gives "30".
    static const std::pair<qint64, const char*> lengths[]
        = {{120, "120"}, {90, "90"}, {60, "60"}, {45, "45"}, {30, "30"}, {15, "15"}, {10, "10"}, {5, "5"}};
    for (const auto& [least, length] : lengths) {
        if (seconds >= least)
            return QLatin1String(length);
    }
    // The null text for 4 seconds or less is what the caller tests with isNull().
    return {};
}

// What the user had entered before an upload broke off wins over everything
// the probe and the disc gave; a key of the asset's class that was not stored
// (the attribute was unset then) clears the attribute.
void restoreFromResumeFile(Asset& asset, const ResumeFile& resumeFile)
{
    // A missing file, entry or metadata map returns early and leaves the asset as the probe and
    // disc filled it; clearing happens only once a stored map has been found.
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
    // The loop runs over the class's keys, not the stored ones, so a stored key foreign to the
    // class is ignored and an absent one reaches restore() as an invalid QVariant.
    for (const PListMetadataKey& key : plistMetadataKeys(metadataClass))
        key.restore(asset, metadata.value(key.key));
}

// The disc's entry for the track, or nothing.
std::optional<QVariantMap> trackInformation(const QVariantMap& cdInformation, qint16 trackNumber)
{
    for (const QVariant& entry : cdInformation.value(QStringLiteral("dtracks")).toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap track = entry.toMap();
        // An entry without a readable number yields an empty optional, which equals no track
        // number, so it is passed over. The first match wins.
        if (integerFromStoredValue(track.value(QStringLiteral("tnumber"))) == qint64(trackNumber))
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
        // At least two words are required, so a title that is just "7" keeps its text. A first
        // word that is no number becomes 0 and fails the test below, as does one too large for
        // qint16.
        const std::optional<qint16> trackNumber = words.size() >= 2
            ? fitting<qint16>(AssetValueMaps::integerNumberFromText(words.first()).value_or(0))
            : std::nullopt;
        if (trackNumber && *trackNumber > 0) {
            asset.setTrackNumber(trackNumber);
            // "3 Audio Track" becomes "Track 03" and "12 Audio Track" becomes "Track 12". In the
            // other branch the words are joined again with single spaces, so runs of spaces in a
            // title collapse.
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
    // The text is kept beside the numeric code because the upload type is chosen by comparing the
    // text: one that holds no number is stored as code 0 but leaves the upload type untouched.
    const QString videoType = probe.videoType();
    asset.setVideoTypeCode(fitting<qint16>(AssetValueMaps::integerNumberFromText(videoType).value_or(0)));
    asset.setFormat(probe.mediaType());

    if (asset.isAdvertising() && asset.isVideo()) {
        const QString length = advertisingClipLength(probe.audioDurationInSeconds());
        // A spot under 5 seconds keeps whatever length the asset already had.
        if (!length.isNull())
            asset.setAssetLength(length);
    } else {
        // A negative duration has to be raised to 0 before the unsigned cast, where -1 would turn
        // into an enormous length.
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

    // This must come before the disc lookup, which reads asset.trackNumber().
    calculateAssetName(asset, probe.mediaTitle());

    const QString unknown = tarnLocalizedString(QStringLiteral("Unknown"));
    std::optional<qint64> discNumber;
    QString album;
    QString genreName;
    QString artist;
    QString composer;
    bool artistFromCD = false;
    // From here a null text means that the disc gave no answer and the probe is asked instead. An
    // empty but non-null album or genre counts as an answer and stands.
    if (asset.isFromCD() && !cdInformation.isEmpty()) {
        discNumber = integerFromStoredValue(cdInformation.value(QStringLiteral("discno")));
        album = textFromStoredValue(cdInformation.value(QStringLiteral("dname")));
        genreName = textFromStoredValue(cdInformation.value(QStringLiteral("dgenre")));
        artist = textFromStoredValue(cdInformation.value(QStringLiteral("dartist")));
        const std::optional<qint16> trackNumber = asset.trackNumber();
        const std::optional<QVariantMap> track
            = trackNumber ? trackInformation(cdInformation, *trackNumber) : std::nullopt;
        if (track) {
            const QString trackName = textFromStoredValue(track->value(QStringLiteral("tname")));
            if (!trackName.isNull())
                asset.setAssetName(trackName);
            // A matched track replaces the disc-wide values outright, even with null: a null album
            // here falls back to the probe's album, not to "dname".
            album = textFromStoredValue(track->value(QStringLiteral("talbum")));
            genreName = textFromStoredValue(track->value(QStringLiteral("tgenre")));
            artist = textFromStoredValue(track->value(QStringLiteral("tartist")));
            composer = textFromStoredValue(track->value(QStringLiteral("tcomposer")));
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
    // Only a matched track supplies a composer; otherwise a null text is set.
    asset.setComposer(composer);
    asset.setAlbum(album);
    asset.setGenre(AssetValueMaps::genreIndexFromXMLValue(genreName, credentials));
    // A disc number that is absent, zero, negative or beyond qint16 leaves the attribute as it
    // was, instead of unsetting it.
    if (discNumber && *discNumber > 0) {
        if (const std::optional<qint16> disc = fitting<qint16>(*discNumber))
            asset.setDiskNumber(disc);
    }
    asset.setDurationInSeconds(probe.audioDurationInSeconds());

    // A setter placed after this call would overwrite what the user had typed.
    restoreFromResumeFile(asset, resumeFile);
}
