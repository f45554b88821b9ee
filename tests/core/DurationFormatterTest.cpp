#include "core/DurationFormatter.h"
#include "core/TARNAssetLengthFormatter.h"
#include "core/TARNTimeDurationFormatter.h"

#include <gtest/gtest.h>

namespace {

using Check = DurationFormatter::PartialCheck;
using Outcome = Check::Outcome;

// What a text field proposes when `typed` is typed at the end of `text`.
Check typeAtEnd(const DurationFormatter& formatter, const QString& text, const QString& typed)
{
    // The caret stands at the end before and after the edit: typing "3" after "12:" proposes
    // "12:3" with the caret moving from 3 to 4.
    const int length = static_cast<int>(text.size());
    return formatter.isPartialStringValid(text + typed, {length + static_cast<int>(typed.size()), 0}, text, {length, 0},
                                          false);
}

// Types each character at the end, taking every replacement as the field would.
QString typeAll(const DurationFormatter& formatter, const QString& characters)
{
    QString text;
    for (const QChar c : characters) {
        const Check check = typeAtEnd(formatter, text, QString(c));
        // Each step must come back as Replaced, even where the text stays as typed, because the
        // next step starts from check.text.
        EXPECT_EQ(check.outcome, Outcome::Replaced) << qPrintable(text) << " + " << qPrintable(QString(c));
        EXPECT_EQ(check.caret, check.text.size());
        text = check.text;
    }
    return text;
}

} // namespace

