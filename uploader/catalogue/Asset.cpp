#include "catalogue/Asset.h"

#include "catalogue/AssetDocuments.h"
#include "catalogue/AssetEnvironment.h"
#include "catalogue/Chunk.h"
#include "catalogue/ContextAssetPathLookup.h"
#include "catalogue/ManagedObjectContext.h"
#include "core/ProductType.h"
#include "core/FileUtilities.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/StringAdditions.h"

#include <QDir>
#include <QRegularExpression>

#include <limits>

const QString Asset::entity = QStringLiteral("Asset");

namespace {

const QString audioType = QStringLiteral("Audio");
const QString videoType = QStringLiteral("Video");
const QString imageType = QStringLiteral("Image");
const QString documentType = QStringLiteral("Document");

// The name without its extension; a leading full stop starts a name, not an
// extension, so ".wav" stays as it is.
QString deletingPathExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

QString joinedPath(const QString& directory, const QString& name)
{
    if (directory.isEmpty())
        return QString();
    return QDir(directory).filePath(name);
}

bool isNonEmpty(const QString& text)
{
    return !trim(text).isEmpty();
}

QString orNullText(const QString& text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}

} // namespace

Asset* Asset::insertInManagedObjectContext(ManagedObjectContext& context, const QString& path,
                                           const QString& productType, const AssetEnvironment& environment)
{
    auto* asset = dynamic_cast<Asset*>(context.insertNewObject(entity));
    if (!asset)
        return nullptr;

    asset->setProductType(productType);
    asset->setFilePath(path);
    const QString token = FileUtilities::uniqueString();
    asset->setAssetToken(token);
    const QString fileName = FileUtilities::lastPathComponent(path);
    asset->setFileName(fileName);
    const QString extension = FileUtilities::pathExtension(fileName);
    const QString finalFileName = extension.isEmpty() ? token : token + QLatin1Char('.') + extension;
    asset->setFinalFileName(finalFileName);

    const bool fromCD = FileUtilities::volumeForPathIsCD(path);
    asset->setOrigin(fromCD ? QStringLiteral("CD") : QStringLiteral("HD"));
    asset->setFinalFilePath(finalFilePathForImport(fileName, finalFileName, fromCD, environment));

    asset->setAssetName(deletingPathExtension(fileName));
    const std::optional<quint64> size = calculateAssetSizeForPath(path);
    asset->setAssetSize(size ? std::optional<qint64>(static_cast<qint64>(*size)) : std::nullopt);
    asset->setFormat(tarnLocalizedString(QStringLiteral("Loading...")));
    return asset;
}

QString Asset::finalFilePathForImport(const QString& fileName, const QString& finalFileName, bool fromCD,
                                      const AssetEnvironment& environment)
{
    // A CD track cannot stay where it is: the disc may be ejected before the
    // upload, so it is always copied, under the token name.
    if (environment.makeLocalCopyOnImport() || fromCD)
        return joinedPath(environment.tempDirectory(), finalFileName);
    tarnLog("Setting final aspera path for local copy");
    return joinedPath(environment.cachesDirectory(), fileName);
}

bool Asset::shouldProcessAsset(const QString& path, ManagedObjectContext& context)
{
    return FileUtilities::filePathIsUnique(path, ContextAssetPathLookup(context))
        && FileUtilities::fileTypeIsAcceptable(path);
}

QString Asset::calculateAssetTypeWithPath(const QString& path)
{
    if (FileUtilities::fileTypeIsAudio(path))
        return audioType;
    if (FileUtilities::fileTypeIsVideo(path))
        return videoType;
    if (FileUtilities::fileTypeIsImage(path))
        return imageType;
    return documentType;
}

std::optional<quint64> Asset::calculateAssetSizeForPath(const QString& path)
{
    return FileUtilities::fileSizeForPath(path);
}

void Asset::completeAssetInitialization()
{
    setAssetType(calculateAssetTypeWithPath(finalFilePath()));
    const QString name = deletingPathExtension(fileName());
    setAssetName(name);
    setFormat(FileUtilities::pathExtension(fileName()).toLower());
    calculateChunkCount();
    autopopulateAttributes(*this);
    if (isAdvertising() && (isAudio() || isVideo()))
        setIsci(name);
}

void Asset::calculateChunkCount()
{
    const qint64 size = assetSizeValue();
    const qint64 chunks = size > 0 ? size / chunkSize + (size % chunkSize != 0 ? 1 : 0) : 0;
    // Beyond the attribute's range a count would wrap to a wrong, even
    // negative, number; no count is better than a wrong one.
    if (chunks > std::numeric_limits<qint16>::max())
        setChunkCount(std::nullopt);
    else
        setChunkCountValue(static_cast<qint16>(chunks));
}

bool Asset::isLaurel() const
{
    return ProductType::isLaurel(productType());
}

bool Asset::isBrio() const
{
    return ProductType::isBrio(productType());
}

