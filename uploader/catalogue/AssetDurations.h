#pragma once

#include <QString>

// The time texts of an asset: the clip length (assetLength: seconds of an
// advertising spot, "mm:ss" otherwise), and the start, length and end of an
// advertising message ("hh:mm:ss:cc").
namespace AssetDurations {

// The start of message an advertising video gets when none was given.
inline const QString defaultStartOfMessage = QStringLiteral("00:00:00:00");

// A time text taken apart. Each entry is a decimal number as read, possibly
// fractional or negative; millisForDurationValues decides what counts.
struct DurationValues {
    double hours = 0;
    double minutes = 0;
    double seconds = 0;
    double millis = 0;

    bool operator==(const DurationValues&) const = default;
};

// A clip length is one decimal number of seconds. Any other time text is split
// at ":" into hours, minutes, seconds and millis in that order; missing parts
// and parts (or a whole clip length) that are not numbers read as 0, and so
// does a null or empty text.
DurationValues parsedDurationValues(const QString& text, bool isClipLength);

// millis + hours, minutes and seconds in milliseconds, each entry cut to an
// integer; negative hours, minutes and seconds do not count, millis always
// does. A total below 0 gives 0 and one beyond 64 bits the largest value.
quint64 millisForDurationValues(const DurationValues& values);

// "hh:mm:ss:cc" (cc: hundredths of a second), or with `forAssetLength`
// "mm:ss" without the hours. Every number has at least two digits.
QString formattedStringFromMillis(quint64 millis, bool forAssetLength);

// What the length check of an advertising video makes of a start of message
// and a clip length in seconds.
struct MessageTimes {
    QString duration;
    QString endOfMessage;

    bool operator==(const MessageTimes&) const = default;
};

// The start is read as hh:mm:ss:ms while the texts written end in hundredths;
// with the default start both are 0.
MessageTimes messageTimes(const QString& startOfMessage, const QString& assetLength);

} // namespace AssetDurations
