#pragma once

#include "catalogue/AssetAttribute.h"

#include <QString>

#include <variant>

// The stored attributes of an Asset, each key spelled once: here. An entry's
// key is the name of its getter and of its descriptor AssetAttr::key; Name is
// the key with a capital, for the setter's name.
//
//   TEXT(key, Name, rule[, default])
//       QString key() and setName(const QString&), stored by the AssetTextRule
//       `rule`; `default` is the localisation key of the text a new asset
//       starts with.
//   TEXT_WITH_OWN_SETTER(key, rule)
//       QString key(); Asset writes setName by hand, for the rule it adds.
//   SCALAR(key, Name, type[, default])
//       std::optional<type> key() and setName(std::optional<type>), with
//       keyValue() and setNameValue(type) reading unset as 0 or false;
//       `default` is the value a new asset starts with.
//
// An attribute without a default starts unset; a new asset gets the defaults in
// the order of the table.
// clang-format off
#define TARN_ASSET_ATTRIBUTES(TEXT, TEXT_WITH_OWN_SETTER, SCALAR)    \
    /* Identity and file */                                          \
    TEXT(assetToken, AssetToken, AsGiven)                            \
    TEXT(productType, ProductType, AsGiven)                          \
    TEXT(filePath, FilePath, AsGiven)                                \
    TEXT(fileName, FileName, AsGiven)                                \
    TEXT(finalFileName, FinalFileName, AsGiven)                      \
    TEXT(finalFilePath, FinalFilePath, AsGiven)                      \
    TEXT(origin, Origin, AsGiven)                                    \
    TEXT(assetType, AssetType, AsGiven)                              \
    TEXT(format, Format, AsGiven)                                    \
    TEXT(assetName, AssetName, XmlSafe, "Unnamed")                   \
    SCALAR(assetSize, AssetSize, qint64)                             \
    TEXT(assetHash, AssetHash, AsGiven)                              \
    SCALAR(chunkCount, ChunkCount, qint16)                           \
    SCALAR(durationInSeconds, DurationInSeconds, qint64, 0)          \
    SCALAR(uploadType, UploadType, qint16)                           \
    SCALAR(index, Index, qint16)                                     \
    SCALAR(isUploaded, IsUploaded, bool, false)                      \
    SCALAR(isShared, IsShared, bool, true)                           \
    SCALAR(isBusy, IsBusy, bool, false)                              \
    SCALAR(isReady, IsReady, bool, false)                            \
    SCALAR(isSelected, IsSelected, bool)                             \
    SCALAR(isNowPlaying, IsNowPlaying, bool)                         \
    /* Technical properties, from the media probe */                 \
    SCALAR(videoTypeCode, VideoTypeCode, qint16)                     \
    SCALAR(videoWidth, VideoWidth, qint32)                           \
    SCALAR(videoHeight, VideoHeight, qint32)                         \
    SCALAR(videoBitRate, VideoBitRate, qint64)                       \
    TEXT(videoFrameRate, VideoFrameRate, XmlSafe)                    \
    TEXT(videoAspectRatio, VideoAspectRatio, XmlSafe)                \
    TEXT(videoCodecList, VideoCodecList, XmlSafe)                    \
    TEXT(bitRateMode, BitRateMode, XmlSafe)                          \
    TEXT(scanType, ScanType, XmlSafe)                                \
    TEXT(scanOrder, ScanOrder, XmlSafe)                              \
    TEXT(delayOriginalSettings, DelayOriginalSettings, XmlSafe)      \
    TEXT(audioFormat, AudioFormat, XmlSafe)                          \
    SCALAR(audioSampleRate, AudioSampleRate, qint32)                 \
    SCALAR(audioChannels, AudioChannels, qint16)                     \
    SCALAR(audioBitDepth, AudioBitDepth, qint16)                     \
    /* Quality-check results, unset until the test ran */            \
    SCALAR(passMonoCheck, PassMonoCheck, qint16)                     \
    SCALAR(passPhaseCheck, PassPhaseCheck, qint16)                   \
    SCALAR(passAudioLevelsCheck, PassAudioLevelsCheck, qint16)       \
    SCALAR(passLoudnessCheck, PassLoudnessCheck, qint16)             \
    SCALAR(passChromaCheck, PassChromaCheck, qint16)                 \
    SCALAR(passFieldDominanceCheck, PassFieldDominanceCheck, qint16) \
    /* Descriptive metadata */                                       \
    TEXT(artist, Artist, XmlSafe, "Unknown")                         \
    TEXT(album, Album, XmlSafe)                                      \
    TEXT(caption, Caption, XmlSafe)                                  \
    TEXT_WITH_OWN_SETTER(assetLength, XmlSafe)                       \
    TEXT(duration, Duration, XmlSafe)                                \
    TEXT_WITH_OWN_SETTER(startOfMessage, XmlSafe)                    \
    TEXT(endOfMessage, EndOfMessage, XmlSafe)                        \
    TEXT(composer, Composer, XmlSafe)                                \
    TEXT(isrcCode, IsrcCode, XmlSafe)                                \
    TEXT(upc, Upc, XmlSafe)                                          \
    TEXT(songWriter, SongWriter, XmlSafe)                            \
    TEXT(publisher, Publisher, XmlSafe)                              \
    TEXT(language, Language, XmlSafe)                                \
    TEXT(artistNationality, ArtistNationality, XmlSafe)              \
    TEXT(albumReleaseYear, AlbumReleaseYear, XmlSafe)                \
    TEXT(releaseYear, ReleaseYear, XmlSafe)                          \
    TEXT(director, Director, XmlSafe)                                \
    TEXT(producer, Producer, XmlSafe)                                \
    TEXT(contributingArtist, ContributingArtist, XmlSafe)            \
    TEXT(distributor, Distributor, XmlSafe)                          \
    TEXT(lyricist, Lyricist, XmlSafe)                                \
    TEXT(lyrics, Lyrics, XmlSafe)                                    \
    TEXT(website, Website, XmlSafe)                                  \
    TEXT(videoLink, VideoLink, XmlSafe)                              \
    TEXT(publicity, Publicity, XmlSafe)                              \
    TEXT(copyrightOwner, CopyrightOwner, XmlSafe)                    \
    TEXT(copyrightDate, CopyrightDate, XmlSafe)                      \
    TEXT(bpm, Bpm, XmlSafe)                                          \
    TEXT(intro, Intro, XmlSafe)                                      \
    TEXT(outro, Outro, XmlSafe, "None")                              \
    TEXT(productionHouse, ProductionHouse, XmlSafe)                  \
    TEXT(productionCompany, ProductionCompany, XmlSafe)              \
    TEXT(cinematographer, Cinematographer, XmlSafe)                  \
    TEXT(choreographer, Choreographer, XmlSafe)                      \
    TEXT(specialFX, SpecialFX, XmlSafe)                              \
    TEXT(funding, Funding, XmlSafe)                                  \
    TEXT(isci, Isci, XmlSafe)                                        \
    TEXT(orderNumber, OrderNumber, XmlSafe)                          \
    TEXT(audioConfig, AudioConfig, XmlSafe)                          \
    TEXT(gridNumber, GridNumber, XmlSafe)                            \
    TEXT(version, Version, XmlSafe)                                  \
    TEXT(telecasterNumber, TelecasterNumber, XmlSafe)                \
    SCALAR(trackNumber, TrackNumber, qint16, 0)                      \
    SCALAR(diskNumber, DiskNumber, qint16, 0)                        \
    SCALAR(genre, Genre, qint16)                                     \
    SCALAR(rightsSociety, RightsSociety, qint16)                     \
    SCALAR(artistType, ArtistType, qint16)                           \
    SCALAR(lyricsRating, LyricsRating, qint16, 0)                    \
    SCALAR(canconA, CanconA, qint16, 0)                              \
    SCALAR(canconM, CanconM, qint16, 0)                              \
    SCALAR(canconP, CanconP, qint16, 0)                              \
    SCALAR(canconL, CanconL, qint16, 0)                              \
    SCALAR(canconFunding, CanconFunding, qint16)                     \
    SCALAR(canconFacilities, CanconFacilities, qint16)               \
    SCALAR(canconDirection, CanconDirection, qint16)                 \
    SCALAR(closedCaption, ClosedCaption, bool)