bool Asset::isAdvertising() const
{
    return ProductType::isAdvertising(productType());
}

bool Asset::isMusic() const
{
    return ProductType::isMusic(productType());
}

bool Asset::isAudio() const
{
    return assetType() == audioType;
}

bool Asset::isVideo() const
{
    return assetType() == videoType;
}

bool Asset::isImage() const
{
    return assetType() == imageType;
}

bool Asset::isDocument() const
{
    return assetType() == documentType;
}

bool Asset::isMp3() const
{
    return FileUtilities::pathExtension(fileName()).compare(QLatin1String("mp3"), Qt::CaseInsensitive) == 0;
}

bool Asset::isWav() const
{
    return FileUtilities::pathExtension(fileName()).compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0;
}

bool Asset::isAiff() const
{
    return FileUtilities::pathExtension(fileName()).compare(QLatin1String("aiff"), Qt::CaseInsensitive) == 0;
}

bool Asset::isFromCD() const
{
    return origin() == QLatin1String("CD");
}

QString Asset::displayName() const
{
    if (isAudio() || isVideo())
        return QStringLiteral("%1 - %2").arg(assetName(), artist());
    return assetName();
}

bool Asset::validateHasArtist(bool isAd) const
{
    if (isAd)
        return true;
    if (isImage() || isAudio() || isVideo())
        return isNonEmpty(artist());
    return true;
}

bool Asset::validateValidArtist(bool isAd) const
{
    return validateHasArtist(isAd) && artist() != tarnLocalizedString(QStringLiteral("Unknown"));
}

bool Asset::validateHasADID(bool isAd) const
{
    if (!isAd || !(isAudio() || isVideo()))
        return true;
    return isNonEmpty(isci());
}

bool Asset::validateADIDFormat() const
{
    if (!isVideo())
        return true;
    // The whole text must match: an unanchored "$" would also accept a
    // trailing line break.
    const QRegularExpression adID(QRegularExpression::anchoredPattern(QStringLiteral("^[a-zA-Z0-9]{1,15}$")));
    const QString id = isci();
    return !id.isNull() && adID.match(id).hasMatch();
}

bool Asset::validateHasLOM() const
{
    return !isVideo() || isNonEmpty(duration());
}

bool Asset::validateHasSOM() const
{
    return !isVideo() || isNonEmpty(startOfMessage());
}

bool Asset::validateHasFrameRate() const
{
    return !isVideo() || !videoFrameRate().isNull();
}

bool Asset::isRequiredDuration() const
{
    const std::optional<qint64> seconds = durationInSeconds();
    return seconds && *seconds >= 30;
}

bool Asset::isRequiredMp3SampleRate() const
{
    return !isMp3() || audioSampleRate() == 44100;
}

bool Asset::isRequiredWavRates() const
{
    if (!isWav())
        return true;
    const std::optional<qint16> depth = audioBitDepth();
    if (depth != 16 && depth != 24)
        return true;
    const std::optional<qint32> rate = audioSampleRate();
    return rate == 44100 || rate == 48000 || rate == 96000;
}

bool Asset::passesWatermarkTest() const
{
    return isRequiredDuration() && isRequiredMp3SampleRate() && isRequiredWavRates();
}

void Asset::deleteSelf()
{
    if (ManagedObjectContext* owner = context())
        owner->deleteObject(this);
}

QString Asset::description() const
{
    return QStringLiteral("Asset Name: %1\nFile Path: %2\nLength: %3\nDuration: %4\n")
        .arg(orNullText(displayName()), orNullText(finalFilePath()), orNullText(assetLength()), orNullText(duration()));
}

Chunk* Asset::currentChunk() const
{
    return dynamic_cast<Chunk*>(relatedObject(QStringLiteral("currentChunk")));
}

void Asset::setCurrentChunk(Chunk* chunk)
{
    setRelatedObject(QStringLiteral("currentChunk"), chunk);
}

void Asset::setMetadataText(const QString& key, const QString& value)
{
    setTextValue(key, textWithoutXMLForbiddenCharacters(value));
}

void Asset::setStartOfMessage(const QString& value)
{
    setMetadataText(QStringLiteral("startOfMessage"), value);
    recalculateLengthAttributes(*this, true);
}

void Asset::setAssetLength(const QString& value)
{
    setMetadataText(QStringLiteral("assetLength"), value);
    recalculateLengthAttributes(*this, false);
}

void Asset::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    setAssetName(tarnLocalizedString(QStringLiteral("Unnamed")));
    setArtist(tarnLocalizedString(QStringLiteral("Unknown")));
    setIsUploadedValue(false);
    setIsBusyValue(false);
    setIsReadyValue(false);
    setCanconAValue(0);
    setCanconMValue(0);
    setCanconPValue(0);
    setCanconLValue(0);
    setTrackNumberValue(0);
    setDiskNumberValue(0);
    setIsSharedValue(true);
    setDurationInSecondsValue(0);
    setOutro(tarnLocalizedString(QStringLiteral("None")));
    setCanconFacilities(std::nullopt);
    setCanconDirection(std::nullopt);
    setCanconFunding(std::nullopt);
    setGenre(std::nullopt);
    setRightsSociety(std::nullopt);
    setLyricsRatingValue(0);
}

