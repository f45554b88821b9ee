#include "catalogue/RecordStore.h"

#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "catalogue/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Images, so that displayName is the bare title.
Asset* insertImage(ManagedObjectContext& context, const QString& title)
{
    auto* asset = static_cast<Asset*>(context.insertNewObject(Asset::entity));
    asset->setAssetType(QStringLiteral("Image"));
    asset->setAssetName(title);
    return asset;
}

QStringList titles(const QList<Asset*>& assets)
{
    QStringList names;
    for (const Asset* asset : assets)
        names.append(asset->assetName());
    return names;
}

class RecordStoreTest : public testing::Test {
protected:
    // Runs `work` with a context of its own on a worker thread, the way the
    // import hashes, and waits for it to end.
    void onWorkerThread(const std::function<void(ManagedObjectContext&)>& work)
    {
        std::unique_ptr<QThread> worker(QThread::create([this, &work] {
            ManagedObjectContext context(store);
            work(context);
        }));
        worker->start();
        worker->wait();
    }

    // Delivers the queued merges and change announcements.
    static void deliverQueuedCalls() { QCoreApplication::sendPostedEvents(); }

    RecordStore store;
    ManagedObjectContext mainContext{store};
};

TEST_F(RecordStoreTest, AWorkerSaveIsMergedIntoTheMainContextAndTheCatalogueStaysSortedByDisplayName)
{
    AssetCatalogue catalogue(mainContext);
    QSignalSpy merged(&catalogue, &AssetCatalogue::mergedSaveOfAnotherContext);
    insertImage(mainContext, QStringLiteral("Bravo"));
    ASSERT_TRUE(mainContext.save());
    deliverQueuedCalls();
    ASSERT_EQ(titles(catalogue.assets()), QStringList{QStringLiteral("Bravo")});
    EXPECT_TRUE(merged.isEmpty()) << "the main context's own save is not merged back";

    QString error;
    bool saved = false;
    onWorkerThread([&](ManagedObjectContext& context) {
        insertImage(context, QStringLiteral("Charlie"));
        insertImage(context, QStringLiteral("Alpha"));
        saved = context.save(&error);
    });
    ASSERT_TRUE(saved) << qPrintable(error);
    EXPECT_EQ(catalogue.count(), 1) << "the merge waits for the main thread";

    QSignalSpy changed(&catalogue, &AssetCatalogue::changed);
    deliverQueuedCalls();
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(merged.count(), 1);
    EXPECT_EQ(titles(catalogue.assets()),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("Bravo"), QStringLiteral("Charlie")}));
    for (const Asset* asset : catalogue.assets())
        EXPECT_EQ(asset->context(), &mainContext);
}

TEST_F(RecordStoreTest, AnUpdateSavedElsewhereRefreshesTheMainContextsObjectAndReordersTheList)
{
    AssetCatalogue catalogue(mainContext);
    Asset* alpha = insertImage(mainContext, QStringLiteral("Alpha"));
    insertImage(mainContext, QStringLiteral("Bravo"));
    ASSERT_TRUE(mainContext.save());
    deliverQueuedCalls();
    const ObjectID id = alpha->objectID();

    onWorkerThread([&](ManagedObjectContext& context) {
        auto* asset = static_cast<Asset*>(context.objectWithID(id));
        asset->setAssetName(QStringLiteral("Zulu"));
        asset->setAssetHash(QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        ASSERT_TRUE(context.save());
    });
    QSignalSpy valueChanged(&mainContext, &ManagedObjectContext::objectValueChanged);
    deliverQueuedCalls();

    EXPECT_EQ(alpha->assetName(), QStringLiteral("Zulu")) << "the same object, refreshed";
    EXPECT_EQ(alpha->assetHash(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_FALSE(alpha->isUpdated()) << "merged values are not unsaved edits";
    EXPECT_EQ(titles(catalogue.assets()), (QStringList{QStringLiteral("Bravo"), QStringLiteral("Zulu")}));
    QStringList keys;
    for (const QList<QVariant>& signal : valueChanged)
        keys.append(signal.at(1).toString());
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("assetHash"), QStringLiteral("assetName")}));
}

TEST_F(RecordStoreTest, AMergeKeepsTheMainContextsUnsavedEdits)
{
    AssetCatalogue catalogue(mainContext);
    Asset* asset = insertImage(mainContext, QStringLiteral("Alpha"));
    ASSERT_TRUE(mainContext.save());
    const ObjectID id = asset->objectID();
    asset->setArtist(QStringLiteral("Edited here"));

    onWorkerThread([&](ManagedObjectContext& context) {
        auto* copy = static_cast<Asset*>(context.objectWithID(id));
        copy->setArtist(QStringLiteral("Edited there"));
        copy->setCaption(QStringLiteral("Caption"));
        ASSERT_TRUE(context.save());
    });
    deliverQueuedCalls();

    EXPECT_EQ(asset->artist(), QStringLiteral("Edited here"));
    EXPECT_EQ(asset->caption(), QStringLiteral("Caption"));
    ASSERT_TRUE(mainContext.save());
    EXPECT_EQ(store.values(id)->value(QStringLiteral("artist")), QStringLiteral("Edited here"));
    EXPECT_EQ(store.values(id)->value(QStringLiteral("caption")), QStringLiteral("Caption"));
}

