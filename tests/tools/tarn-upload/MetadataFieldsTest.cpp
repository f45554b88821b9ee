#include "tarn-upload/MetadataFields.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetDocuments.h"
#include "catalogue/ManagedObjectContext.h"
#include "catalogue/RecordStore.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <ostream>

static void PrintTo(const QVariantMap& map, std::ostream* out)
{
    *out << QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

const QStringList codeKeys{"genre",         "trackNum",      "diskNum",          "lyricsRating",   "artistType",
                           "rightsSociety", "canconFunding", "canconFacilities", "canconDirection"};
const QStringList numberKeys{"orderNum", "copyrightDateNumber", "bpmNumber",     "introNumber",
                             "version",  "albumReleaseYearNum", "releaseYearNum"};

// A value of the key's kind that no other key of the test gets, so that a
// key writing another key's attribute shows.
QVariant sampleValue(const QString& key, int serial)
{
    if (codeKeys.contains(key))
        return serial;
    if (numberKeys.contains(key))
        return qint64(1000 + serial);
    if (key == QLatin1String("isShared"))
        return false;
    if (key == QLatin1String("closedCaption"))
        return QStringLiteral("Yes");
    if (key.startsWith(QLatin1String("cancon")))
        return QStringLiteral("Full");
    return QStringLiteral("text %1").arg(serial);
}

} // namespace

// The metadata file speaks the resume file's keys: whatever it sets for a
// kind of file, generatePListMetadata gives back unchanged, and no key of the
// kind is missing from the file's vocabulary.
TEST(MetadataFields, EveryKeyOfEveryKindReadsBackAsTheResumeFileKeepsIt)
{
    struct Kind {
        PListMetadataClass kind;
        const char* productType;
        const char* assetType;
    };
    const Kind kinds[] = {
        {PListMetadataClass::AdvertisingAudio, "3", "Audio"}, {PListMetadataClass::AdvertisingVideo, "3", "Video"},
        {PListMetadataClass::MusicAudio, "4", "Audio"},       {PListMetadataClass::MusicVideo, "4", "Video"},
        {PListMetadataClass::MusicImage, "4", "Image"},       {PListMetadataClass::TitleOnly, "4", "Document"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(MetadataFields::kindName(kind.kind).toStdString());
        RecordStore store;
        ManagedObjectContext context(store);
        auto* asset = static_cast<Asset*>(context.insertNewObject(Asset::entity));
        asset->setProductType(QString::fromLatin1(kind.productType));
        asset->setAssetType(QString::fromLatin1(kind.assetType));
        ASSERT_EQ(plistMetadataClass(*asset), kind.kind);

        QVariantMap values;
        int serial = 0;
        for (const QString& key : MetadataFields::keysFor(kind.kind))
            values.insert(key, sampleValue(key, ++serial));
        QString error;
        ASSERT_TRUE(MetadataFields::apply(*asset, values, &error)) << error.toStdString();

        EXPECT_EQ(generatePListMetadata(*asset), values);
    }
}