// Attribute accessors

QString Asset::assetToken() const
{
    return textValue(QStringLiteral("assetToken"));
}

void Asset::setAssetToken(const QString& value)
{
    setTextValue(QStringLiteral("assetToken"), value);
}

QString Asset::productType() const
{
    return textValue(QStringLiteral("productType"));
}

void Asset::setProductType(const QString& value)
{
    setTextValue(QStringLiteral("productType"), value);
}

QString Asset::filePath() const
{
    return textValue(QStringLiteral("filePath"));
}

void Asset::setFilePath(const QString& value)
{
    setTextValue(QStringLiteral("filePath"), value);
}

QString Asset::fileName() const
{
    return textValue(QStringLiteral("fileName"));
}

void Asset::setFileName(const QString& value)
{
    setTextValue(QStringLiteral("fileName"), value);
}

QString Asset::finalFileName() const
{
    return textValue(QStringLiteral("finalFileName"));
}

void Asset::setFinalFileName(const QString& value)
{
    setTextValue(QStringLiteral("finalFileName"), value);
}

QString Asset::finalFilePath() const
{
    return textValue(QStringLiteral("finalFilePath"));
}

void Asset::setFinalFilePath(const QString& value)
{
    setTextValue(QStringLiteral("finalFilePath"), value);
}

QString Asset::origin() const
{
    return textValue(QStringLiteral("origin"));
}

void Asset::setOrigin(const QString& value)
{
    setTextValue(QStringLiteral("origin"), value);
}

QString Asset::assetType() const
{
    return textValue(QStringLiteral("assetType"));
}

void Asset::setAssetType(const QString& value)
{
    setTextValue(QStringLiteral("assetType"), value);
}

QString Asset::format() const
{
    return textValue(QStringLiteral("format"));
}

void Asset::setFormat(const QString& value)
{
    setTextValue(QStringLiteral("format"), value);
}

QString Asset::assetName() const
{
    return textValue(QStringLiteral("assetName"));
}

void Asset::setAssetName(const QString& value)
{
    setMetadataText(QStringLiteral("assetName"), value);
}

std::optional<qint64> Asset::assetSize() const
{
    return scalarValue<qint64>(QStringLiteral("assetSize"));
}

void Asset::setAssetSize(std::optional<qint64> value)
{
    setScalarValue(QStringLiteral("assetSize"), value);
}

qint64 Asset::assetSizeValue() const
{
    return assetSize().value_or(0);
}

void Asset::setAssetSizeValue(qint64 value)
{
    setAssetSize(value);
}

QString Asset::assetHash() const
{
    return textValue(QStringLiteral("assetHash"));
}

void Asset::setAssetHash(const QString& value)
{
    setTextValue(QStringLiteral("assetHash"), value);
}

std::optional<qint16> Asset::chunkCount() const
{
    return scalarValue<qint16>(QStringLiteral("chunkCount"));
}

void Asset::setChunkCount(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("chunkCount"), value);
}

qint16 Asset::chunkCountValue() const
{
    return chunkCount().value_or(0);
}

void Asset::setChunkCountValue(qint16 value)
{
    setChunkCount(value);
}

std::optional<qint64> Asset::durationInSeconds() const
{
    return scalarValue<qint64>(QStringLiteral("durationInSeconds"));
}

void Asset::setDurationInSeconds(std::optional<qint64> value)
{
    setScalarValue(QStringLiteral("durationInSeconds"), value);
}

qint64 Asset::durationInSecondsValue() const
{
    return durationInSeconds().value_or(0);
}

void Asset::setDurationInSecondsValue(qint64 value)
{
    setDurationInSeconds(value);
}

std::optional<qint16> Asset::uploadType() const
{
    return scalarValue<qint16>(QStringLiteral("uploadType"));
}

void Asset::setUploadType(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("uploadType"), value);
}

qint16 Asset::uploadTypeValue() const
{
    return uploadType().value_or(0);
}

void Asset::setUploadTypeValue(qint16 value)
{
    setUploadType(value);
}

std::optional<qint16> Asset::index() const
{
    return scalarValue<qint16>(QStringLiteral("index"));
}

void Asset::setIndex(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("index"), value);
}

qint16 Asset::indexValue() const
{
    return index().value_or(0);
}

void Asset::setIndexValue(qint16 value)
{
    setIndex(value);
}

std::optional<bool> Asset::isUploaded() const
{
    return scalarValue<bool>(QStringLiteral("isUploaded"));
}