TEST_F(RecordStoreTest, DeletionsPropagateToTheMainContext)
{
    AssetCatalogue catalogue(mainContext);
    Asset* doomed = insertImage(mainContext, QStringLiteral("Doomed"));
    insertImage(mainContext, QStringLiteral("Kept"));
    ASSERT_TRUE(mainContext.save());
    deliverQueuedCalls();
    const ObjectID id = doomed->objectID();

    onWorkerThread([&](ManagedObjectContext& context) {
        static_cast<Asset*>(context.objectWithID(id))->deleteSelf();
        ASSERT_TRUE(context.save());
    });
    deliverQueuedCalls();

    EXPECT_EQ(titles(catalogue.assets()), QStringList{QStringLiteral("Kept")});
    EXPECT_EQ(doomed->context(), nullptr) << "the object left its context";
    EXPECT_EQ(doomed->assetName(), QStringLiteral("Doomed")) << "and is still safe to read";
    EXPECT_EQ(mainContext.objectWithID(id), nullptr);
}

TEST_F(RecordStoreTest, TwoContextsEditingDifferentAssetsBothSave)
{
    Asset* first = insertImage(mainContext, QStringLiteral("First"));
    Asset* second = insertImage(mainContext, QStringLiteral("Second"));
    ASSERT_TRUE(mainContext.save());
    AssetCatalogue catalogue(mainContext);

    ManagedObjectContext editor(store);
    ManagedObjectContext import(store);
    static_cast<Asset*>(editor.objectWithID(first->objectID()))->setArtist(QStringLiteral("Editor"));
    static_cast<Asset*>(import.objectWithID(second->objectID()))->setArtist(QStringLiteral("Import"));
    ASSERT_TRUE(editor.save());
    ASSERT_TRUE(import.save());

    EXPECT_EQ(store.values(first->objectID())->value(QStringLiteral("artist")), QStringLiteral("Editor"));
    EXPECT_EQ(store.values(second->objectID())->value(QStringLiteral("artist")), QStringLiteral("Import"));
    deliverQueuedCalls();
    EXPECT_EQ(first->artist(), QStringLiteral("Editor"));
    EXPECT_EQ(second->artist(), QStringLiteral("Import"));
}

