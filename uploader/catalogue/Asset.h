#pragma once

#include "catalogue/ManagedObject.h"

#include <QString>

#include <optional>

class AssetEnvironment;
class Chunk;
class ManagedObjectContext;

// One media file of the catalogue: where it came from, where its imported copy
// lies, the token it is uploaded under, what the probe and the quality checks
// found, and its descriptive metadata.
//
// Every attribute is optional. A text reads as a null QString when unset; a
// number or flag x reads as nothing through x() and as 0 / false through
// xValue(). Observers of a key (ManagedObjectContext::objectValueChanged) see
// both views change. Setters are typed views of setValue with the attribute's
// name as key; setStartOfMessage and setAssetLength also recompute the
// length-dependent attributes, which a plain setValue of those keys does not.
class Asset : public ManagedObject {
public:
    static const QString entity; // "Asset"
    // The size of one upload chunk counted by calculateChunkCount.
    static constexpr qint64 chunkSize = 2097152;

    // Creates the asset for a file the user added, in `context`: identity,
    // origin, where the imported copy goes, name, size and the "Loading..."
    // format. The copy itself is the import's business.
    static Asset* insertInManagedObjectContext(ManagedObjectContext& context, const QString& path,
                                               const QString& productType, const AssetEnvironment& environment);
    // True when no asset of `context` has this filePath and the file is of an
    // acceptable type.
    static bool shouldProcessAsset(const QString& path, ManagedObjectContext& context);
    // "Audio", "Video", "Image" or "Document", tested in that order.
    static QString calculateAssetTypeWithPath(const QString& path);
    // The file's size in bytes; nothing when its attributes cannot be read.
    static std::optional<quint64> calculateAssetSizeForPath(const QString& path);
    // Where the imported copy of `fileName` goes: with a local copy (the
    // setting on, or a file from an audio CD) the temporary folder under the
    // token name `finalFileName`, otherwise the caches folder under the file's
    // own name.
    static QString finalFilePathForImport(const QString& fileName, const QString& finalFileName, bool fromCD,
                                          const AssetEnvironment& environment);

    // Run by the import once the copy is in place: type, name, format, chunk
    // count, the automatic metadata, and for advertising media the ad id.
    void completeAssetInitialization();
    // chunkCount := the number of chunkSize pieces of assetSize (none for an
    // empty or unsized file); unset when the count does not fit the attribute.
    void calculateChunkCount();

    // Product type; each false while productType is unset.
    bool isLaurel() const;
    bool isBrio() const;
    bool isAdvertising() const;
    bool isMusic() const;

    // Kind, from assetType.
    bool isAudio() const;
    bool isVideo() const;
    bool isImage() const;
    bool isDocument() const;

    // Container, from fileName's extension, ignoring case.
    bool isMp3() const;
    bool isWav() const;
    bool isAiff() const; // "aiff" only: an ".aif" file is not

    bool isFromCD() const;

    // "title - artist" for audio and video, the title for the rest; the
    // catalogue is sorted by it.
    QString displayName() const;

    // Metadata checks that gate an upload; true when the asset passes.
    // `isAd` tells that the catalogue's product type is advertising.
    bool validateHasArtist(bool isAd) const;
    bool validateValidArtist(bool isAd) const;
    bool validateHasADID(bool isAd) const;
    bool validateADIDFormat() const;
    bool validateHasLOM() const;
    bool validateHasSOM() const;
    bool validateHasFrameRate() const;

    // Audio acceptance at import.
    bool isRequiredDuration() const;
    bool isRequiredMp3SampleRate() const;
    bool isRequiredWavRates() const;
    bool passesWatermarkTest() const;

    void deleteSelf();

    // The asset for the log.
    QString description() const;

    // Relationship: the chunk being sent; Chunk::asset is its inverse.
    Chunk* currentChunk() const;
    void setCurrentChunk(Chunk* chunk);

    // Store the value, then recompute the length-dependent attributes.
    void setStartOfMessage(const QString& value);
    void setAssetLength(const QString& value);

