#include "app/UploadEnvironment.h"

#include "app/ResumeFile.h"
#include "app/TARNUpload_AppDelegate.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"

#include "support/DevServerProcess.h"
#include "support/HeadlessUploader.h"

#include <QFileInfo>

#include <gtest/gtest.h>

TEST(OwnCopies, OnlyWhatLiesInsideTheCachesOrTheTemporaryFolderIsTheUploadersOwn)
{
    HeadlessUploader uploader;
    const UploadEnvironment& environment = *uploader.application;
    const QString caches = environment.cachesDirectory();
    const QString temp = environment.tempDirectory();
    ASSERT_FALSE(caches.isEmpty());
    ASSERT_FALSE(temp.isEmpty());

    const struct {
        QString path;
        bool own;
    } cases[] = {
        {caches + "/Take One.aif", true},
        {caches + "/folder/Take One.aif", true},
        {temp + "/0b7c.wav", true},
        {caches, false},
        {temp, false},
        {caches + "-other/Take One.aif", false},
        {caches + "/../Take One.aif", false},
        // The private folder around the temporary one is not where copies go.
        {QFileInfo(temp).path() + "/Take One.aif", false},
        {uploader.root.filePath("HOME/Music/Take One.aif"), false},
        {QString(), false},
    };
    for (const auto& [path, own] : cases)
        EXPECT_EQ(environment.isOwnCopy(path), own) << qPrintable(path);
}

TEST(OwnCopies, RemovingTakesAnOwnCopyAndNeverAFileOfTheUsers)
{
    HeadlessUploader uploader;
    const UploadEnvironment& environment = *uploader.application;
    const QString copy = environment.cachesDirectory() + "/Take One.aif";
    const QString users = uploader.root.filePath("HOME/Music/Take One.aif");
    DevServerProcess::writeFile(copy, "copy");
    DevServerProcess::writeFile(users, "original");

    EXPECT_FALSE(environment.removeOwnCopy(users));
    EXPECT_TRUE(QFileInfo::exists(users));
    EXPECT_TRUE(environment.removeOwnCopy(copy));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(environment.removeOwnCopy(copy)) << "nothing left to remove";
}

TEST(OwnCopies, RemovedAssetsTakeTheirOwnCopiesAndResumeRecordsButLeaveTheUsersFiles)
{
    HeadlessUploader uploader;
    TARNUpload_AppDelegate& application = *uploader.application;
    Asset& copied = uploader.addAsset("Take One.aif", "copy");
    Asset& inPlace = uploader.addAsset("Take Two.aif", "copy");
    const QString users = uploader.root.filePath("HOME/Music/Take Two.aif");
    DevServerProcess::writeFile(users, "original");
    inPlace.setFinalFilePath(users);
    const QString copy = copied.finalFilePath();
    for (const Asset* asset : {&copied, &inPlace})
        ASSERT_TRUE(application.writePListObject(QVariantMap{{ResumeFile::assetGUIDKey, asset->assetToken()}},
                                                 asset->fileName()));

    application.removeAssets({&copied, &inPlace});

    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo::exists(users));
    const std::optional<QVariantMap> data = application.getPListData();
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->contains("Take One.aif"));
    EXPECT_FALSE(data->contains("Take Two.aif"));
    EXPECT_EQ(application.assetController().count(), 0);
}
