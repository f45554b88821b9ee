#include "catalogue/AssetDurations.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace AssetDurations {

namespace {

// The text as a decimal number in the C locale; 0 for anything else. An
// infinity or NaN would poison the arithmetic and counts as not a number.
double decimalNumber(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

} // namespace

DurationValues parsedDurationValues(const QString& text, bool isClipLength)
{
    DurationValues values;
    if (text.isEmpty())
        return values;
    if (isClipLength) {
        values.seconds = decimalNumber(text);
        return values;
    }
    const QStringList parts = text.split(u':');
    double* const entries[] = {&values.hours, &values.minutes, &values.seconds, &values.millis};
    for (qsizetype index = 0; index < parts.size() && index < 4; ++index)
        *entries[index] = decimalNumber(parts.at(index));
    return values;
}

quint64 millisForDurationValues(const DurationValues& values)
{
    // Long double holds every 64-bit integer exactly, so the sum of entries of
    // any sensible size is exact and a huge one saturates instead of
    // overflowing.
    const auto counted = [](double entry) { return entry > 0 ? std::trunc(static_cast<long double>(entry)) : 0.0L; };
    const long double total = std::trunc(static_cast<long double>(values.millis)) + counted(values.hours) * 3600000.0L
        + counted(values.minutes) * 60000.0L + counted(values.seconds) * 1000.0L;
    if (total <= 0)
        return 0;
    if (total >= static_cast<long double>(std::numeric_limits<quint64>::max()))
        return std::numeric_limits<quint64>::max();
    return static_cast<quint64>(total);
}

QString formattedStringFromMillis(quint64 millis, bool forAssetLength)
{
    const auto twoDigits = [](quint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    const quint64 hours = millis / 3600000;
    const quint64 minutes = (millis % 3600000) / 60000;
    const quint64 seconds = (millis % 60000) / 1000;
    const quint64 hundredths = (millis % 1000) / 10;
    if (forAssetLength)
        return twoDigits(minutes) + u':' + twoDigits(seconds);
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds) + u':' + twoDigits(hundredths);
}

MessageTimes messageTimes(const QString& startOfMessage, const QString& assetLength)
{
    const quint64 startMillis = millisForDurationValues(parsedDurationValues(startOfMessage, false));
    const quint64 lengthMillis = millisForDurationValues(parsedDurationValues(assetLength, true));
    const quint64 endMillis = lengthMillis > std::numeric_limits<quint64>::max() - startMillis
        ? std::numeric_limits<quint64>::max()
        : startMillis + lengthMillis;
    return {formattedStringFromMillis(lengthMillis, false), formattedStringFromMillis(endMillis, false)};
}

} // namespace AssetDurations
