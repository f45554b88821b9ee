#include "catalogue/AssetCatalogue.h"

#include "catalogue/Asset.h"
#include "catalogue/ManagedObjectContext.h"
#include "catalogue/RecordStore.h"

AssetCatalogue::AssetCatalogue(ManagedObjectContext& mainContext, QObject* parent)
    : QObject(parent)
    , m_context(mainContext)
{
    // Queued: another context saves on its own thread, and the main context
    // may only be touched on the thread it lives on.
    connect(
        &m_context.store(), &RecordStore::contextDidSave, this,
        [this](const ObjectChanges& changes, const ManagedObjectContext* source) {
            if (source == &m_context)
                return;
            // The merge announces the changes, and that fetches the list again.
            m_context.mergeChangesFromContextDidSave(changes);
            if (attached)
                emit mergedSaveOfAnotherContext();
        },
        Qt::QueuedConnection);
    connect(&m_context, &ManagedObjectContext::objectsDidChange, this, [this] {
        if (attached)
            refetch();
    });
    refetch();
}

void AssetCatalogue::refetch()
{
    const QList<ManagedObject*> fetched
        = m_context.fetch(Asset::entity, {}, [](const ManagedObject& a, const ManagedObject& b) {
              return static_cast<const Asset&>(a).displayName() < static_cast<const Asset&>(b).displayName();
          });
    m_assets.clear();
    for (ManagedObject* object : fetched)
        m_assets.append(static_cast<Asset*>(object));
    emit changed();
}

void AssetCatalogue::detach()
{
    attached = false;
    m_assets.clear();
    emit changed();
}
