#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ManagedObject;

// The entities a record store knows: for each entity name the class its
// objects are made of, and the pairs of to-one relationships that are kept as
// each other's inverse. Built once, then only read (from any thread).
class ManagedObjectModel {
public:
    using Factory = std::function<std::unique_ptr<ManagedObject>()>;

    // The catalogue's entities: "Asset", "Chunk" and "Queue", with Chunk.asset
    // the inverse of Asset.currentChunk.
    static ManagedObjectModel catalogueModel();

    void addEntity(const QString& entityName, Factory factory);
    // Declares two to-one relationships as inverses: setting one side sets the
    // other, and deleting either object clears its partner's side.
    void addInverseRelationships(const QString& entityName, const QString& key, const QString& otherEntityName,
                                 const QString& otherKey);

    bool hasEntity(const QString& entityName) const { return factories.contains(entityName); }
    QStringList entityNames() const { return factories.keys(); }
    // A new, unregistered object of the entity; nullptr for an unknown entity.
    std::unique_ptr<ManagedObject> instantiate(const QString& entityName) const;
    // The inverse's key on the related object, or a null text when the
    // relationship has none.
    QString inverseRelationship(const QString& entityName, const QString& key) const;
    // The entity's relationships that have an inverse.
    QStringList relationshipsWithInverse(const QString& entityName) const;

private:
    QHash<QString, Factory> factories;
    // entity name -> (key -> inverse key)
    QHash<QString, QHash<QString, QString>> inverses;
};