void Asset::setIsUploaded(std::optional<bool> value)
{
    setScalarValue(QStringLiteral("isUploaded"), value);
}

bool Asset::isUploadedValue() const
{
    return isUploaded().value_or(false);
}

void Asset::setIsUploadedValue(bool value)
{
    setIsUploaded(value);
}

std::optional<bool> Asset::isShared() const
{
    return scalarValue<bool>(QStringLiteral("isShared"));
}

void Asset::setIsShared(std::optional<bool> value)
{
    setScalarValue(QStringLiteral("isShared"), value);
}

bool Asset::isSharedValue() const
{
    return isShared().value_or(false);
}

void Asset::setIsSharedValue(bool value)
{
    setIsShared(value);
}

std::optional<bool> Asset::isBusy() const
{
    return scalarValue<bool>(QStringLiteral("isBusy"));
}

void Asset::setIsBusy(std::optional<bool> value)
{
    setScalarValue(QStringLiteral("isBusy"), value);
}

bool Asset::isBusyValue() const
{
    return isBusy().value_or(false);
}

void Asset::setIsBusyValue(bool value)
{
    setIsBusy(value);
}

std::optional<bool> Asset::isReady() const
{
    return scalarValue<bool>(QStringLiteral("isReady"));
}

void Asset::setIsReady(std::optional<bool> value)
{
    setScalarValue(QStringLiteral("isReady"), value);
}

bool Asset::isReadyValue() const
{
    return isReady().value_or(false);
}

void Asset::setIsReadyValue(bool value)
{
    setIsReady(value);
}

std::optional<bool> Asset::isSelected() const
{
    return scalarValue<bool>(QStringLiteral("isSelected"));
}

void Asset::setIsSelected(std::optional<bool> value)
{
    setScalarValue(QStringLiteral("isSelected"), value);
}

bool Asset::isSelectedValue() const
{
    return isSelected().value_or(false);
}

void Asset::setIsSelectedValue(bool value)
{
    setIsSelected(value);
}

std::optional<bool> Asset::isNowPlaying() const
{
    return scalarValue<bool>(QStringLiteral("isNowPlaying"));
}

void Asset::setIsNowPlaying(std::optional<bool> value)
{
    setScalarValue(QStringLiteral("isNowPlaying"), value);
}

bool Asset::isNowPlayingValue() const
{
    return isNowPlaying().value_or(false);
}

void Asset::setIsNowPlayingValue(bool value)
{
    setIsNowPlaying(value);
}

std::optional<qint16> Asset::videoTypeCode() const
{
    return scalarValue<qint16>(QStringLiteral("videoTypeCode"));
}

void Asset::setVideoTypeCode(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("videoTypeCode"), value);
}

qint16 Asset::videoTypeCodeValue() const
{
    return videoTypeCode().value_or(0);
}

void Asset::setVideoTypeCodeValue(qint16 value)
{
    setVideoTypeCode(value);
}

std::optional<qint32> Asset::videoWidth() const
{
    return scalarValue<qint32>(QStringLiteral("videoWidth"));
}

void Asset::setVideoWidth(std::optional<qint32> value)
{
    setScalarValue(QStringLiteral("videoWidth"), value);
}

qint32 Asset::videoWidthValue() const
{
    return videoWidth().value_or(0);
}

void Asset::setVideoWidthValue(qint32 value)
{
    setVideoWidth(value);
}

std::optional<qint32> Asset::videoHeight() const
{
    return scalarValue<qint32>(QStringLiteral("videoHeight"));
}

void Asset::setVideoHeight(std::optional<qint32> value)
{
    setScalarValue(QStringLiteral("videoHeight"), value);
}

qint32 Asset::videoHeightValue() const
{
    return videoHeight().value_or(0);
}

void Asset::setVideoHeightValue(qint32 value)
{
    setVideoHeight(value);
}

std::optional<qint64> Asset::videoBitRate() const
{
    return scalarValue<qint64>(QStringLiteral("videoBitRate"));
}

void Asset::setVideoBitRate(std::optional<qint64> value)
{
    setScalarValue(QStringLiteral("videoBitRate"), value);
}

qint64 Asset::videoBitRateValue() const
{
    return videoBitRate().value_or(0);
}

void Asset::setVideoBitRateValue(qint64 value)
{
    setVideoBitRate(value);
}

QString Asset::videoFrameRate() const
{
    return textValue(QStringLiteral("videoFrameRate"));
}

void Asset::setVideoFrameRate(const QString& value)
{
    setMetadataText(QStringLiteral("videoFrameRate"), value);
}

QString Asset::videoAspectRatio() const
{
    return textValue(QStringLiteral("videoAspectRatio"));
}

void Asset::setVideoAspectRatio(const QString& value)
{
    setMetadataText(QStringLiteral("videoAspectRatio"), value);
}

QString Asset::videoCodecList() const
{
    return textValue(QStringLiteral("videoCodecList"));
}

