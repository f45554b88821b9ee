#include "core/StringAdditions.h"

#include <gtest/gtest.h>

TEST(StringAdditions, TrimKeepsNothingApartFromTheEmptyText)
{
    EXPECT_TRUE(trim(QString()).isNull());

    const QString blank = trim(QStringLiteral("   \n"));
    // Text made up of white space alone trims to empty but not to null, so a caller can still tell
    // it from absent text.
    EXPECT_FALSE(blank.isNull());
    EXPECT_TRUE(blank.isEmpty());
}

TEST(StringAdditions, TrimRemovesWhiteSpaceAndLineBreaksAtBothEndsOnly)
{
    EXPECT_EQ(trim(QStringLiteral("\t Take 1 \r\n")), QStringLiteral("Take 1"));
    // The no-break space and the Unicode line separator count as white space too, while the two
    // blanks inside are kept.
    EXPECT_EQ(trim(QStringLiteral("\u00a0A  B\u2028")), QStringLiteral("A  B"));
}

TEST(StringAdditions, ContainsStringIgnoresCaseOnlyWhenAsked)
{
    struct Case {
        const char* haystack;
        const char* needle;
        bool ignoringCase;
        bool contains;
    };
    // An empty needle is found nowhere, not even in an empty text. QString::contains() would
    // answer true for it, so the function cannot simply forward to that.
    const Case cases[] = {
        {"xabcx", "ABC", false, false}, {"xabcx", "ABC", true, true}, {"xabcx", "abc", false, true},
        {"xabcx", "", false, false},    {"xabcx", "", true, false},   {"", "", false, false},
        {"abc", "abcd", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(containsString(QString::fromUtf8(c.haystack), QString::fromUtf8(c.needle), c.ignoringCase),
                  c.contains)
            << c.haystack << " / " << c.needle << " / " << c.ignoringCase;
    EXPECT_FALSE(containsString(QStringLiteral("abc"), QString()));
    // Without the third argument the search respects case.
    EXPECT_TRUE(containsString(QStringLiteral("xabcx"), QStringLiteral("abc")));
}

TEST(StringAdditions, EscapedUTF8StringEncodesAllButTheKeptCharacters)
{
    struct Case {
        const char* text;
        const char* escaped;
    };
    // Each UTF-8 byte that is not kept becomes a percent sign and two upper-case hex digits, so é
    // gives two groups and the musical clef, a surrogate pair in UTF-16, gives four. The plus sign
    // and the ampersand are encoded, whereas the slash and the equals sign stay.
    const Case cases[] = {
        {"a b&c+d", "a%20b%26c%2Bd"},
        {"é", "%C3%A9"},
        {"x=y/z", "x=y/z"},
        {"AZaz09!$()*,-.:;=?@_~/", "AZaz09!$()*,-.:;=?@_~/"},
        {"'\"", "%27%22"},
        {"<a>%#[]{}|\\^`\n", "%3Ca%3E%25%23%5B%5D%7B%7D%7C%5C%5E%60%0A"},
        {"𝄞", "%F0%9D%84%9E"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escapedUTF8String(QString::fromUtf8(c.text)), QString::fromUtf8(c.escaped)) << c.text;
}

TEST(StringAdditions, EscapedUTF8StringWithForcedCharactersEncodesTheForcedOnesToo)
{
    // Unlike escapedUTF8String(), this function leaves the plus sign and the ampersand alone
    // unless they are listed. Listing a character encodes it even if it is an ordinary letter, as
    // a becoming %61 shows.
    EXPECT_EQ(escapedUTF8StringWithForcedCharacters(QStringLiteral("a+b&c/d~e"), QString()),
              QStringLiteral("a+b&c/d~e"));
    EXPECT_EQ(escapedUTF8StringWithForcedCharacters(QStringLiteral("a+b&c/d~e"), QStringLiteral("/~a")),
              QStringLiteral("%61+b&c%2Fd%7Ee"));
}

TEST(StringAdditions, EscapedUTF8StringGivesNothingForTextWithoutAUtf8Form)
{
    EXPECT_TRUE(escapedUTF8String(QString()).isNull());
    const QString escapedEmpty = escapedUTF8String(QStringLiteral(""));
    EXPECT_FALSE(escapedEmpty.isNull());
    EXPECT_TRUE(escapedEmpty.isEmpty());

    // The two halves of one surrogate pair. Alone, neither has a UTF-8 form, and the whole result
    // is then null instead of a partly escaped text. The checks place a high half at the end, a
    // low half at the start and a high half before an ordinary letter.
    const QChar high(0xD834);
    const QChar low(0xDD1E);
    EXPECT_TRUE(escapedUTF8String(QStringLiteral("a") + high).isNull());
    EXPECT_TRUE(escapedUTF8String(QString(low) + QStringLiteral("a")).isNull());
    EXPECT_TRUE(escapedUTF8String(QString(high) + QStringLiteral("a")).isNull());
}

TEST(StringAdditions, StringSafeForFileSystemReplacesSeparatorsWithPlus)
{
    // The slash and the colon are each replaced by one plus sign, so the length stays the same; a
    // backslash is not treated as a separator.
    EXPECT_EQ(stringSafeForFileSystem(QStringLiteral("AC/DC: Live")), QStringLiteral("AC+DC+ Live"));
    EXPECT_EQ(stringSafeForFileSystem(QStringLiteral("a\\b.c")), QStringLiteral("a\\b.c"));
    EXPECT_TRUE(stringSafeForFileSystem(QString()).isNull());
}

TEST(StringAdditions, StringSafeForAppleScriptDoublesBackslashesOnly)
{
    // Read without the C++ escapes, C:\new becomes C:\\new and the final backslash is doubled too.
    // The double quotes pass through unescaped.
    EXPECT_EQ(stringSafeForAppleScript(QStringLiteral("C:\\new \"mix\"\\")), QStringLiteral("C:\\\\new \"mix\"\\\\"));
    EXPECT_TRUE(stringSafeForAppleScript(QString()).isNull());
}

TEST(StringAdditions, XMLForbiddenCharactersAreDroppedAndTheRestKept)
{
    QString text = QStringLiteral("a");
    // Tab, line feed and carriage return are the only control characters below a space that XML
    // 1.0 allows. NUL, vertical tab, 0x1F, 0xFFFE and 0xFFFF have to disappear without a
    // replacement.
    for (const char16_t c : {u'\0', u'b', u'\v', u'c', u'\t', u'd', u'\n', u'e', u'\r', u'f', char16_t(0x1F),
                             char16_t(0xFFFE), char16_t(0xFFFF), char16_t(0xE9)})
        text.append(QChar(c));
    text.append(QString::fromUtf16(u"\U0001F3B5"));
    EXPECT_EQ(textWithoutXMLForbiddenCharacters(text), QString::fromUtf16(u"abc\td\ne\rf\u00E9\U0001F3B5"));
    QString unpaired = QStringLiteral("x");
    // Half a surrogate pair is dropped, whereas the complete pair appended above survives. The
    // filter therefore has to look at neighbouring units together and not at one at a time.
    unpaired.append(QChar(0xD800));
    unpaired.append(u'y');
    EXPECT_EQ(textWithoutXMLForbiddenCharacters(unpaired), QStringLiteral("xy"));
    EXPECT_TRUE(textWithoutXMLForbiddenCharacters(QString()).isNull());
    EXPECT_FALSE(textWithoutXMLForbiddenCharacters(QStringLiteral("")).isNull());
}

TEST(StringAdditions, ControlCharactersBecomeVisibleEscapes)
{
    const struct {
        const char* label;
        QString text;
        QString shown;
    } cases[] = {
        {"plain text", QStringLiteral("Ann Clip.mov"), QStringLiteral("Ann Clip.mov")},
        {"line breaks", QStringLiteral("a\nb\rc"), QStringLiteral("a\\nb\\rc")},
        {"a terminal's escape", QStringLiteral("\x1b[2Kx"), QStringLiteral("\\x1b[2Kx")},
        {"other C0 controls and DEL", QString::fromUtf16(u"\u0000\u0007\u000b\u001f\u007f", 5),
         QStringLiteral("\\x00\\x07\\x0b\\x1f\\x7f")},
        {"C1 controls", QString::fromUtf16(u"a\u009bb\u0085"), QStringLiteral("a\\u009bb\\u0085")},
        {"a tab, backslashes and letters stay", QString::fromUtf16(u"a\tb\\n \u00e9\U0001F3B5"),
         QString::fromUtf16(u"a\tb\\n \u00e9\U0001F3B5")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapedControlCharacters(c.text), c.shown) << c.label;
    EXPECT_TRUE(escapedControlCharacters(QString()).isNull());
}