    // Identity and file
    QString assetToken() const;
    void setAssetToken(const QString& value);
    QString productType() const;
    void setProductType(const QString& value);
    QString filePath() const;
    void setFilePath(const QString& value);
    QString fileName() const;
    void setFileName(const QString& value);
    QString finalFileName() const;
    void setFinalFileName(const QString& value);
    QString finalFilePath() const;
    void setFinalFilePath(const QString& value);
    QString origin() const;
    void setOrigin(const QString& value);
    QString assetType() const;
    void setAssetType(const QString& value);
    QString format() const;
    void setFormat(const QString& value);
    QString assetName() const;
    void setAssetName(const QString& value);
    std::optional<qint64> assetSize() const;
    void setAssetSize(std::optional<qint64> value);
    qint64 assetSizeValue() const;
    void setAssetSizeValue(qint64 value);
    QString assetHash() const;
    void setAssetHash(const QString& value);
    std::optional<qint16> chunkCount() const;
    void setChunkCount(std::optional<qint16> value);
    qint16 chunkCountValue() const;
    void setChunkCountValue(qint16 value);
    std::optional<qint64> durationInSeconds() const;
    void setDurationInSeconds(std::optional<qint64> value);
    qint64 durationInSecondsValue() const;
    void setDurationInSecondsValue(qint64 value);
    std::optional<qint16> uploadType() const;
    void setUploadType(std::optional<qint16> value);
    qint16 uploadTypeValue() const;
    void setUploadTypeValue(qint16 value);
    std::optional<qint16> index() const;
    void setIndex(std::optional<qint16> value);
    qint16 indexValue() const;
    void setIndexValue(qint16 value);
    std::optional<bool> isUploaded() const;
    void setIsUploaded(std::optional<bool> value);
    bool isUploadedValue() const;
    void setIsUploadedValue(bool value);
    std::optional<bool> isShared() const;
    void setIsShared(std::optional<bool> value);
    bool isSharedValue() const;
    void setIsSharedValue(bool value);
    std::optional<bool> isBusy() const;
    void setIsBusy(std::optional<bool> value);
    bool isBusyValue() const;
    void setIsBusyValue(bool value);
    std::optional<bool> isReady() const;
    void setIsReady(std::optional<bool> value);
    bool isReadyValue() const;
    void setIsReadyValue(bool value);
    std::optional<bool> isSelected() const;
    void setIsSelected(std::optional<bool> value);
    bool isSelectedValue() const;
    void setIsSelectedValue(bool value);
    std::optional<bool> isNowPlaying() const;
    void setIsNowPlaying(std::optional<bool> value);
    bool isNowPlayingValue() const;
    void setIsNowPlayingValue(bool value);

    // Technical properties, from the media probe
    std::optional<qint16> videoTypeCode() const;
    void setVideoTypeCode(std::optional<qint16> value);
    qint16 videoTypeCodeValue() const;
    void setVideoTypeCodeValue(qint16 value);
    std::optional<qint32> videoWidth() const;
    void setVideoWidth(std::optional<qint32> value);
    qint32 videoWidthValue() const;
    void setVideoWidthValue(qint32 value);
    std::optional<qint32> videoHeight() const;
    void setVideoHeight(std::optional<qint32> value);
    qint32 videoHeightValue() const;
    void setVideoHeightValue(qint32 value);
    std::optional<qint64> videoBitRate() const;
    void setVideoBitRate(std::optional<qint64> value);
    qint64 videoBitRateValue() const;
    void setVideoBitRateValue(qint64 value);
    QString videoFrameRate() const;
    void setVideoFrameRate(const QString& value);
    QString videoAspectRatio() const;
    void setVideoAspectRatio(const QString& value);
    QString videoCodecList() const;
    void setVideoCodecList(const QString& value);
    QString bitRateMode() const;
    void setBitRateMode(const QString& value);
    QString scanType() const;
    void setScanType(const QString& value);
    QString scanOrder() const;
    void setScanOrder(const QString& value);
    QString delayOriginalSettings() const;
    void setDelayOriginalSettings(const QString& value);
    QString audioFormat() const;
    void setAudioFormat(const QString& value);
    std::optional<qint32> audioSampleRate() const;
    void setAudioSampleRate(std::optional<qint32> value);
    qint32 audioSampleRateValue() const;
    void setAudioSampleRateValue(qint32 value);
    std::optional<qint16> audioChannels() const;
    void setAudioChannels(std::optional<qint16> value);
    qint16 audioChannelsValue() const;
    void setAudioChannelsValue(qint16 value);
    std::optional<qint16> audioBitDepth() const;
    void setAudioBitDepth(std::optional<qint16> value);
    qint16 audioBitDepthValue() const;
    void setAudioBitDepthValue(qint16 value);