void Asset::setVideoCodecList(const QString& value)
{
    setMetadataText(QStringLiteral("videoCodecList"), value);
}

QString Asset::bitRateMode() const
{
    return textValue(QStringLiteral("bitRateMode"));
}

void Asset::setBitRateMode(const QString& value)
{
    setMetadataText(QStringLiteral("bitRateMode"), value);
}

QString Asset::scanType() const
{
    return textValue(QStringLiteral("scanType"));
}

void Asset::setScanType(const QString& value)
{
    setMetadataText(QStringLiteral("scanType"), value);
}

QString Asset::scanOrder() const
{
    return textValue(QStringLiteral("scanOrder"));
}

void Asset::setScanOrder(const QString& value)
{
    setMetadataText(QStringLiteral("scanOrder"), value);
}

QString Asset::delayOriginalSettings() const
{
    return textValue(QStringLiteral("delayOriginalSettings"));
}

void Asset::setDelayOriginalSettings(const QString& value)
{
    setMetadataText(QStringLiteral("delayOriginalSettings"), value);
}

QString Asset::audioFormat() const
{
    return textValue(QStringLiteral("audioFormat"));
}

void Asset::setAudioFormat(const QString& value)
{
    setMetadataText(QStringLiteral("audioFormat"), value);
}

std::optional<qint32> Asset::audioSampleRate() const
{
    return scalarValue<qint32>(QStringLiteral("audioSampleRate"));
}

void Asset::setAudioSampleRate(std::optional<qint32> value)
{
    setScalarValue(QStringLiteral("audioSampleRate"), value);
}

qint32 Asset::audioSampleRateValue() const
{
    return audioSampleRate().value_or(0);
}

void Asset::setAudioSampleRateValue(qint32 value)
{
    setAudioSampleRate(value);
}

std::optional<qint16> Asset::audioChannels() const
{
    return scalarValue<qint16>(QStringLiteral("audioChannels"));
}

void Asset::setAudioChannels(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("audioChannels"), value);
}

qint16 Asset::audioChannelsValue() const
{
    return audioChannels().value_or(0);
}

void Asset::setAudioChannelsValue(qint16 value)
{
    setAudioChannels(value);
}

std::optional<qint16> Asset::audioBitDepth() const
{
    return scalarValue<qint16>(QStringLiteral("audioBitDepth"));
}

void Asset::setAudioBitDepth(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("audioBitDepth"), value);
}

qint16 Asset::audioBitDepthValue() const
{
    return audioBitDepth().value_or(0);
}

void Asset::setAudioBitDepthValue(qint16 value)
{
    setAudioBitDepth(value);
}

std::optional<qint16> Asset::passMonoCheck() const
{
    return scalarValue<qint16>(QStringLiteral("passMonoCheck"));
}

void Asset::setPassMonoCheck(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("passMonoCheck"), value);
}

qint16 Asset::passMonoCheckValue() const
{
    return passMonoCheck().value_or(0);
}

void Asset::setPassMonoCheckValue(qint16 value)
{
    setPassMonoCheck(value);
}

std::optional<qint16> Asset::passPhaseCheck() const
{
    return scalarValue<qint16>(QStringLiteral("passPhaseCheck"));
}

void Asset::setPassPhaseCheck(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("passPhaseCheck"), value);
}

qint16 Asset::passPhaseCheckValue() const
{
    return passPhaseCheck().value_or(0);
}

void Asset::setPassPhaseCheckValue(qint16 value)
{
    setPassPhaseCheck(value);
}

std::optional<qint16> Asset::passAudioLevelsCheck() const
{
    return scalarValue<qint16>(QStringLiteral("passAudioLevelsCheck"));
}

void Asset::setPassAudioLevelsCheck(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("passAudioLevelsCheck"), value);
}

qint16 Asset::passAudioLevelsCheckValue() const
{
    return passAudioLevelsCheck().value_or(0);
}

void Asset::setPassAudioLevelsCheckValue(qint16 value)
{
    setPassAudioLevelsCheck(value);
}

std::optional<qint16> Asset::passLoudnessCheck() const
{
    return scalarValue<qint16>(QStringLiteral("passLoudnessCheck"));
}

void Asset::setPassLoudnessCheck(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("passLoudnessCheck"), value);
}

qint16 Asset::passLoudnessCheckValue() const
{
    return passLoudnessCheck().value_or(0);
}

void Asset::setPassLoudnessCheckValue(qint16 value)
{
    setPassLoudnessCheck(value);
}

std::optional<qint16> Asset::passChromaCheck() const
{
    return scalarValue<qint16>(QStringLiteral("passChromaCheck"));
}

void Asset::setPassChromaCheck(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("passChromaCheck"), value);
}

qint16 Asset::passChromaCheckValue() const
{
    return passChromaCheck().value_or(0);
}

