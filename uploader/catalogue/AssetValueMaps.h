#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The small integer codes an asset stores for its descriptive metadata, and the
// texts the service's vocabularies and the metadata editor use for them. A code
// without a text gives a null QString; a document that carries it writes its
// element empty.
namespace AssetValueMaps {

// Index = videoTypeCode; the last one stands for every other code.
inline const QStringList videoTypeNames
    = {QStringLiteral("NTSC_SD"), QStringLiteral("NTSC_HD"), QStringLiteral("PAL_SD"),
       QStringLiteral("PAL_HD"),  QStringLiteral("PREVIEW"), QStringLiteral("LEGACY")};

// Index + 1 = rightsSociety.
inline const QStringList rightsSocietyNames
    = {QStringLiteral("ASCAP"), QStringLiteral("BMI"),   QStringLiteral("SESAC"),  QStringLiteral("SoundExchange"),
       QStringLiteral("SOCAN"), QStringLiteral("CMRRA"), QStringLiteral("SODRAC"), QStringLiteral("SPACQ"),
       QStringLiteral("STIM"),  QStringLiteral("PRS"),   QStringLiteral("GEMA"),   QStringLiteral("APRA"),
       QStringLiteral("PPL"),   QStringLiteral("SIAE")};

// Index + 1 = lyricsRating.
inline const QStringList lyricsRatingNames = {QStringLiteral("NonExplicit"), QStringLiteral("Explicit")};

// Index = canconFunding.
inline const QStringList canconFundingNames
    = {QStringLiteral("None"),      QStringLiteral("FACTOR"),      QStringLiteral("MUCHFACT"),
       QStringLiteral("VIDEOFACT"), QStringLiteral("MUSICACTION"), QStringLiteral("BRAVOFACT"),
       QStringLiteral("MAXFACT"),   QStringLiteral("PROMOFACT")};

// Localisation keys of the Canadian-content levels, index = canconM/A/P/L.
inline const QStringList canconLevelKeys = {QStringLiteral("None"), QStringLiteral("Partial"), QStringLiteral("Full")};

// The credentials' genre lists, as the login delivers them.
inline const QString videoGenresKey = QStringLiteral("videoGenres");
inline const QString audioGenresKey = QStringLiteral("audioGenres");

// Any code other than 0 to 4, unset included, is "LEGACY".
QString videoTypeString(std::optional<qint16> videoTypeCode);
// The position among videoTypeNames; 5 (legacy) for any other text or null.
qint16 videoTypeCodeForString(const QString& text);

// Null for 0, unset and codes outside the list.
QString rightsSocietyString(std::optional<qint16> rightsSociety);
QString lyricsRatingString(std::optional<qint16> lyricsRating);

// Unset reads as 0 ("None"); a code outside the list has no text.
QString canconFundingString(std::optional<qint16> canconFunding);
// canconDirection and canconFacilities: "1" above 0, "0" otherwise.
QString canconFlagString(std::optional<qint16> code);

// The localised level text of 0, 1, 2; null for anything else, unset included.
QString canconLevelString(std::optional<qint16> level);
// 0 for the localised "None", 1 for "Partial", 2 for "Full", 0 for anything else.
qint16 canconValueForString(const QString& text);

// The localised "Yes" for true, the localised "No" for false and unset.
QString closedCaptionString(std::optional<bool> closedCaption);
// True exactly for the localised "Yes".
bool closedCaptionValueForString(const QString& text);

// Entry genre − 1 of the credentials' "videoGenres" for a video asset type,
// "audioGenres" for an audio one; null for other types, genre ≤ 0 or unset, and
// a genre beyond the list.
QString genreString(std::optional<qint16> genre, const QString& assetType, const QVariantMap& credentials);
// The 1-based position of `name` in the credentials' "videoGenres"; 0 (no genre)
// for null or a name not in the list. The video list serves every kind of
// asset, so an audio-only genre name is not found.
qint16 genreIndexFromXMLValue(const QString& name, const QVariantMap& credentials);

// The service counts artist types from 0 while the asset keeps 0 for "none":
// the decimal text of artistType − 1, null for 0 and unset.
QString artistTypeString(std::optional<qint16> artistType);

// The number views of text attributes (releaseYear, bpm, …). A text reads as
// its leading integer after white space, as the editor's number fields always
// did: "2009" and " 2009 " give 2009, "12 bpm" gives 12, a text without a
// leading integer gives 0 and one beyond 64 bits the nearest limit; a null text
// gives nothing.
std::optional<qint64> integerNumberFromText(const QString& text);
// The decimal text of the number; null for nothing.
QString textFromIntegerNumber(std::optional<qint64> number);

} // namespace AssetValueMaps
