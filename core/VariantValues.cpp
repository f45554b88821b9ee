#include "core/VariantValues.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

QString realText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

qsizetype skipSpaces(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return i;
}

qint64 leadingInteger(QStringView text)
{
    qsizetype i = skipSpaces(text);
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    const quint64 limit
        = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const quint64 digit = text[i].unicode() - u'0';
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

double leadingReal(QStringView text)
{
    const QByteArray latin = text.mid(skipSpaces(text)).toLatin1();
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    bool negative = false;
    if (begin != end && (*begin == '-' || *begin == '+'))
        negative = *begin++ == '-';
    // from_chars would also take "inf" and "nan", which are no numbers here.
    if (begin == end || !((*begin >= '0' && *begin <= '9') || *begin == '.'))
        return 0;
    double value = 0;
    if (std::from_chars(begin, end, value, std::chars_format::general).ec != std::errc())
        return 0;
    return negative ? -value : value;
}

} // namespace

namespace VariantValues {

VariantKind kindOf(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return VariantKind::Bool;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return VariantKind::Signed;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return VariantKind::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return VariantKind::Real;
    case QMetaType::QString:
        return VariantKind::Text;
    default:
        return VariantKind::Other;
    }
}

bool readBool(const QVariant& value)
{
    switch (kindOf(value)) {
    case VariantKind::Bool:
        return value.toBool();
    case VariantKind::Signed:
        return value.toLongLong() != 0;
    case VariantKind::Unsigned:
        return value.toULongLong() != 0;
    case VariantKind::Real:
        return value.toDouble() != 0;
    case VariantKind::Text: {
        const QString text = value.toString().trimmed();
        if (text.compare(u"YES", Qt::CaseInsensitive) == 0 || text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        return leadingReal(text) != 0;
    }
    case VariantKind::Other:
        break;
    }
    return false;
}

qint64 readInteger(const QVariant& value)
{
    switch (kindOf(value)) {
    case VariantKind::Bool:
        return value.toBool() ? 1 : 0;
    case VariantKind::Signed:
        return value.toLongLong();
    case VariantKind::Unsigned:
        return qint64(value.toULongLong());
    case VariantKind::Real: {
        // QVariant would round; the platform truncates.
        const double real = value.toDouble();
        if (std::isnan(real))
            return 0;
        if (real >= 0x1p63)
            return std::numeric_limits<qint64>::max();
        if (real <= -0x1p63)
            return std::numeric_limits<qint64>::min();
        return qint64(real);
    }
    case VariantKind::Text:
        return leadingInteger(value.toString());
    case VariantKind::Other:
        break;
    }
    return 0;
}

double readReal(const QVariant& value)
{
    switch (kindOf(value)) {
    case VariantKind::Bool:
        return value.toBool() ? 1 : 0;
    case VariantKind::Signed:
        return double(value.toLongLong());
    case VariantKind::Unsigned:
        return double(value.toULongLong());
    case VariantKind::Real:
        return value.toDouble();
    case VariantKind::Text:
        return leadingReal(value.toString());
    case VariantKind::Other:
        break;
    }
    return 0;
}

QString readText(const QVariant& value)
{
    switch (kindOf(value)) {
    case VariantKind::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case VariantKind::Signed:
        return QString::number(value.toLongLong());
    case VariantKind::Unsigned:
        return QString::number(value.toULongLong());
    case VariantKind::Real:
        return realText(value.toDouble());
    case VariantKind::Text:
        return value.toString();
    case VariantKind::Other:
        break;
    }
    return QString();
}

} // namespace VariantValues
