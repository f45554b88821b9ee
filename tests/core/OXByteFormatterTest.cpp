#include "core/OXByteFormatter.h"

#include <gtest/gtest.h>

TEST(OXByteFormatter, ShowsTwoDecimalsOfTheLargestUnitUpToTerabytes)
{
    struct Case {
        QVariant bytes;
        const char* shown;
    };
    // 1536 / 1024 gives 1.50 KB, while 1023 is still below the first step and stays in bytes.
    // Terabytes are the last unit, so 2048 of them are not scaled further. The rows also vary the
    // number type inside the variant: int, unsigned 64-bit, double and float.
    const Case cases[] = {
        {1536, "1.50 KB"},
        {500, "500.00 B"},
        {1048576, "1.00 MB"},
        {0, "0.00 B"},
        {1023, "1023.00 B"},
        {1024, "1.00 KB"},
        {qulonglong(3221225472ULL), "3.00 GB"},
        {2.5 * 1099511627776.0, "2.50 TB"},
        {2048.0 * 1099511627776.0, "2048.00 TB"},
        {1.5f, "1.50 B"},
    };
    const OXByteFormatter formatter(QLocale::c());
    for (const Case& c : cases)
        EXPECT_EQ(formatter.stringForObjectValue(c.bytes), QString::fromUtf8(c.shown)) << c.shown;
}

TEST(OXByteFormatter, WritesTheLocalesDecimalSeparator)
{
    const OXByteFormatter formatter(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatter.stringForObjectValue(1536), QStringLiteral("1,50 KB"));
    // No grouping separator is written, otherwise this would read 1.023,00 in German.
    EXPECT_EQ(formatter.stringForObjectValue(1023), QStringLiteral("1023,00 B"));
}

TEST(OXByteFormatter, GivesAStringBackUnchangedAndNothingForOtherValues)
{
    const OXByteFormatter formatter(QLocale::c());
    EXPECT_EQ(formatter.stringForObjectValue(QStringLiteral("3 files")), QStringLiteral("3 files"));
    EXPECT_TRUE(formatter.stringForObjectValue(QVariant()).isNull());
    // QVariant can convert a list with a single string to that string, so this shows that such a
    // list is still not taken for text.
    EXPECT_TRUE(formatter.stringForObjectValue(QVariant::fromValue(QStringList{QStringLiteral("1")})).isNull());
}

TEST(OXByteFormatter, NamesTheUnitsByWhatTheyAreWhenAskedTo)
{
    const OXByteFormatter formatter(QLocale::c(), OXByteFormatter::UnitNames::Binary);
    EXPECT_EQ(formatter.stringForObjectValue(500), QStringLiteral("500.00 B"));
    EXPECT_EQ(formatter.stringForObjectValue(1536), QStringLiteral("1.50 KiB"));
    EXPECT_EQ(formatter.stringForObjectValue(380462858.0), QStringLiteral("362.84 MiB"));
    EXPECT_EQ(formatter.stringForObjectValue(qulonglong(3221225472ULL)), QStringLiteral("3.00 GiB"));
    EXPECT_EQ(formatter.stringForObjectValue(2.5 * 1099511627776.0), QStringLiteral("2.50 TiB"));
}