void Asset::setPassChromaCheckValue(qint16 value)
{
    setPassChromaCheck(value);
}

std::optional<qint16> Asset::passFieldDominanceCheck() const
{
    return scalarValue<qint16>(QStringLiteral("passFieldDominanceCheck"));
}

void Asset::setPassFieldDominanceCheck(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("passFieldDominanceCheck"), value);
}

qint16 Asset::passFieldDominanceCheckValue() const
{
    return passFieldDominanceCheck().value_or(0);
}

void Asset::setPassFieldDominanceCheckValue(qint16 value)
{
    setPassFieldDominanceCheck(value);
}

QString Asset::artist() const
{
    return textValue(QStringLiteral("artist"));
}

void Asset::setArtist(const QString& value)
{
    setMetadataText(QStringLiteral("artist"), value);
}

QString Asset::album() const
{
    return textValue(QStringLiteral("album"));
}

void Asset::setAlbum(const QString& value)
{
    setMetadataText(QStringLiteral("album"), value);
}

QString Asset::caption() const
{
    return textValue(QStringLiteral("caption"));
}

void Asset::setCaption(const QString& value)
{
    setMetadataText(QStringLiteral("caption"), value);
}

QString Asset::duration() const
{
    return textValue(QStringLiteral("duration"));
}

void Asset::setDuration(const QString& value)
{
    setMetadataText(QStringLiteral("duration"), value);
}

QString Asset::endOfMessage() const
{
    return textValue(QStringLiteral("endOfMessage"));
}

void Asset::setEndOfMessage(const QString& value)
{
    setMetadataText(QStringLiteral("endOfMessage"), value);
}

QString Asset::composer() const
{
    return textValue(QStringLiteral("composer"));
}

void Asset::setComposer(const QString& value)
{
    setMetadataText(QStringLiteral("composer"), value);
}

QString Asset::isrcCode() const
{
    return textValue(QStringLiteral("isrcCode"));
}

void Asset::setIsrcCode(const QString& value)
{
    setMetadataText(QStringLiteral("isrcCode"), value);
}

QString Asset::upc() const
{
    return textValue(QStringLiteral("upc"));
}

void Asset::setUpc(const QString& value)
{
    setMetadataText(QStringLiteral("upc"), value);
}

QString Asset::songWriter() const
{
    return textValue(QStringLiteral("songWriter"));
}

void Asset::setSongWriter(const QString& value)
{
    setMetadataText(QStringLiteral("songWriter"), value);
}

QString Asset::publisher() const
{
    return textValue(QStringLiteral("publisher"));
}

void Asset::setPublisher(const QString& value)
{
    setMetadataText(QStringLiteral("publisher"), value);
}

QString Asset::language() const
{
    return textValue(QStringLiteral("language"));
}

void Asset::setLanguage(const QString& value)
{
    setMetadataText(QStringLiteral("language"), value);
}

QString Asset::artistNationality() const
{
    return textValue(QStringLiteral("artistNationality"));
}

void Asset::setArtistNationality(const QString& value)
{
    setMetadataText(QStringLiteral("artistNationality"), value);
}

QString Asset::albumReleaseYear() const
{
    return textValue(QStringLiteral("albumReleaseYear"));
}

void Asset::setAlbumReleaseYear(const QString& value)
{
    setMetadataText(QStringLiteral("albumReleaseYear"), value);
}

QString Asset::releaseYear() const
{
    return textValue(QStringLiteral("releaseYear"));
}

void Asset::setReleaseYear(const QString& value)
{
    setMetadataText(QStringLiteral("releaseYear"), value);
}

QString Asset::director() const
{
    return textValue(QStringLiteral("director"));
}

void Asset::setDirector(const QString& value)
{
    setMetadataText(QStringLiteral("director"), value);
}

QString Asset::producer() const
{
    return textValue(QStringLiteral("producer"));
}

void Asset::setProducer(const QString& value)
{
    setMetadataText(QStringLiteral("producer"), value);
}

QString Asset::contributingArtist() const
{
    return textValue(QStringLiteral("contributingArtist"));
}

void Asset::setContributingArtist(const QString& value)
{
    setMetadataText(QStringLiteral("contributingArtist"), value);
}

QString Asset::distributor() const
{
    return textValue(QStringLiteral("distributor"));
}

void Asset::setDistributor(const QString& value)
{
    setMetadataText(QStringLiteral("distributor"), value);
}

QString Asset::lyricist() const
{
    return textValue(QStringLiteral("lyricist"));
}

void Asset::setLyricist(const QString& value)
{
    setMetadataText(QStringLiteral("lyricist"), value);
}

QString Asset::lyrics() const
{
    return textValue(QStringLiteral("lyrics"));
}

void Asset::setLyrics(const QString& value)
{
    setMetadataText(QStringLiteral("lyrics"), value);
}

QString Asset::website() const
{
    return textValue(QStringLiteral("website"));
}

