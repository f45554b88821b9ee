#include "catalogue/ManagedObjectModel.h"

#include "catalogue/Asset.h"
#include "catalogue/Chunk.h"
#include "catalogue/Queue.h"

ManagedObjectModel ManagedObjectModel::catalogueModel()
{
    ManagedObjectModel model;
    model.addEntity(Asset::entity, [] { return std::make_unique<Asset>(); });
    model.addEntity(Chunk::entity, [] { return std::make_unique<Chunk>(); });
    model.addEntity(Queue::entity, [] { return std::make_unique<Queue>(); });
    model.addInverseRelationships(Asset::entity, QStringLiteral("currentChunk"), Chunk::entity,
                                  QStringLiteral("asset"));
    return model;
}

void ManagedObjectModel::addEntity(const QString& entityName, Factory factory)
{
    // Adding a name again replaces its earlier factory.
    factories.insert(entityName, std::move(factory));
}

void ManagedObjectModel::addInverseRelationships(const QString& entityName, const QString& key,
                                                 const QString& otherEntityName, const QString& otherKey)
{
    // Stored in both directions, so either side finds its partner: ("Asset", "currentChunk") gives
    // "asset", and ("Chunk", "asset") gives "currentChunk".
    inverses[entityName].insert(key, otherKey);
    inverses[otherEntityName].insert(otherKey, key);
}

std::unique_ptr<ManagedObject> ManagedObjectModel::instantiate(const QString& entityName) const
{
    const auto factory = factories.constFind(entityName);
    if (factory == factories.cend())
        return nullptr;
    return (*factory)();
}

QString ManagedObjectModel::inverseRelationship(const QString& entityName, const QString& key) const
{
    // value() falls back to an empty table, so an unknown entity ends in a null text too, and this
    // const lookup adds no entry.
    return inverses.value(entityName).value(key);
}

QStringList ManagedObjectModel::relationshipsWithInverse(const QString& entityName) const
{
    return inverses.value(entityName).keys();
}
