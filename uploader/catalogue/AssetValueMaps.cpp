#include "catalogue/AssetValueMaps.h"

#include "core/Localization.h"

#include <limits>

namespace AssetValueMaps {

namespace {

// The entry at `index`, or null outside the list.
QString entryAt(const QStringList& list, qint64 index)
{
    // The comparison is signed, so callers with 1-based codes may pass code - 1 unchecked: code 0
    // arrives as -1 and ends here.
    if (index < 0 || index >= list.size())
        return QString();
    return list.at(index);
}

} // namespace

QString videoTypeString(std::optional<qint16> videoTypeCode)
{
    // The last position, 5, is the fallback, so appending a name to the list would move the
    // fallback as well.
    const qsizetype legacy = videoTypeNames.size() - 1;
    if (!videoTypeCode || *videoTypeCode < 0 || *videoTypeCode >= legacy)
        return videoTypeNames.at(legacy);
    return videoTypeNames.at(*videoTypeCode);
}

qint16 videoTypeCodeForString(const QString& text)
{
    const qsizetype index = text.isNull() ? -1 : videoTypeNames.indexOf(text);
    return static_cast<qint16>(index < 0 ? videoTypeNames.size() - 1 : index);
}

QString rightsSocietyString(std::optional<qint16> rightsSociety)
{
    // A 1-based code: 1 gives index 0, "ASCAP", and 14 gives index 13, "SIAE"; 0 and 15 fall
    // outside and give null.
    return rightsSociety ? entryAt(rightsSocietyNames, qint64(*rightsSociety) - 1) : QString();
}

QString lyricsRatingString(std::optional<qint16> lyricsRating)
{
    return lyricsRating ? entryAt(lyricsRatingNames, qint64(*lyricsRating) - 1) : QString();
}

QString canconFundingString(std::optional<qint16> canconFunding)
{
    return entryAt(canconFundingNames, canconFunding.value_or(0));
}

QString canconFlagString(std::optional<qint16> code)
{
    return code.value_or(0) > 0 ? QStringLiteral("1") : QStringLiteral("0");
}

QString canconLevelString(std::optional<qint16> level)
{
    const QString key = level ? entryAt(canconLevelKeys, *level) : QString();
    return key.isNull() ? QString() : tarnLocalizedString(key);
}

qint16 canconValueForString(const QString& text)
{
    // Compares with the localised texts, not the keys. Should two levels share a translation, the
    // lower one wins.
    for (qsizetype level = 0; level < canconLevelKeys.size(); ++level) {
        if (text == tarnLocalizedString(canconLevelKeys.at(level)))
            return static_cast<qint16>(level);
    }
    return 0;
}

QString closedCaptionString(std::optional<bool> closedCaption)
{
    return tarnLocalizedString(closedCaption.value_or(false) ? QStringLiteral("Yes") : QStringLiteral("No"));
}

bool closedCaptionValueForString(const QString& text)
{
    return text == tarnLocalizedString(QStringLiteral("Yes"));
}

QString genreString(std::optional<qint16> genre, const QString& assetType, const QVariantMap& credentials)
{
    if (!genre || *genre <= 0)
        return QString();
    QString listKey;
    if (assetType == QLatin1String("Video"))
        listKey = videoGenresKey;
    else if (assetType == QLatin1String("Audio"))
        listKey = audioGenresKey;
    else
        return QString();
    // Credentials without the list yield an empty one, so every genre then gives a null text.
    return entryAt(credentials.value(listKey).toStringList(), qint64(*genre) - 1);
}

qint16 genreIndexFromXMLValue(const QString& name, const QVariantMap& credentials)
{
    if (name.isNull())
        return 0;
    const qsizetype index = credentials.value(videoGenresKey).toStringList().indexOf(name);
    // A position the Integer 16 attribute cannot hold is no genre either.
    if (index < 0 || index >= std::numeric_limits<qint16>::max())
        return 0;
    return static_cast<qint16>(index + 1);
}

QString artistTypeString(std::optional<qint16> artistType)
{
    if (!artistType || *artistType <= 0)
        return QString();
    // Artist type 1 becomes "0" and 3 becomes "2".
    return QString::number(*artistType - 1);
}

std::optional<qint64> integerNumberFromText(const QString& text)
{
    if (text.isNull())
        return std::nullopt;
    qsizetype position = 0;
    while (position < text.size() && text.at(position).isSpace())
        ++position;
    bool negative = false;
    if (position < text.size() && (text.at(position) == u'+' || text.at(position) == u'-')) {
        negative = text.at(position) == u'-';
        ++position;
    }
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    qint64 magnitude = 0;
    bool saturated = false;
    for (; position < text.size(); ++position) {
        const char16_t character = text.at(position).unicode();
        if (character < u'0' || character > u'9')
            break;
        const int digit = character - u'0';
        // Tests before multiplying, so magnitude itself cannot overflow. With 922337203685477580
        // read so far, a digit 7 still fits and gives the largest value, while an 8 sets the flag.
        // The flag stays set whatever digits follow.
        if (magnitude > (largest - digit) / 10)
            saturated = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    // The smallest value has no positive counterpart in 64 bits, so its exact text also arrives
    // here as saturated and still comes out right.
    if (saturated)
        return negative ? std::numeric_limits<qint64>::min() : largest;
    return negative ? -magnitude : magnitude;
}

QString textFromIntegerNumber(std::optional<qint64> number)
{
    return number ? QString::number(*number) : QString();
}

} // namespace AssetValueMaps