// clang-format on

// The descriptors, AssetAttr::artist for "artist" and so on, and the list of
// them all for code that goes over every attribute.
namespace AssetAttr {

#define TARN_ASSET_TEXT(key, Name, how, ...)                                                                           \
    inline constexpr AssetAttribute<QString> key{                                                                      \
        .name = u"" #key, .rule = AssetTextRule::how, .insertionDefault = u"" __VA_ARGS__};
#define TARN_ASSET_TEXT_WITH_OWN_SETTER(key, how) TARN_ASSET_TEXT(key, , how)
#define TARN_ASSET_SCALAR(key, Name, type, ...)                                                                        \
    inline constexpr AssetAttribute<type> key{.name = u"" #key __VA_OPT__(, .insertionDefault = __VA_ARGS__)};
TARN_ASSET_ATTRIBUTES(TARN_ASSET_TEXT, TARN_ASSET_TEXT_WITH_OWN_SETTER, TARN_ASSET_SCALAR)
#undef TARN_ASSET_TEXT
#undef TARN_ASSET_TEXT_WITH_OWN_SETTER
#undef TARN_ASSET_SCALAR

using AnyAttribute
    = std::variant<const AssetAttribute<QString>*, const AssetAttribute<qint16>*, const AssetAttribute<qint32>*,
                   const AssetAttribute<qint64>*, const AssetAttribute<bool>*>;

// In the order of the table.
#define TARN_ASSET_ENTRY(key, ...) &key,
inline constexpr AnyAttribute all[] = {TARN_ASSET_ATTRIBUTES(TARN_ASSET_ENTRY, TARN_ASSET_ENTRY, TARN_ASSET_ENTRY)};
#undef TARN_ASSET_ENTRY

} // namespace AssetAttr