TEST(DurationFormatter, TypingDigitsPutsColonsAfterEveryPair)
{
    const TARNTimeDurationFormatter duration;
    const TARNAssetLengthFormatter assetLength;
    struct Case {
        // A reference to the base class lets one table hold both formatters; they are declared
        // before the table and so outlive it.
        const DurationFormatter& formatter;
        const char* typed;
        const char* shown;
    };
    // Typed colons do not count, only digits do: "1::2" stays "1" through both colons and becomes
    // "12:" with the 2. A full pair gets its colon at once unless the digit limit is reached, so
    // four digits end in a colon for the duration but not for the asset length.
    const Case cases[] = {
        {duration, "1", "1"},
        {duration, "12", "12:"},
        {duration, "123", "12:3"},
        {duration, "123456", "12:34:56:"},
        {duration, "12345678", "12:34:56:78"},
        {duration, "12:34", "12:34:"},
        {duration, "1::2", "12:"},
        {assetLength, "12", "12:"},
        {assetLength, "1234", "12:34"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(typeAll(c.formatter, QString::fromUtf8(c.typed)), QString::fromUtf8(c.shown)) << c.typed;
}

TEST(DurationFormatter, RefusesCharactersOtherThanDigitsAndColons)
{
    const TARNTimeDurationFormatter formatter;
    // "1a" shows that one bad character refuses the whole edit, and the Arabic-Indic digit that
    // being a digit in Unicode is not enough.
    for (const char* typed : {"a", " ", "-", "1a", "٣"}) {
        const Check check = typeAtEnd(formatter, QStringLiteral("12:"), QString::fromUtf8(typed));
        EXPECT_EQ(check.outcome, Outcome::Refused) << typed;
        EXPECT_EQ(check.errorDescription, DurationFormatter::notAllowedCharactersDescription()) << typed;
    }
}

TEST(DurationFormatter, RefusesADigitBeyondTheLimit)
{
    const TARNTimeDurationFormatter duration;
    const TARNAssetLengthFormatter assetLength;
    struct Case {
        const DurationFormatter& formatter;
        const char* text;
    };
    const Case cases[] = {{duration, "12:34:56:78"}, {assetLength, "12:34"}};
    for (const Case& c : cases) {
        const Check check = typeAtEnd(c.formatter, QString::fromUtf8(c.text), QStringLiteral("9"));
        EXPECT_EQ(check.outcome, Outcome::Refused) << c.text;
        EXPECT_EQ(check.errorDescription, c.formatter.tooManyDigitsDescription()) << c.text;
        // The message has to name the limit of the formatter in use, which differs between the two
        // rows.
        EXPECT_TRUE(check.errorDescription.contains(QString::number(c.formatter.maxDigits())));
    }
    // A digit typed into the middle counts as well.
    const Check inserted = duration.isPartialStringValid(QStringLiteral("192:34:56:78"), {2, 0},
                                                         QStringLiteral("12:34:56:78"), {1, 0}, false);
    // The 9 goes in after the first digit, making nine digits where eight fit, so the limit is on
    // the whole text and not on the caret's position.
    EXPECT_EQ(inserted.outcome, Outcome::Refused);
}

TEST(DurationFormatter, AcceptsAnEmptyText)
{
    const TARNTimeDurationFormatter formatter;
    // Removing the last character is Accepted rather than Replaced: there is nothing to reformat.
    EXPECT_EQ(formatter.isPartialStringValid(QString(), {0, 0}, QStringLiteral("1"), {1, 0}, true).outcome,
              Outcome::Accepted);
}

TEST(DurationFormatter, DeletingAColonTakesTheDigitOnTheKeysSide)
{
    const TARNTimeDurationFormatter formatter;
    struct Case {
        const char* original;
        int originalCaret;
        const char* proposed;
        int proposedCaret;
        // Both keys can propose the same thing: "12:34" becomes "1234" with caret 2 either way.
        // This flag says which neighbouring digit has to go.
        bool backspace;
        const char* text;
        int caret;
    };
    // Removing only a colon leaves the digits as they were, and formatting would put it straight
    // back. So a digit goes too: Backspace in "12:34" at 3 drops the 2, and 134 is shown as "13:4"
    // with one digit before the caret. Delete at 2 drops the 3, giving "12:4"; two digits precede
    // the caret, which lands behind the colon at 3. In "12:" Delete finds no digit to take, so the
    // text stays and only the caret moves.
    const Case cases[] = {
        // Backspace after the colon: the digit before it goes, the caret follows.
        {"12:34", 3, "1234", 2, true, "13:4", 1},
        {"12:34:56:", 9, "12:34:56", 8, true, "12:34:5", 7},
        {"12:", 3, "12", 2, true, "1", 1},
        // Delete before the colon: the digit after it goes.
        {"12:34", 2, "1234", 2, false, "12:4", 3},
        {"12:34:56", 5, "12:3456", 5, false, "12:34:6", 6},
        {"12:", 2, "12", 2, false, "12:", 3},
        // A digit removed elsewhere only closes the gap.
        {"12:34:5", 4, "12:4:5", 3, true, "12:45:", 3},
        {"12:34", 1, "1:34", 1, false, "13:4", 1},
    };
    for (const Case& c : cases) {
        const Check check
            = formatter.isPartialStringValid(QString::fromUtf8(c.proposed), {c.proposedCaret, 0},
                                             QString::fromUtf8(c.original), {c.originalCaret, 0}, c.backspace);
        EXPECT_EQ(check.outcome, Outcome::Replaced) << c.proposed;
        EXPECT_EQ(check.text, QString::fromUtf8(c.text)) << c.proposed << (c.backspace ? " backspace" : " delete");
        EXPECT_EQ(check.caret, c.caret) << c.proposed << (c.backspace ? " backspace" : " delete");
    }
}

TEST(DurationFormatter, TheTextIsTheValue)
{
    const TARNTimeDurationFormatter formatter;
    EXPECT_EQ(formatter.stringForObjectValue(QStringLiteral("00:30")), QStringLiteral("00:30"));
    EXPECT_EQ(formatter.stringForObjectValue(30), QStringLiteral("30"));
    // An invalid variant gives a null string, not merely an empty one.
    EXPECT_TRUE(formatter.stringForObjectValue(QVariant()).isNull());

    QVariant value;
    // This direction does no checking: text that typing could not produce is still taken over as
    // the value.
    EXPECT_TRUE(formatter.getObjectValue(&value, QStringLiteral("not a duration")));
    EXPECT_EQ(value, QVariant(QStringLiteral("not a duration")));
}