TEST_F(RecordStoreTest, SavingAnEditOfARecordDeletedElsewhereFailsAndCommitsNothing)
{
    Asset* asset = insertImage(mainContext, QStringLiteral("Alpha"));
    ASSERT_TRUE(mainContext.save());
    const ObjectID id = asset->objectID();

    ManagedObjectContext editor(store);
    auto* edited = static_cast<Asset*>(editor.objectWithID(id));
    edited->setArtist(QStringLiteral("Edited"));
    Asset* added = insertImage(editor, QStringLiteral("Added"));

    asset->deleteSelf();
    ASSERT_TRUE(mainContext.save());

    QString error;
    EXPECT_FALSE(editor.save(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(store.containsRecord(added->objectID()));
    EXPECT_TRUE(editor.hasChanges());
}

TEST_F(RecordStoreTest, ChangeStateFollowsTheObjectThroughItsLife)
{
    Asset* asset = insertImage(mainContext, QStringLiteral("Alpha"));
    EXPECT_TRUE(asset->isInserted());
    EXPECT_TRUE(mainContext.hasChanges());

    ManagedObjectContext other(store);
    EXPECT_EQ(other.objectWithID(asset->objectID()), nullptr) << "unsaved objects are private";

    ASSERT_TRUE(mainContext.save());
    EXPECT_FALSE(asset->isInserted());
    EXPECT_FALSE(mainContext.hasChanges());
    EXPECT_NE(other.objectWithID(asset->objectID()), nullptr);

    asset->setArtist(asset->artist());
    EXPECT_FALSE(asset->isUpdated()) << "storing the same value is no edit";
    asset->setArtist(QStringLiteral("New"));
    EXPECT_TRUE(asset->isUpdated());
    ASSERT_TRUE(mainContext.save());
    EXPECT_FALSE(asset->isUpdated());

    mainContext.deleteObject(asset);
    EXPECT_TRUE(asset->isDeleted());
    EXPECT_TRUE(mainContext.hasChanges());
}

TEST_F(RecordStoreTest, AnObjectInsertedAndDeletedBeforeSavingNeverReachesTheStore)
{
    QSignalSpy saves(&store, &RecordStore::contextDidSave);
    Asset* asset = insertImage(mainContext, QStringLiteral("Alpha"));
    const ObjectID id = asset->objectID();
    asset->deleteSelf();
    EXPECT_FALSE(mainContext.hasChanges());
    EXPECT_TRUE(mainContext.save());
    EXPECT_FALSE(store.containsRecord(id));
    EXPECT_TRUE(saves.isEmpty()) << "a save without changes announces nothing";
}

TEST_F(RecordStoreTest, ASaveAnnouncesWhatItCommitted)
{
    Asset* kept = insertImage(mainContext, QStringLiteral("Kept"));
    Asset* doomed = insertImage(mainContext, QStringLiteral("Doomed"));
    ASSERT_TRUE(mainContext.save());

    QSignalSpy saves(&store, &RecordStore::contextDidSave);
    kept->setArtist(QStringLiteral("Band"));
    doomed->deleteSelf();
    Asset* added = insertImage(mainContext, QStringLiteral("Added"));
    ASSERT_TRUE(mainContext.save());

    ASSERT_EQ(saves.count(), 1);
    const auto changes = saves.at(0).at(0).value<ObjectChanges>();
    EXPECT_EQ(changes.inserted, QList<ObjectID>{added->objectID()});
    EXPECT_EQ(changes.updated, QList<ObjectID>{kept->objectID()});
    ASSERT_EQ(changes.deleted.size(), 1);
    EXPECT_EQ(changes.deleted.first().entityName(), Asset::entity);
    EXPECT_EQ(saves.at(0).at(1).value<const ManagedObjectContext*>(), &mainContext);
}

TEST_F(RecordStoreTest, FetchFiltersAndSortsSavedAndUnsavedObjects)
{
    insertImage(mainContext, QStringLiteral("b"));
    insertImage(mainContext, QStringLiteral("c"));
    ASSERT_TRUE(mainContext.save());
    insertImage(mainContext, QStringLiteral("a"));
    insertImage(mainContext, QStringLiteral("skip"));

    const QList<ManagedObject*> fetched = mainContext.fetch(
        Asset::entity,
        [](const ManagedObject& object) {
            return static_cast<const Asset&>(object).assetName() != QStringLiteral("skip");
        },
        [](const ManagedObject& a, const ManagedObject& b) {
            return static_cast<const Asset&>(a).assetName() < static_cast<const Asset&>(b).assetName();
        });
    QStringList names;
    for (const ManagedObject* object : fetched)
        names.append(static_cast<const Asset*>(object)->assetName());
    EXPECT_EQ(names, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    QString error;
    EXPECT_TRUE(mainContext.fetch(QStringLiteral("Nothing"), {}, {}, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(mainContext.insertNewObject(QStringLiteral("Nothing")), nullptr);
}

TEST_F(RecordStoreTest, EditsAreAnnouncedOncePerPassOfTheEventLoop)
{
    QSignalSpy announcements(&mainContext, &ManagedObjectContext::objectsDidChange);
    Asset* asset = insertImage(mainContext, QStringLiteral("Alpha"));
    asset->setArtist(QStringLiteral("One"));
    asset->setArtist(QStringLiteral("Two"));
    EXPECT_TRUE(announcements.isEmpty());

    deliverQueuedCalls();
    ASSERT_EQ(announcements.count(), 1);
    const auto changes = announcements.at(0).at(0).value<ObjectChanges>();
    EXPECT_EQ(changes.inserted, QList<ObjectID>{asset->objectID()});
    EXPECT_TRUE(changes.updated.isEmpty()) << "edits of a new object are part of its insertion";
}

TEST_F(RecordStoreTest, TheMainContextsOwnChangesRefreshTheCatalogue)
{
    AssetCatalogue catalogue(mainContext);
    Asset* bravo = insertImage(mainContext, QStringLiteral("Bravo"));
    insertImage(mainContext, QStringLiteral("Charlie"));
    deliverQueuedCalls();
    EXPECT_EQ(titles(catalogue.assets()), (QStringList{QStringLiteral("Bravo"), QStringLiteral("Charlie")}));

    bravo->setAssetName(QStringLiteral("Delta"));
    deliverQueuedCalls();
    EXPECT_EQ(titles(catalogue.assets()), (QStringList{QStringLiteral("Charlie"), QStringLiteral("Delta")}));

    catalogue.detach();
    insertImage(mainContext, QStringLiteral("Echo"));
    deliverQueuedCalls();
    EXPECT_EQ(catalogue.count(), 0) << "a detached catalogue stays empty";
}

} // namespace
