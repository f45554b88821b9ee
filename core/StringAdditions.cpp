#include "core/StringAdditions.h"

#include <QByteArray>
#include <QUrl>

#include <algorithm>

namespace {

bool isValidUtf16(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            // Steps over the low half, which the next round would otherwise take for a stray one.
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

QString trim(const QString& text)
{
    return text.isNull() ? QString() : text.trimmed();
}

bool containsString(const QString& haystack, const QString& needle, bool ignoringCase)
{
    // QString::contains() finds an empty needle in every text; here it is found in none.
    if (needle.isEmpty())
        return false;
    return haystack.contains(needle, ignoringCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
}

QString escapedUTF8StringWithForcedCharacters(const QString& text, const QString& forced)
{
    if (text.isNull() || !isValidUtf16(text))
        return {};
    // toPercentEncoding keeps the unreserved characters (letters, digits
    // - . _ ~) by itself and those of its exclude list; its include list wins
    // over both, which is where the forced characters go.
    static const QByteArray keep = QByteArrayLiteral("!$&'()*+,/:;=?@");
    QByteArray encode;
    for (const QChar c : forced)
        if (c.unicode() < 0x80)
            encode.append(static_cast<char>(c.unicode()));
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep, encode));
}

QString escapedUTF8String(const QString& text)
{
    // "a+b/c d" becomes "a%2Bb/c%20d". A percent sign is encoded too, so text that is already
    // escaped gets escaped twice.
    return escapedUTF8StringWithForcedCharacters(text, QStringLiteral("+&'\""));
}

QString stringSafeForFileSystem(const QString& text)
{
    if (text.isNull())
        return {};
    QString safe = text;
    // Both characters turn into the same one, so "a/b" and "a:b" end up as the same name.
    safe.replace(QLatin1Char('/'), QLatin1Char('+'));
    safe.replace(QLatin1Char(':'), QLatin1Char('+'));
    return safe;
}

QString stringSafeForAppleScript(const QString& text)
{
    if (text.isNull())
        return {};
    QString safe = text;
    safe.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return safe;
}

QString textWithoutXMLForbiddenCharacters(const QString& text)
{
    if (text.isNull())
        return text;
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Complete pairs are taken first, since the surrogate test below would drop both halves.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept.append(c);
            kept.append(text.at(++i));
            continue;
        }
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return are the only characters below U+0020 that stay.
        const bool control = u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r';
        if (control || c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        kept.append(c);
    }
    return kept;
}

QString escapedControlCharacters(const QString& text)
{
    const auto isControl = [](char16_t u) { return (u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F); };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!isControl(u))
            shown.append(c);
        else if (u == u'\n')
            shown.append(QLatin1String("\\n"));
        else if (u == u'\r')
            shown.append(QLatin1String("\\r"));
        else if (u < 0x80)
            shown.append(QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0')));
        else
            shown.append(QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0')));
    }
    return shown;
}
