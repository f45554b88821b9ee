#include "catalogue/AssetValueMaps.h"

#include "core/Localization.h"

#include <gtest/gtest.h>

#include <limits>

using namespace AssetValueMaps;

namespace {

using Code = std::optional<qint16>;

struct CodeCase {
    Code code;
    QString text; // null: no text
};

// Texts that differ from their keys, so that a lookup that skips the table shows.
class AssetValueMapsLocalized : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Localization::shared().loadFromText(QStringLiteral(
            R"("Yes" = "Oui"; "No" = "Non"; "None" = "Aucun"; "Partial" = "Partiel"; "Full" = "Complet";)")));
    }
    void TearDown() override { Localization::shared().loadFromText(QString()); }
};

QVariantMap genreCredentials()
{
    return {{QStringLiteral("videoGenres"), QStringList{QStringLiteral("Pop"), QStringLiteral("Rock")}},
            {QStringLiteral("audioGenres"), QVariantList{QStringLiteral("Jazz"), QStringLiteral("Blues")}}};
}

} // namespace

TEST(AssetValueMaps, CodesMapToTheServiceVocabularies)
{
    const struct {
        const char* map;
        QString (*toText)(std::optional<qint16>);
        std::vector<CodeCase> cases;
    } maps[] = {
        {"videoType",
         videoTypeString,
         {{0, "NTSC_SD"},
          {3, "PAL_HD"},
          {4, "PREVIEW"},
          {5, "LEGACY"},
          {-1, "LEGACY"},
          {99, "LEGACY"},
          {{}, "LEGACY"}}},
        {"rightsSociety",
         rightsSocietyString,
         {{1, "ASCAP"}, {4, "SoundExchange"}, {14, "SIAE"}, {0, {}}, {15, {}}, {-1, {}}, {{}, {}}}},
        {"lyricsRating", lyricsRatingString, {{1, "NonExplicit"}, {2, "Explicit"}, {0, {}}, {3, {}}, {{}, {}}}},
        {"canconFunding",
         canconFundingString,
         {{0, "None"}, {1, "FACTOR"}, {7, "PROMOFACT"}, {{}, "None"}, {8, {}}, {-1, {}}}},
        {"canconFlag", canconFlagString, {{1, "1"}, {7, "1"}, {0, "0"}, {-3, "0"}, {{}, "0"}}},
        {"artistType", artistTypeString, {{1, "0"}, {3, "2"}, {0, {}}, {-2, {}}, {{}, {}}}},
    };
    for (const auto& map : maps) {
        for (const CodeCase& c : map.cases) {
            const QString text = map.toText(c.code);
            EXPECT_EQ(text, c.text) << map.map << " " << (c.code ? *c.code : -9999);
            EXPECT_EQ(text.isNull(), c.text.isNull()) << map.map << " " << (c.code ? *c.code : -9999);
        }
    }
}

TEST(AssetValueMaps, VideoTypeTextGoesBackToItsCodeAndAnythingElseIsLegacy)
{
    for (qint16 code = 0; code <= 5; ++code)
        EXPECT_EQ(videoTypeCodeForString(videoTypeString(code)), code);
    for (const QString& text : {QString(), QString(""), QStringLiteral("ntsc_sd"), QStringLiteral("HD")})
        EXPECT_EQ(videoTypeCodeForString(text), 5) << qPrintable(text);
}

TEST_F(AssetValueMapsLocalized, CanconLevelsUseTheLocalisedTextsBothWays)
{
    const CodeCase cases[] = {{0, "Aucun"}, {1, "Partiel"}, {2, "Complet"}, {3, {}}, {-1, {}}, {{}, {}}};
    for (const CodeCase& c : cases) {
        EXPECT_EQ(canconLevelString(c.code), c.text);
        EXPECT_EQ(canconLevelString(c.code).isNull(), c.text.isNull());
    }
    const std::pair<QString, qint16> texts[]
        = {{"Aucun", 0}, {"Partiel", 1}, {"Complet", 2}, {"Partial", 0}, {"", 0}, {{}, 0}};
    for (const auto& [text, code] : texts)
        EXPECT_EQ(canconValueForString(text), code) << qPrintable(text);
}

TEST_F(AssetValueMapsLocalized, ClosedCaptionIsTheLocalisedYesOrNo)
{
    EXPECT_EQ(closedCaptionString(true), "Oui");
    EXPECT_EQ(closedCaptionString(false), "Non");
    EXPECT_EQ(closedCaptionString(std::nullopt), "Non");
    EXPECT_TRUE(closedCaptionValueForString("Oui"));
    for (const QString& text : {QStringLiteral("Non"), QStringLiteral("Yes"), QStringLiteral("oui"), QString()})
        EXPECT_FALSE(closedCaptionValueForString(text)) << qPrintable(text);
}

TEST(AssetValueMaps, GenreComesFromTheListOfTheAssetsKind)
{
    const QVariantMap credentials = genreCredentials();
    const struct {
        Code genre;
        QString assetType;
        QString text;
    } cases[] = {
        {1, "Video", "Pop"}, {2, "Video", "Rock"}, {1, "Audio", "Jazz"}, {2, "Audio", "Blues"},
        {3, "Video", {}},    {0, "Video", {}},     {-1, "Audio", {}},    {{}, "Audio", {}},
        {1, "Image", {}},    {1, "Document", {}},  {1, QString(), {}},
    };
    for (const auto& c : cases) {
        const QString text = genreString(c.genre, c.assetType, credentials);
        EXPECT_EQ(text, c.text) << qPrintable(c.assetType) << " " << (c.genre ? *c.genre : -9999);
        EXPECT_EQ(text.isNull(), c.text.isNull()) << qPrintable(c.assetType);
    }
    EXPECT_TRUE(genreString(1, "Video", {}).isNull());
}

TEST(AssetValueMaps, GenreNameIsLookedUpInTheVideoListOnly)
{
    const QVariantMap credentials = genreCredentials();
    const std::pair<QString, qint16> cases[] = {
        {"Pop", 1}, {"Rock", 2}, {"Jazz", 0}, {"rock", 0}, {"", 0}, {{}, 0},
    };
    for (const auto& [name, index] : cases)
        EXPECT_EQ(genreIndexFromXMLValue(name, credentials), index) << qPrintable(name);
    EXPECT_EQ(genreIndexFromXMLValue("Pop", {}), 0);
}

TEST(AssetValueMaps, NumberViewsReadTheLeadingInteger)
{
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    const std::pair<QString, std::optional<qint64>> cases[] = {
        {"2009", 2009},
        {" 2009 ", 2009},
        {"\n-12", -12},
        {"+7", 7},
        {"12 bpm", 12},
        {"3.5", 3},
        {"bpm", 0},
        {"", 0},
        {"-", 0},
        {"99999999999999999999", largest},
        {"-99999999999999999999", std::numeric_limits<qint64>::min()},
        {"9223372036854775807", largest},
        {QString(), std::nullopt},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(integerNumberFromText(text), number) << qPrintable(text);

    EXPECT_EQ(textFromIntegerNumber(2009), "2009");
    EXPECT_EQ(textFromIntegerNumber(-4), "-4");
    EXPECT_TRUE(textFromIntegerNumber(std::nullopt).isNull());
}
