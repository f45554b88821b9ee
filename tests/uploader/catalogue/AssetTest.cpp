#include "catalogue/Asset.h"

#include "catalogue/AssetEnvironment.h"
#include "catalogue/Chunk.h"
#include "catalogue/ManagedObjectContext.h"
#include "catalogue/RecordStore.h"
#include "core/Defaults.h"
#include "core/Localization.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

class FakeEnvironment final : public AssetEnvironment {
public:
    QString temp;
    QString caches;
    bool localCopy = false;

    QString tempDirectory() const override { return temp; }
    QString cachesDirectory() const override { return caches; }
    bool makeLocalCopyOnImport() const override { return localCopy; }
};

class AssetTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Texts unlike their keys, so that a test sees the localised text is used.
        ASSERT_TRUE(Localization::shared().loadFromText(QStringLiteral(
            R"("Unnamed" = "Sans titre"; "Unknown" = "Inconnu"; "None" = "Aucun"; "Loading..." = "Chargement";)")));
        ASSERT_TRUE(folder.isValid());
        QDir(folder.path()).mkpath(QStringLiteral("source"));
        QDir(folder.path()).mkpath(QStringLiteral("temp"));
        QDir(folder.path()).mkpath(QStringLiteral("caches"));
        environment.temp = folder.filePath(QStringLiteral("temp"));
        environment.caches = folder.filePath(QStringLiteral("caches"));
    }
    void TearDown() override { Localization::shared().loadFromText(QString()); }

    QString writeSource(const QString& name, qsizetype size)
    {
        const QString path = folder.filePath(QStringLiteral("source/") + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        return path;
    }

    // An asset with only the attributes a case sets.
    Asset& blankAsset()
    {
        auto* asset = static_cast<Asset*>(context.insertNewObject(Asset::entity));
        for (const char* key : {"assetName", "artist", "outro"})
            asset->setValue(QLatin1String(key), QVariant());
        return *asset;
    }

    QTemporaryDir folder;
    FakeEnvironment environment;
    RecordStore store;
    ManagedObjectContext context{store};
};

TEST_F(AssetTest, InsertionSetsTheDefaults)
{
    auto* asset = static_cast<Asset*>(context.insertNewObject(Asset::entity));
    ASSERT_NE(asset, nullptr);

    const struct {
        const char* key;
        QVariant value; // invalid: unset
    } cases[] = {
        {"assetName", QStringLiteral("Sans titre")},
        {"artist", QStringLiteral("Inconnu")},
        {"outro", QStringLiteral("Aucun")},
        {"isUploaded", false},
        {"isBusy", false},
        {"isReady", false},
        {"isShared", true},
        {"canconA", 0},
        {"canconM", 0},
        {"canconP", 0},
        {"canconL", 0},
        {"trackNumber", 0},
        {"diskNumber", 0},
        {"durationInSeconds", 0},
        {"lyricsRating", 0},
        {"canconFacilities", QVariant()},
        {"canconDirection", QVariant()},
        {"canconFunding", QVariant()},
        {"genre", QVariant()},
        {"rightsSociety", QVariant()},
        {"isSelected", QVariant()},
        {"assetToken", QVariant()},
    };
    for (const auto& c : cases) {
        const QVariant stored = asset->value(QLatin1String(c.key));
        EXPECT_EQ(stored.isValid(), c.value.isValid()) << c.key;
        if (c.value.isValid()) {
            EXPECT_EQ(stored, c.value) << c.key;
        }
    }
    EXPECT_EQ(asset->genre(), std::nullopt);
    EXPECT_EQ(asset->lyricsRating(), std::optional<qint16>(0));
    EXPECT_TRUE(asset->isInserted());
}