    // Quality-check results, unset until the test ran
    std::optional<qint16> passMonoCheck() const;
    void setPassMonoCheck(std::optional<qint16> value);
    qint16 passMonoCheckValue() const;
    void setPassMonoCheckValue(qint16 value);
    std::optional<qint16> passPhaseCheck() const;
    void setPassPhaseCheck(std::optional<qint16> value);
    qint16 passPhaseCheckValue() const;
    void setPassPhaseCheckValue(qint16 value);
    std::optional<qint16> passAudioLevelsCheck() const;
    void setPassAudioLevelsCheck(std::optional<qint16> value);
    qint16 passAudioLevelsCheckValue() const;
    void setPassAudioLevelsCheckValue(qint16 value);
    std::optional<qint16> passLoudnessCheck() const;
    void setPassLoudnessCheck(std::optional<qint16> value);
    qint16 passLoudnessCheckValue() const;
    void setPassLoudnessCheckValue(qint16 value);
    std::optional<qint16> passChromaCheck() const;
    void setPassChromaCheck(std::optional<qint16> value);
    qint16 passChromaCheckValue() const;
    void setPassChromaCheckValue(qint16 value);
    std::optional<qint16> passFieldDominanceCheck() const;
    void setPassFieldDominanceCheck(std::optional<qint16> value);
    qint16 passFieldDominanceCheckValue() const;
    void setPassFieldDominanceCheckValue(qint16 value);

