#include "core/Localization.h"

#include "core/Logging.h"

#include <QFile>

#include <optional>

namespace {

// Reads the .strings syntax: quoted key, "=", quoted value, ";", with
// white space and /* */ or // comments between the tokens.
class StringsReader {
public:
    // Only a reference to the text is kept, so the text must outlive the reader.
    explicit StringsReader(const QString& text)
        : text(text)
    {
    }

    // One missing token, even the last ";", discards the whole result. When a key occurs twice,
    // the later entry wins.
    std::optional<QHash<QString, QString>> read()
    {
        QHash<QString, QString> entries;
        // Blanks are skipped before the end is tested, so white space or a comment after the last
        // entry does not start another one.
        while (skipBlanks(), at < text.size()) {
            const auto key = quoted();
            skipBlanks();
            if (!key || !take(QLatin1Char('=')))
                return std::nullopt;
            skipBlanks();
            const auto value = quoted();
            skipBlanks();
            if (!value || !take(QLatin1Char(';')))
                return std::nullopt;
            entries.insert(*key, *value);
        }
        return entries;
    }

private:
    void skipBlanks()
    {
        while (at < text.size()) {
            if (text[at].isSpace()) {
                ++at;
            } else if (text.mid(at, 2) == QLatin1String("/*")) {
                const qsizetype end = text.indexOf(QLatin1String("*/"), at + 2);
                at = end < 0 ? text.size() : end + 2;
            } else if (text.mid(at, 2) == QLatin1String("//")) {
                const qsizetype end = text.indexOf(QLatin1Char('\n'), at);
                at = end < 0 ? text.size() : end + 1;
            } else {
                return;
            }
        }
    }

    // Moves on only when the character matches; otherwise the position stays where it was.
    bool take(QChar c)
    {
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }

    // Leaves the position just behind the closing quote. Nothing means a missing quote or a bad
    // escape, while "" is a valid empty text.
    std::optional<QString> quoted()
    {
        if (!take(QLatin1Char('"')))
            return std::nullopt;
        QString result;
        while (at < text.size()) {
            const QChar c = text[at++];
            if (c == QLatin1Char('"'))
                return result;
            if (c != QLatin1Char('\\')) {
                result += c;
                continue;
            }
            if (at >= text.size())
                return std::nullopt;
            const QChar escaped = text[at++];
            switch (escaped.unicode()) {
            case 'n':
                result += QLatin1Char('\n');
                break;
            case 't':
                result += QLatin1Char('\t');
                break;
            case 'r':
                result += QLatin1Char('\r');
                break;
            case 'U':
            case 'u': {
                bool ok = false;
                // Four hexadecimal digits give one UTF-16 unit: \U00e9 becomes é. A character
                // beyond 16 bits takes two such escapes in a row.
                const ushort code = text.mid(at, 4).toUShort(&ok, 16);
                if (!ok)
                    return std::nullopt;
                result += QChar(code);
                at += 4;
                break;
            }
            default:
                // Any other escaped character stands for itself, which covers \" and \\.
                result += escaped;
            }
        }
        return std::nullopt;
    }

    const QString& text;
    qsizetype at = 0;
};

} // namespace

Localization& Localization::shared()
{
    static Localization table;
    return table;
}

bool Localization::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        tarnLog("Cannot read the string table %s: %s", qUtf8Printable(path), qUtf8Printable(file.errorString()));
        return false;
    }
    if (!loadFromText(QString::fromUtf8(file.readAll()))) {
        tarnLog("The string table %s is malformed", qUtf8Printable(path));
        return false;
    }
    return true;
}

bool Localization::loadFromText(const QString& text)
{
    auto read = StringsReader(text).read();
    if (!read)
        return false;
    entries = std::move(*read);
    return true;
}

QString Localization::localizedString(const QString& key) const
{
    return entries.value(key, key);
}

QString tarnLocalizedString(const QString& key)
{
    return Localization::shared().localizedString(key);
}

QString filledFormat(const QString& format, const QStringList& values)
{
    QString result;
    qsizetype from = 0;
    qsizetype next = 0;
    // "%@ of %@" with 3 and 10: the first match at 0 adds "3" and moves `from` to 2, the second at
    // 6 adds " of " and "10". With 3 alone the result is "3 of ", and surplus values are ignored.
    for (qsizetype at = format.indexOf(u"%@"); at >= 0; at = format.indexOf(u"%@", from)) {
        result += format.mid(from, at - from);
        if (next < values.size())
            result += values.at(next++);
        from = at + 2;
    }
    return result + format.mid(from);
}