void Asset::setWebsite(const QString& value)
{
    setMetadataText(QStringLiteral("website"), value);
}

QString Asset::videoLink() const
{
    return textValue(QStringLiteral("videoLink"));
}

void Asset::setVideoLink(const QString& value)
{
    setMetadataText(QStringLiteral("videoLink"), value);
}

QString Asset::publicity() const
{
    return textValue(QStringLiteral("publicity"));
}

void Asset::setPublicity(const QString& value)
{
    setMetadataText(QStringLiteral("publicity"), value);
}

QString Asset::copyrightOwner() const
{
    return textValue(QStringLiteral("copyrightOwner"));
}

void Asset::setCopyrightOwner(const QString& value)
{
    setMetadataText(QStringLiteral("copyrightOwner"), value);
}

QString Asset::copyrightDate() const
{
    return textValue(QStringLiteral("copyrightDate"));
}

void Asset::setCopyrightDate(const QString& value)
{
    setMetadataText(QStringLiteral("copyrightDate"), value);
}

QString Asset::bpm() const
{
    return textValue(QStringLiteral("bpm"));
}

void Asset::setBpm(const QString& value)
{
    setMetadataText(QStringLiteral("bpm"), value);
}

QString Asset::intro() const
{
    return textValue(QStringLiteral("intro"));
}

void Asset::setIntro(const QString& value)
{
    setMetadataText(QStringLiteral("intro"), value);
}

QString Asset::outro() const
{
    return textValue(QStringLiteral("outro"));
}

void Asset::setOutro(const QString& value)
{
    setMetadataText(QStringLiteral("outro"), value);
}

QString Asset::productionHouse() const
{
    return textValue(QStringLiteral("productionHouse"));
}

void Asset::setProductionHouse(const QString& value)
{
    setMetadataText(QStringLiteral("productionHouse"), value);
}

QString Asset::productionCompany() const
{
    return textValue(QStringLiteral("productionCompany"));
}

void Asset::setProductionCompany(const QString& value)
{
    setMetadataText(QStringLiteral("productionCompany"), value);
}

QString Asset::cinematographer() const
{
    return textValue(QStringLiteral("cinematographer"));
}

void Asset::setCinematographer(const QString& value)
{
    setMetadataText(QStringLiteral("cinematographer"), value);
}

QString Asset::choreographer() const
{
    return textValue(QStringLiteral("choreographer"));
}

void Asset::setChoreographer(const QString& value)
{
    setMetadataText(QStringLiteral("choreographer"), value);
}

QString Asset::specialFX() const
{
    return textValue(QStringLiteral("specialFX"));
}

void Asset::setSpecialFX(const QString& value)
{
    setMetadataText(QStringLiteral("specialFX"), value);
}

QString Asset::funding() const
{
    return textValue(QStringLiteral("funding"));
}

void Asset::setFunding(const QString& value)
{
    setMetadataText(QStringLiteral("funding"), value);
}

QString Asset::isci() const
{
    return textValue(QStringLiteral("isci"));
}

void Asset::setIsci(const QString& value)
{
    setMetadataText(QStringLiteral("isci"), value);
}

QString Asset::orderNumber() const
{
    return textValue(QStringLiteral("orderNumber"));
}

void Asset::setOrderNumber(const QString& value)
{
    setMetadataText(QStringLiteral("orderNumber"), value);
}

QString Asset::audioConfig() const
{
    return textValue(QStringLiteral("audioConfig"));
}

void Asset::setAudioConfig(const QString& value)
{
    setMetadataText(QStringLiteral("audioConfig"), value);
}

QString Asset::gridNumber() const
{
    return textValue(QStringLiteral("gridNumber"));
}

void Asset::setGridNumber(const QString& value)
{
    setMetadataText(QStringLiteral("gridNumber"), value);
}

QString Asset::version() const
{
    return textValue(QStringLiteral("version"));
}

void Asset::setVersion(const QString& value)
{
    setMetadataText(QStringLiteral("version"), value);
}

QString Asset::telecasterNumber() const
{
    return textValue(QStringLiteral("telecasterNumber"));
}

void Asset::setTelecasterNumber(const QString& value)
{
    setMetadataText(QStringLiteral("telecasterNumber"), value);
}

std::optional<qint16> Asset::trackNumber() const
{
    return scalarValue<qint16>(QStringLiteral("trackNumber"));
}

void Asset::setTrackNumber(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("trackNumber"), value);
}

qint16 Asset::trackNumberValue() const
{
    return trackNumber().value_or(0);
}

void Asset::setTrackNumberValue(qint16 value)
{
    setTrackNumber(value);
}

std::optional<qint16> Asset::diskNumber() const
{
    return scalarValue<qint16>(QStringLiteral("diskNumber"));
}

void Asset::setDiskNumber(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("diskNumber"), value);
}

qint16 Asset::diskNumberValue() const
{
    return diskNumber().value_or(0);
}

