#include "core/Localization.h"

#include "CoreMedia.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Localization, ReadsKeysAndTextsWithCommentsAndEscapes)
{
    Localization table;
    // The raw literal keeps each backslash, so the table itself has to turn \n into a line break,
    // in keys as well as in texts.
    ASSERT_TRUE(table.loadFromText(QStringLiteral(R"(/* Alerts */
"OKButtonText" = "OK";
// a line comment
"Connection encountered an error. \nError: %@"="Connection failed.\nError: %@" ;
"Quoted" = "say \"hi\" \\ \U00e9";
)")));
    EXPECT_EQ(table.count(), 3);
    EXPECT_EQ(table.localizedString(QStringLiteral("OKButtonText")), QStringLiteral("OK"));
    EXPECT_EQ(table.localizedString(QStringLiteral("Connection encountered an error. \nError: %@")),
              QStringLiteral("Connection failed.\nError: %@"));
    EXPECT_EQ(table.localizedString(QStringLiteral("Quoted")), QStringLiteral("say \"hi\" \\ é"));
    // An unknown key comes back as its own text.
    EXPECT_EQ(table.localizedString(QStringLiteral("Unknown key")), QStringLiteral("Unknown key"));
}

TEST(Localization, AMalformedTableChangesNothing)
{
    Localization table;
    ASSERT_TRUE(table.loadFromText(QStringLiteral("\"a\" = \"b\";")));
    // In order: no closing semicolon, no equals sign, an unclosed text and an unquoted key.
    for (const char* malformed : {"\"a\" = \"c\"", "\"a\" \"c\";", "\"a\" = \"c;", "a = \"c\";"})
        EXPECT_FALSE(table.loadFromText(QLatin1String(malformed))) << malformed;
    EXPECT_EQ(table.localizedString(QStringLiteral("a")), QStringLiteral("b"));
}

TEST(Localization, TheShippedTableLoads)
{
    Localization table;
    ASSERT_TRUE(table.load(QStringLiteral(TARN_SOURCE_DIR "/resources/strings/en.strings")));
    EXPECT_EQ(table.localizedString(QStringLiteral("CancelButtonText")), QStringLiteral("Cancel"));
    QTemporaryDir folder;
    // A missing file is reported as a failed load.
    EXPECT_FALSE(table.load(folder.filePath(QStringLiteral("missing.strings"))));
}
