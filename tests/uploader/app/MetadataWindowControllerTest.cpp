#include "app/MetadataWindowController.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "catalogue/ManagedObjectContext.h"
#include "support/HeadlessUploader.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class MetadataController : public testing::Test {
protected:
    void SetUp() override
    {
        QVariantMap credentials = HeadlessUploader::credentials("token", "127.0.0.1", 1);
        credentials.insert("audioGenres", QStringList{"Jazz", "Rock"});
        uploader.application->handleLoginCredentials(credentials);
    }

    Asset& add(const QString& name, const QString& title)
    {
        Asset& asset = uploader.addAsset(name, "bytes of " + name.toUtf8());
        asset.setAssetType(Asset::calculateAssetTypeWithPath(asset.finalFilePath()));
        asset.setAssetName(title);
        uploader.application->saveAction();
        return asset;
    }

    QList<Asset*> catalogue() const { return uploader.application->assetController().assets(); }

    HeadlessUploader uploader;
};

} // namespace

TEST_F(MetadataController, TwoTitlesShowMultipleValuesAndSavingUntouchedKeepsBoth)
{
    Asset& first = add("a.mp3", "First");
    Asset& second = add("b.mp3", "Second");
    MetadataWindowController editor(*uploader.application);
    editor.setAssets({&first, &second});
    editor.setAllAssets(catalogue());

    EXPECT_EQ(editor.assetName(), "-multiple values-");
    EXPECT_EQ(editor.audioTabLabel(), "Audio (2)");
    EXPECT_EQ(editor.videoTabLabel(), "Video");
    EXPECT_FALSE(editor.canPageThroughAssets());
    editor.setAssetName("-multiple values-");
    ASSERT_TRUE(editor.save());
    QCoreApplication::processEvents();
    EXPECT_EQ(first.assetName(), "First");
    EXPECT_EQ(second.assetName(), "Second");

    editor.setAssetName("Common");
    ASSERT_TRUE(editor.save());
    QCoreApplication::processEvents();
    EXPECT_EQ(first.assetName(), "Common");
    EXPECT_EQ(second.assetName(), "Common");
}

TEST_F(MetadataController, EditsReachTheCatalogueOnSaveOrPageAndNotOnCancel)
{
    Asset& first = add("a.mp3", "First");
    add("b.mp3", "Second");
    MetadataWindowController editor(*uploader.application);
    editor.setAssets({&first});
    editor.setAllAssets(catalogue());
    ASSERT_TRUE(editor.canPageThroughAssets());
    EXPECT_FALSE(editor.hasPreviousAsset());
    ASSERT_TRUE(editor.hasNextAsset());

    editor.assets().front()->setArtist("Paged");
    EXPECT_EQ(first.artist(), "Ann") << "an unsaved edit stays in the editor";
    ASSERT_TRUE(editor.editNextAsset());
    QCoreApplication::processEvents();
    EXPECT_EQ(first.artist(), "Paged");
    ASSERT_EQ(editor.assets().size(), 1);
    EXPECT_EQ(editor.assets().front()->fileName(), "b.mp3");

    editor.assets().front()->setArtist("Dropped");
    editor.cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(catalogue().at(1)->artist(), "Ann");
    EXPECT_EQ(first.artist(), "Paged") << "what paging saved stays saved";
    EXPECT_FALSE(uploader.application->isWindowBusy());
}

TEST_F(MetadataController, OneVideosOwnValueLeadsItsListAndGenresComeFromTheCredentials)
{
    Asset& clip = add("clip.mp4", "Clip");
    clip.setAssetType("Video");
    clip.setVideoFrameRate("30");
    clip.setVideoAspectRatio("16:9");
    uploader.application->saveAction();
    MetadataWindowController editor(*uploader.application);
    editor.setAssets({&clip});
    EXPECT_EQ(editor.availableFrameRates(), (QStringList{"30", "13", "23.976", "24", "25", "29.97", "59.94"}));
    EXPECT_EQ(editor.availableAspectRatios(), (QStringList{"4:3", "16:9", "3:2"}));
    EXPECT_EQ(editor.availableAudioGenres(), (QStringList{" ", "Jazz", "Rock"}));
    EXPECT_EQ(editor.tabForFirstAsset(), MetadataWindowController::VideoTab);
}