void Asset::setDiskNumberValue(qint16 value)
{
    setDiskNumber(value);
}

std::optional<qint16> Asset::genre() const
{
    return scalarValue<qint16>(QStringLiteral("genre"));
}

void Asset::setGenre(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("genre"), value);
}

qint16 Asset::genreValue() const
{
    return genre().value_or(0);
}

void Asset::setGenreValue(qint16 value)
{
    setGenre(value);
}

std::optional<qint16> Asset::rightsSociety() const
{
    return scalarValue<qint16>(QStringLiteral("rightsSociety"));
}

void Asset::setRightsSociety(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("rightsSociety"), value);
}

qint16 Asset::rightsSocietyValue() const
{
    return rightsSociety().value_or(0);
}

void Asset::setRightsSocietyValue(qint16 value)
{
    setRightsSociety(value);
}

std::optional<qint16> Asset::artistType() const
{
    return scalarValue<qint16>(QStringLiteral("artistType"));
}

void Asset::setArtistType(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("artistType"), value);
}

qint16 Asset::artistTypeValue() const
{
    return artistType().value_or(0);
}

void Asset::setArtistTypeValue(qint16 value)
{
    setArtistType(value);
}

std::optional<qint16> Asset::lyricsRating() const
{
    return scalarValue<qint16>(QStringLiteral("lyricsRating"));
}

void Asset::setLyricsRating(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("lyricsRating"), value);
}

qint16 Asset::lyricsRatingValue() const
{
    return lyricsRating().value_or(0);
}

void Asset::setLyricsRatingValue(qint16 value)
{
    setLyricsRating(value);
}

std::optional<qint16> Asset::canconA() const
{
    return scalarValue<qint16>(QStringLiteral("canconA"));
}

void Asset::setCanconA(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("canconA"), value);
}

qint16 Asset::canconAValue() const
{
    return canconA().value_or(0);
}

void Asset::setCanconAValue(qint16 value)
{
    setCanconA(value);
}

std::optional<qint16> Asset::canconM() const
{
    return scalarValue<qint16>(QStringLiteral("canconM"));
}

void Asset::setCanconM(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("canconM"), value);
}

qint16 Asset::canconMValue() const
{
    return canconM().value_or(0);
}

void Asset::setCanconMValue(qint16 value)
{
    setCanconM(value);
}

std::optional<qint16> Asset::canconP() const
{
    return scalarValue<qint16>(QStringLiteral("canconP"));
}

void Asset::setCanconP(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("canconP"), value);
}

qint16 Asset::canconPValue() const
{
    return canconP().value_or(0);
}

void Asset::setCanconPValue(qint16 value)
{
    setCanconP(value);
}

std::optional<qint16> Asset::canconL() const
{
    return scalarValue<qint16>(QStringLiteral("canconL"));
}

void Asset::setCanconL(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("canconL"), value);
}

qint16 Asset::canconLValue() const
{
    return canconL().value_or(0);
}

void Asset::setCanconLValue(qint16 value)
{
    setCanconL(value);
}

std::optional<qint16> Asset::canconFunding() const
{
    return scalarValue<qint16>(QStringLiteral("canconFunding"));
}

void Asset::setCanconFunding(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("canconFunding"), value);
}

qint16 Asset::canconFundingValue() const
{
    return canconFunding().value_or(0);
}

void Asset::setCanconFundingValue(qint16 value)
{
    setCanconFunding(value);
}

std::optional<qint16> Asset::canconFacilities() const
{
    return scalarValue<qint16>(QStringLiteral("canconFacilities"));
}

void Asset::setCanconFacilities(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("canconFacilities"), value);
}

qint16 Asset::canconFacilitiesValue() const
{
    return canconFacilities().value_or(0);
}

void Asset::setCanconFacilitiesValue(qint16 value)
{
    setCanconFacilities(value);
}

std::optional<qint16> Asset::canconDirection() const
{
    return scalarValue<qint16>(QStringLiteral("canconDirection"));
}

void Asset::setCanconDirection(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("canconDirection"), value);
}

qint16 Asset::canconDirectionValue() const
{
    return canconDirection().value_or(0);
}

void Asset::setCanconDirectionValue(qint16 value)
{
    setCanconDirection(value);
}

std::optional<bool> Asset::closedCaption() const
{
    return scalarValue<bool>(QStringLiteral("closedCaption"));
}

void Asset::setClosedCaption(std::optional<bool> value)
{
    setScalarValue(QStringLiteral("closedCaption"), value);
}

bool Asset::closedCaptionValue() const
{
    return closedCaption().value_or(false);
}

void Asset::setClosedCaptionValue(bool value)
{
    setClosedCaption(value);
}

QString Asset::assetLength() const
{
    return textValue(QStringLiteral("assetLength"));
}

QString Asset::startOfMessage() const
{
    return textValue(QStringLiteral("startOfMessage"));
}