TEST_F(AssetTest, UnsetAttributesReadAsNothingAndTheirValueViewsAsZero)
{
    Asset& asset = blankAsset();
    EXPECT_TRUE(asset.assetName().isNull());
    EXPECT_EQ(asset.assetSize(), std::nullopt);
    EXPECT_EQ(asset.assetSizeValue(), 0);
    EXPECT_EQ(asset.closedCaption(), std::nullopt);
    EXPECT_FALSE(asset.closedCaptionValue());

    asset.setAssetSizeValue(5'000'000'000);
    asset.setClosedCaptionValue(true);
    asset.setCaption(QStringLiteral(""));
    EXPECT_EQ(asset.assetSize(), std::optional<qint64>(5'000'000'000));
    EXPECT_TRUE(asset.closedCaptionValue());
    EXPECT_FALSE(asset.caption().isNull()) << "an empty text is a value";

    asset.setCaption(QString());
    asset.setAssetSize(std::nullopt);
    EXPECT_TRUE(asset.caption().isNull());
    EXPECT_EQ(asset.assetSize(), std::nullopt);
}

TEST_F(AssetTest, CreationFromAPathPlacesTheCopyByTheLocalCopySetting)
{
    const QString path = writeSource(QStringLiteral("Take One.aif"), 1234);
    const QRegularExpression token(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

    for (const bool localCopy : {true, false}) {
        SCOPED_TRACE(localCopy ? "local copy" : "no local copy");
        environment.localCopy = localCopy;
        testing::internal::CaptureStderr();
        Asset* asset = Asset::insertInManagedObjectContext(context, path, QStringLiteral("4"), environment);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_NE(asset, nullptr);

        EXPECT_EQ(asset->productType(), QStringLiteral("4"));
        EXPECT_EQ(asset->filePath(), path);
        EXPECT_EQ(asset->fileName(), QStringLiteral("Take One.aif"));
        EXPECT_TRUE(token.match(asset->assetToken()).hasMatch()) << qPrintable(asset->assetToken());
        EXPECT_EQ(asset->finalFileName(), asset->assetToken() + QStringLiteral(".aif"));
        EXPECT_EQ(asset->origin(), QStringLiteral("HD"));
        EXPECT_FALSE(asset->isFromCD());
        EXPECT_EQ(asset->assetName(), QStringLiteral("Take One"));
        EXPECT_EQ(asset->assetSize(), std::optional<qint64>(1234));
        EXPECT_EQ(asset->format(), QStringLiteral("Chargement"));
        EXPECT_EQ(asset->artist(), QStringLiteral("Inconnu")) << "the insertion defaults come first";

        const bool logged = log.find("Setting final aspera path for local copy") != std::string::npos;
        if (localCopy) {
            EXPECT_EQ(asset->finalFilePath(), QDir(environment.temp).filePath(asset->finalFileName()));
            EXPECT_FALSE(logged);
        } else {
            EXPECT_EQ(asset->finalFilePath(), QDir(environment.caches).filePath(QStringLiteral("Take One.aif")));
            EXPECT_TRUE(logged);
        }
    }
}

TEST_F(AssetTest, EveryCreationGetsItsOwnToken)
{
    const QString path = writeSource(QStringLiteral("a.txt"), 1);
    const Asset* first = Asset::insertInManagedObjectContext(context, path, QStringLiteral("1"), environment);
    const Asset* second = Asset::insertInManagedObjectContext(context, path, QStringLiteral("1"), environment);
    EXPECT_NE(first->assetToken(), second->assetToken());
}

TEST_F(AssetTest, AFileFromACDIsAlwaysCopiedToTheTemporaryFolderUnderItsToken)
{
    // No audio CD on a test machine: the rule is checked on its own.
    const struct {
        bool localCopy;
        bool fromCD;
        const char* expected;
    } cases[] = {
        {false, false, "caches/Track 1.aiff"},
        {true, false, "temp/token.aiff"},
        {false, true, "temp/token.aiff"},
        {true, true, "temp/token.aiff"},
    };
    for (const auto& c : cases) {
        environment.localCopy = c.localCopy;
        EXPECT_EQ(Asset::finalFilePathForImport(QStringLiteral("Track 1.aiff"), QStringLiteral("token.aiff"), c.fromCD,
                                                environment),
                  folder.filePath(QLatin1String(c.expected)))
            << c.localCopy << c.fromCD;
    }
}

TEST_F(AssetTest, AFileWithoutExtensionGetsTheBareTokenAsFinalName)
{
    const QString path = writeSource(QStringLiteral("README"), 3);
    const Asset* asset = Asset::insertInManagedObjectContext(context, path, QStringLiteral("1"), environment);
    EXPECT_EQ(asset->finalFileName(), asset->assetToken());
    EXPECT_EQ(asset->assetName(), QStringLiteral("README"));
}

TEST_F(AssetTest, AFileThatVanishedBeforeCreationHasNoSizeAndNoChunks)
{
    const QString path = writeSource(QStringLiteral("gone.aif"), 10);
    ASSERT_TRUE(QFile::remove(path));
    Asset* asset = Asset::insertInManagedObjectContext(context, path, QStringLiteral("4"), environment);
    EXPECT_EQ(asset->assetSize(), std::nullopt);
    asset->calculateChunkCount();
    EXPECT_EQ(asset->chunkCount(), std::optional<qint16>(0));
    EXPECT_EQ(Asset::calculateAssetSizeForPath(path), std::nullopt);
}

TEST_F(AssetTest, ChunkCountCoversTheWholeSizeInTwoMebibytePieces)
{
    const struct {
        std::optional<qint64> size;
        std::optional<qint16> chunks;
    } cases[] = {
        {std::nullopt, 0},
        {0, 0},
        {1, 1},
        {2'097'152, 1},
        {2'097'153, 2},
        {4'294'967'296, 2048}, // 4 GiB: above 32 bits
        {4'294'967'297, 2049},
        {32'767LL * 2'097'152, 32767},
        {32'768LL * 2'097'152, std::nullopt}, // the count no longer fits the attribute
    };
    Asset& asset = blankAsset();
    for (const auto& c : cases) {
        asset.setChunkCountValue(-1);
        asset.setAssetSize(c.size);
        asset.calculateChunkCount();
        EXPECT_EQ(asset.chunkCount(), c.chunks) << c.size.value_or(-1);
    }
}

TEST_F(AssetTest, TheSamePathIsAdmittedOnlyOnce)
{
    const QString path = writeSource(QStringLiteral("Take.aif"), 100);
    EXPECT_TRUE(Asset::shouldProcessAsset(path, context));
    Asset::insertInManagedObjectContext(context, path, QStringLiteral("4"), environment);
    EXPECT_FALSE(Asset::shouldProcessAsset(path, context));
    ASSERT_TRUE(context.save());
    EXPECT_FALSE(Asset::shouldProcessAsset(path, context));

    ManagedObjectContext other(store);
    EXPECT_FALSE(Asset::shouldProcessAsset(path, other)) << "a saved asset is seen by every context";
}

TEST_F(AssetTest, AdmissionRefusesUnacceptableAndMissingFiles)
{
    EXPECT_FALSE(Asset::shouldProcessAsset(writeSource(QStringLiteral("data.xyz"), 16), context));
    EXPECT_FALSE(Asset::shouldProcessAsset(folder.filePath(QStringLiteral("source/missing.aif")), context));
    EXPECT_TRUE(Asset::shouldProcessAsset(writeSource(QStringLiteral("notes.txt"), 16), context));
}

TEST_F(AssetTest, TypeFromPathTriesAudioVideoImageThenDocument)
{
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"Take.aif", "Audio"},
        {"clip.mp4", "Video"},
        {"notes.txt", "Document"},
        {"data.xyz", "Document"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Asset::calculateAssetTypeWithPath(writeSource(QLatin1String(c.name), 64)), QLatin1String(c.type))
            << c.name;
}

TEST_F(AssetTest, CompletionTypesNamesAndCountsTheCopy)
{
    const struct {
        const char* productType;
        const char* name;
        const char* type;
        const char* isci; // nullptr: unset
    } cases[] = {
        {"3", "Spot 30.AIF", "Audio", "Spot 30"},
        {"3", "brief.txt", "Document", nullptr},
        {"4", "Song.AIF", "Audio", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeSource(QLatin1String(c.name), 2'097'153);
        environment.localCopy = false;
        Asset* asset = Asset::insertInManagedObjectContext(context, path, QLatin1String(c.productType), environment);
        // The import puts the copy in place before completing.
        ASSERT_TRUE(QFile::copy(path, asset->finalFilePath()));
        asset->setAssetName(QStringLiteral("edited"));

        asset->completeAssetInitialization();
        EXPECT_EQ(asset->assetType(), QLatin1String(c.type));
        EXPECT_EQ(asset->assetName(), QFileInfo(path).completeBaseName());
        EXPECT_EQ(asset->format(), QFileInfo(path).suffix().toLower());
        EXPECT_EQ(asset->chunkCount(), std::optional<qint16>(2));
        EXPECT_EQ(asset->isci(), c.isci ? QString(QLatin1String(c.isci)) : QString());
    }
}

TEST_F(AssetTest, ProductTypePredicates)
{
    const struct {
        QString productType;
        bool laurel, brio, advertising, music;
    } cases[] = {
        {QString(), false, false, false, false}, {"1", true, false, false, false}, {"2", false, true, false, false},
        {"3", false, false, true, false},        {"4", false, false, false, true}, {"5", false, false, false, false},
    };
    Asset& asset = blankAsset();
    for (const auto& c : cases) {
        asset.setProductType(c.productType);
        EXPECT_EQ(asset.isLaurel(), c.laurel) << qPrintable(c.productType);
        EXPECT_EQ(asset.isBrio(), c.brio) << qPrintable(c.productType);
        EXPECT_EQ(asset.isAdvertising(), c.advertising) << qPrintable(c.productType);
        EXPECT_EQ(asset.isMusic(), c.music) << qPrintable(c.productType);
    }
}

TEST_F(AssetTest, ContainerPredicatesReadTheExtensionIgnoringCase)
{
    const struct {
        QString fileName;
        bool mp3, wav, aiff;
    } cases[] = {
        {"Song.MP3", true, false, false},      {"Take.aif", false, false, false}, {"Take.AIFF", false, false, true},
        {"mix.Wav", false, true, false},       {"mp3", false, false, false},      {".mp3", false, false, false},
        {"song.mp3.zip", false, false, false}, {QString(), false, false, false},
    };
    Asset& asset = blankAsset();
    for (const auto& c : cases) {
        asset.setFileName(c.fileName);
        EXPECT_EQ(asset.isMp3(), c.mp3) << qPrintable(c.fileName);
        EXPECT_EQ(asset.isWav(), c.wav) << qPrintable(c.fileName);
        EXPECT_EQ(asset.isAiff(), c.aiff) << qPrintable(c.fileName);
    }
}

TEST_F(AssetTest, KindPredicatesAndDisplayName)
{
    const struct {
        QString type;
        bool audio, video, image, document;
        const char* displayName;
    } cases[] = {
        {"Audio", true, false, false, false, "Title - Band"}, {"Video", false, true, false, false, "Title - Band"},
        {"Image", false, false, true, false, "Title"},        {"Document", false, false, false, true, "Title"},
        {QString(), false, false, false, false, "Title"},     {"audio", false, false, false, false, "Title"},
    };
    Asset& asset = blankAsset();
    asset.setAssetName(QStringLiteral("Title"));
    asset.setArtist(QStringLiteral("Band"));
    for (const auto& c : cases) {
        asset.setAssetType(c.type);
        EXPECT_EQ(asset.isAudio(), c.audio) << qPrintable(c.type);
        EXPECT_EQ(asset.isVideo(), c.video) << qPrintable(c.type);
        EXPECT_EQ(asset.isImage(), c.image) << qPrintable(c.type);
        EXPECT_EQ(asset.isDocument(), c.document) << qPrintable(c.type);
        EXPECT_EQ(asset.displayName(), QLatin1String(c.displayName)) << qPrintable(c.type);
    }
}

TEST_F(AssetTest, ArtistValidators)
{
    const struct {
        bool isAd;
        const char* type;
        QString artist;
        bool hasArtist, validArtist;
    } cases[] = {
        {true, "Image", QString(), true, true}, // advertising image without artist
        {true, "Video", "Inconnu", true, false},     {false, "Image", "   ", false, false}, // music image, blank artist
        {false, "Audio", QString(), false, false},   {false, "Video", " \n\t", false, false},
        {false, "Audio", "Inconnu", true, false},    {false, "Audio", " Inconnu", true, true},
        {false, "Video", "Band", true, true},        {false, "Document", QString(), true, true},
        {false, "Document", "Inconnu", true, false},
    };
    Asset& asset = blankAsset();
    for (const auto& c : cases) {
        asset.setAssetType(QLatin1String(c.type));
        asset.setArtist(c.artist);
        EXPECT_EQ(asset.validateHasArtist(c.isAd), c.hasArtist) << c.isAd << c.type << qPrintable(c.artist);
        EXPECT_EQ(asset.validateValidArtist(c.isAd), c.validArtist) << c.isAd << c.type << qPrintable(c.artist);
    }
}

TEST_F(AssetTest, AdIdValidators)
{
    const struct {
        bool isAd;
        const char* type;
        QString isci;
        bool hasADID, formatOK;
    } cases[] = {
        {true, "Video", "AB12 ", true, false},
        {true, "Video", "AB12", true, true},
        {true, "Video", "ABCDEFGHIJ12345", true, true},
        {true, "Video", "ABCDEFGHIJ123456", true, false},
        {true, "Video", "AB12\n", true, false},
        {true, "Video", "AB-12", true, false},
        {true, "Video", QStringLiteral("ÄB12"), true, false},
        {true, "Video", "", false, false},
        {true, "Video", "  ", false, false},
        {true, "Video", QString(), false, false},
        {true, "Audio", QString(), false, true},
        {true, "Image", QString(), true, true},
        {false, "Video", QString(), true, false},
    };
    Asset& asset = blankAsset();
    for (const auto& c : cases) {
        asset.setAssetType(QLatin1String(c.type));
        asset.setIsci(c.isci);
        EXPECT_EQ(asset.validateHasADID(c.isAd), c.hasADID) << c.isAd << c.type << qPrintable(c.isci);
        EXPECT_EQ(asset.validateADIDFormat(), c.formatOK) << c.type << qPrintable(c.isci);
    }
}

TEST_F(AssetTest, MessageValidatorsApplyToVideoOnly)
{
    const struct {
        const char* type;
        QString text;
        bool hasText, hasFrameRate;
    } cases[] = {
        {"Video", "00:00:30:00", true, true}, {"Video", " ", false, true}, // an empty frame rate still counts as set
        {"Video", "", false, true},           {"Video", QString(), false, false},
        {"Audio", QString(), true, true},     {"Image", QString(), true, true},
    };
    Asset& asset = blankAsset();
    for (const auto& c : cases) {
        asset.setAssetType(QLatin1String(c.type));
        asset.setValue(QStringLiteral("startOfMessage"), c.text);
        asset.setDuration(c.text);
        asset.setVideoFrameRate(c.text);
        EXPECT_EQ(asset.validateHasSOM(), c.hasText) << c.type << qPrintable(c.text);
        EXPECT_EQ(asset.validateHasLOM(), c.hasText) << c.type << qPrintable(c.text);
        EXPECT_EQ(asset.validateHasFrameRate(), c.hasFrameRate) << c.type << qPrintable(c.text);
    }
}

TEST_F(AssetTest, AudioAcceptanceRules)
{
    const struct {
        const char* fileName;
        std::optional<qint64> seconds;
        std::optional<qint32> rate;
        std::optional<qint16> depth;
        bool duration, mp3Rate, wavRates;
    } cases[] = {
        {"a.wav", 30, 88'200, 24, true, true, false},
        {"a.wav", 30, 88'200, 16, true, true, false},
        {"a.wav", 30, 12'345, 8, true, true, true},
        {"a.wav", 30, std::nullopt, std::nullopt, true, true, true},
        {"a.wav", 30, 96'000, 24, true, true, true},
        {"a.wav", 30, 48'000, 16, true, true, true},
        {"a.wav", 30, std::nullopt, 16, true, true, false},
        {"a.mp3", 29, 44'100, 16, false, true, true},
        {"a.mp3", std::nullopt, 48'000, 16, false, false, true},
        {"a.MP3", 31, std::nullopt, std::nullopt, true, false, true},
        {"a.aiff", 30, 88'200, 24, true, true, true},
    };
    Asset& asset = blankAsset();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileName << " " << c.seconds.value_or(-1) << "s " << c.rate.value_or(-1)
                                        << "Hz " << c.depth.value_or(-1) << "bit");
        asset.setFileName(QLatin1String(c.fileName));
        asset.setDurationInSeconds(c.seconds);
        asset.setAudioSampleRate(c.rate);
        asset.setAudioBitDepth(c.depth);
        EXPECT_EQ(asset.isRequiredDuration(), c.duration);
        EXPECT_EQ(asset.isRequiredMp3SampleRate(), c.mp3Rate);
        EXPECT_EQ(asset.isRequiredWavRates(), c.wavRates);
        EXPECT_EQ(asset.passesWatermarkTest(), c.duration && c.mp3Rate && c.wavRates);
    }
}

TEST_F(AssetTest, DescriptionForTheLog)
{
    Asset& asset = blankAsset();
    asset.setAssetType(QStringLiteral("Video"));
    asset.setAssetName(QStringLiteral("Spot %2"));
    asset.setArtist(QStringLiteral("Brand"));
    asset.setFinalFilePath(QStringLiteral("/tmp/tarn/x.mov"));
    asset.setValue(QStringLiteral("assetLength"), QStringLiteral("30"));
    EXPECT_EQ(
        asset.description(),
        QStringLiteral("Asset Name: Spot %2 - Brand\nFile Path: /tmp/tarn/x.mov\nLength: 30\nDuration: (null)\n"));
}

TEST_F(AssetTest, SettingTheStartOrTheLengthRecomputesTheMessageTimes)
{
    Defaults& defaults = Defaults::standardUserDefaults();
    defaults.registerDefaults({{QStringLiteral("ADVPerformLengthCheck"), true}});
    Asset& asset = blankAsset();
    asset.setProductType(QStringLiteral("3"));
    asset.setAssetType(QStringLiteral("Video"));

    asset.setAssetLength(QStringLiteral("30"));
    EXPECT_EQ(asset.startOfMessage(), QStringLiteral("00:00:00:00")) << "the length fills in an empty start";
    EXPECT_EQ(asset.endOfMessage(), QStringLiteral("00:00:30:00"));

    asset.setStartOfMessage(QStringLiteral("00:00:10:00"));
    EXPECT_EQ(asset.endOfMessage(), QStringLiteral("00:00:40:00"));

    asset.setStartOfMessage(QString());
    EXPECT_TRUE(asset.startOfMessage().isNull()) << "the start itself is never filled in";
    EXPECT_EQ(asset.endOfMessage(), QStringLiteral("00:00:30:00"));

    asset.setValue(QStringLiteral("assetLength"), QStringLiteral("60"));
    EXPECT_EQ(asset.endOfMessage(), QStringLiteral("00:00:30:00")) << "a plain store recomputes nothing";
    defaults.registerDefaults({{QStringLiteral("ADVPerformLengthCheck"), false}});
}

TEST_F(AssetTest, DeleteSelfRemovesTheAssetFromItsCatalogue)
{
    const QString path = writeSource(QStringLiteral("Take.aif"), 10);
    Asset* asset = Asset::insertInManagedObjectContext(context, path, QStringLiteral("4"), environment);
    ASSERT_TRUE(context.save());
    const ObjectID id = asset->objectID();

    asset->deleteSelf();
    EXPECT_TRUE(asset->isDeleted());
    EXPECT_TRUE(context.fetch(Asset::entity).isEmpty());
    ASSERT_TRUE(context.save());
    EXPECT_EQ(asset->context(), nullptr);
    EXPECT_FALSE(store.containsRecord(id));
    EXPECT_TRUE(Asset::shouldProcessAsset(path, context));
}

TEST_F(AssetTest, CurrentChunkAndChunkAssetAreInverses)
{
    Asset& first = blankAsset();
    Asset& second = blankAsset();
    auto* chunk = static_cast<Chunk*>(context.insertNewObject(Chunk::entity));
    ASSERT_NE(chunk, nullptr);

    chunk->setAsset(&first);
    EXPECT_EQ(first.currentChunk(), chunk);

    second.setCurrentChunk(chunk);
    EXPECT_EQ(chunk->asset(), &second);
    EXPECT_EQ(first.currentChunk(), nullptr) << "a to-one link has one partner";

    ASSERT_TRUE(context.save());
    ManagedObjectContext reader(store);
    auto* readChunk = static_cast<Chunk*>(reader.objectWithID(chunk->objectID()));
    ASSERT_NE(readChunk, nullptr);
    ASSERT_NE(readChunk->asset(), nullptr);
    EXPECT_EQ(readChunk->asset()->objectID(), second.objectID());
    EXPECT_EQ(readChunk->asset()->currentChunk(), readChunk);

    second.deleteSelf();
    EXPECT_EQ(chunk->asset(), nullptr);
}

} // namespace
