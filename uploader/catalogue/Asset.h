#pragma once

#include "catalogue/AssetAttributes.h"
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
// The stored attributes are the table of catalogue/AssetAttributes.h: key,
// type, how a text is stored and the value a new asset starts with; the typed
// accessors below come from it. Every attribute is optional. A text reads as a
// null QString when unset; a number or flag x reads as nothing through x() and
// as 0 / false through xValue(). Observers of a key
// (ManagedObjectContext::objectValueChanged) see both views change. Setters are
// typed views of setValue with the attribute's name as key;
// setStartOfMessage and setAssetLength also recompute the length-dependent
// attributes, which a plain setValue of those keys does not.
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

    // Store the value, then recompute the length-dependent attributes: the
    // two setters TARN_ASSET_ATTRIBUTES leaves to Asset.
    void setStartOfMessage(const QString& value);
    void setAssetLength(const QString& value);

    // The stored attributes, one group of accessors per entry of
    // TARN_ASSET_ATTRIBUTES (catalogue/AssetAttributes.h).
    // clang-format off
#define TARN_ASSET_TEXT(key, Name, ...)                                                 \
    QString key() const { return AssetAttr::key.get(*this); }                           \
    void set##Name(const QString& value) { AssetAttr::key.set(*this, value); }
#define TARN_ASSET_TEXT_WITH_OWN_SETTER(key, ...)                                       \
    QString key() const { return AssetAttr::key.get(*this); }
#define TARN_ASSET_SCALAR(key, Name, type, ...)                                         \
    std::optional<type> key() const { return AssetAttr::key.get(*this); }               \
    void set##Name(std::optional<type> value) { AssetAttr::key.set(*this, value); }     \
    type key##Value() const { return key().value_or(type()); }                          \
    void set##Name##Value(type value) { set##Name(value); }
    // clang-format on
    TARN_ASSET_ATTRIBUTES(TARN_ASSET_TEXT, TARN_ASSET_TEXT_WITH_OWN_SETTER, TARN_ASSET_SCALAR)
#undef TARN_ASSET_TEXT
#undef TARN_ASSET_TEXT_WITH_OWN_SETTER
#undef TARN_ASSET_SCALAR

protected:
    void awakeFromInsert() override;

private:
    // The descriptors read and store through the protected values.
    template <class> friend struct AssetAttribute;
};