    // Descriptive metadata
    QString artist() const;
    void setArtist(const QString& value);
    QString album() const;
    void setAlbum(const QString& value);
    QString caption() const;
    void setCaption(const QString& value);
    QString assetLength() const;
    QString duration() const;
    void setDuration(const QString& value);
    QString startOfMessage() const;
    QString endOfMessage() const;
    void setEndOfMessage(const QString& value);
    QString composer() const;
    void setComposer(const QString& value);
    QString isrcCode() const;
    void setIsrcCode(const QString& value);
    QString upc() const;
    void setUpc(const QString& value);
    QString songWriter() const;
    void setSongWriter(const QString& value);
    QString publisher() const;
    void setPublisher(const QString& value);
    QString language() const;
    void setLanguage(const QString& value);
    QString artistNationality() const;
    void setArtistNationality(const QString& value);
    QString albumReleaseYear() const;
    void setAlbumReleaseYear(const QString& value);
    QString releaseYear() const;
    void setReleaseYear(const QString& value);
    QString director() const;
    void setDirector(const QString& value);
    QString producer() const;
    void setProducer(const QString& value);
    QString contributingArtist() const;
    void setContributingArtist(const QString& value);
    QString distributor() const;
    void setDistributor(const QString& value);
    QString lyricist() const;
    void setLyricist(const QString& value);
    QString lyrics() const;
    void setLyrics(const QString& value);
    QString website() const;
    void setWebsite(const QString& value);
    QString videoLink() const;
    void setVideoLink(const QString& value);
    QString publicity() const;
    void setPublicity(const QString& value);
    QString copyrightOwner() const;
    void setCopyrightOwner(const QString& value);
    QString copyrightDate() const;
    void setCopyrightDate(const QString& value);
    QString bpm() const;
    void setBpm(const QString& value);
    QString intro() const;
    void setIntro(const QString& value);
    QString outro() const;
    void setOutro(const QString& value);
    QString productionHouse() const;
    void setProductionHouse(const QString& value);
    QString productionCompany() const;
    void setProductionCompany(const QString& value);
    QString cinematographer() const;
    void setCinematographer(const QString& value);
    QString choreographer() const;
    void setChoreographer(const QString& value);
    QString specialFX() const;
    void setSpecialFX(const QString& value);
    QString funding() const;
    void setFunding(const QString& value);
    QString isci() const;
    void setIsci(const QString& value);
    QString orderNumber() const;
    void setOrderNumber(const QString& value);
    QString audioConfig() const;
    void setAudioConfig(const QString& value);
    QString gridNumber() const;
    void setGridNumber(const QString& value);
    QString version() const;
    void setVersion(const QString& value);
    QString telecasterNumber() const;
    void setTelecasterNumber(const QString& value);
    std::optional<qint16> trackNumber() const;
    void setTrackNumber(std::optional<qint16> value);
    qint16 trackNumberValue() const;
    void setTrackNumberValue(qint16 value);
    std::optional<qint16> diskNumber() const;
    void setDiskNumber(std::optional<qint16> value);
    qint16 diskNumberValue() const;
    void setDiskNumberValue(qint16 value);
    std::optional<qint16> genre() const;
    void setGenre(std::optional<qint16> value);
    qint16 genreValue() const;
    void setGenreValue(qint16 value);
    std::optional<qint16> rightsSociety() const;
    void setRightsSociety(std::optional<qint16> value);
    qint16 rightsSocietyValue() const;
    void setRightsSocietyValue(qint16 value);
    std::optional<qint16> artistType() const;
    void setArtistType(std::optional<qint16> value);
    qint16 artistTypeValue() const;
    void setArtistTypeValue(qint16 value);
    std::optional<qint16> lyricsRating() const;
    void setLyricsRating(std::optional<qint16> value);
    qint16 lyricsRatingValue() const;
    void setLyricsRatingValue(qint16 value);
    std::optional<qint16> canconA() const;
    void setCanconA(std::optional<qint16> value);
    qint16 canconAValue() const;
    void setCanconAValue(qint16 value);
    std::optional<qint16> canconM() const;
    void setCanconM(std::optional<qint16> value);
    qint16 canconMValue() const;
    void setCanconMValue(qint16 value);
    std::optional<qint16> canconP() const;
    void setCanconP(std::optional<qint16> value);
    qint16 canconPValue() const;
    void setCanconPValue(qint16 value);
    std::optional<qint16> canconL() const;
    void setCanconL(std::optional<qint16> value);
    qint16 canconLValue() const;
    void setCanconLValue(qint16 value);
    std::optional<qint16> canconFunding() const;
    void setCanconFunding(std::optional<qint16> value);
    qint16 canconFundingValue() const;
    void setCanconFundingValue(qint16 value);
    std::optional<qint16> canconFacilities() const;
    void setCanconFacilities(std::optional<qint16> value);
    qint16 canconFacilitiesValue() const;
    void setCanconFacilitiesValue(qint16 value);
    std::optional<qint16> canconDirection() const;
    void setCanconDirection(std::optional<qint16> value);
    qint16 canconDirectionValue() const;
    void setCanconDirectionValue(qint16 value);
    std::optional<bool> closedCaption() const;
    void setClosedCaption(std::optional<bool> value);
    bool closedCaptionValue() const;
    void setClosedCaptionValue(bool value);

protected:
    void awakeFromInsert() override;

private:
    // Names, probe values and descriptive metadata end up in the XML the
    // service parses: the characters XML cannot hold are dropped on the way in.
    void setMetadataText(const QString& key, const QString& value);
};
