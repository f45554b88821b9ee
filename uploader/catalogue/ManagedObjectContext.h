#pragma once

#include "catalogue/ManagedObject.h"
#include "catalogue/ObjectChanges.h"
#include "catalogue/ObjectID.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class RecordStore;

// One user's scratch pad on the record store (the main window, the import, the
// metadata editor, the upload window each have their own). It holds the objects
// it has read, its unsaved insertions, edits and deletions; save() commits them
// to the store, which tells every other context so that it can merge them.
//
// Confined to the thread it lives on, objects included: a worker makes its own
// context on its own thread. The store must outlive it.
class ManagedObjectContext : public QObject {
    Q_OBJECT

public:
    using Predicate = std::function<bool(const ManagedObject&)>;
    using LessThan = std::function<bool(const ManagedObject&, const ManagedObject&)>;

    explicit ManagedObjectContext(RecordStore& store, QObject* parent = nullptr);
    ~ManagedObjectContext() override;

    RecordStore& store() const { return m_store; }

    // A new object of the entity, its insertion hook already run; nullptr for
    // an entity the store's model does not know.
    ManagedObject* insertNewObject(const QString& entityName);
    // The object for the identifier: this context's own, or read from the
    // store. nullptr when the record is neither here nor in the store.
    ManagedObject* objectWithID(const ObjectID& id);
    // The saved records of the entity as this context sees them, plus this
    // context's unsaved insertions, less its unsaved deletions; those the
    // predicate accepts (all without one), ordered by lessThan (without one,
    // in order of insertion). An unknown entity gives nothing and an error.
    QList<ManagedObject*> fetch(const QString& entityName, const Predicate& predicate = {},
                                const LessThan& lessThan = {}, QString* error = nullptr);
    // Marks the object for deletion at the next save; an unsaved insertion is
    // dropped at once. Relationships with an inverse are cleared on both sides.
    void deleteObject(ManagedObject* object);

    bool hasChanges() const;
    // Commits every insertion, edit and deletion of this context in one step
    // and announces them through RecordStore::contextDidSave. On failure
    // nothing is committed, the changes stay pending and `error` says why.
    bool save(QString* error = nullptr);
    // Brings this context up to date with another context's save: re-reads
    // the updated records it holds (its own unsaved edits win), forgets the
    // deleted ones, and tells its observers.
    void mergeChangesFromContextDidSave(const ObjectChanges& changes);

    // Announces the edits made since the last announcement through
    // objectsDidChange now; otherwise it happens on the next pass of this
    // thread's event loop.
    void processPendingChanges();

signals:
    // Objects inserted, edited or deleted in this context, or brought in by a
    // merge. Edits are gathered and announced once per pass of the event loop.
    void objectsDidChange(const ObjectChanges& changes);
    // One attribute of one object changed value, at once.
    void objectValueChanged(const ObjectID& id, const QString& key);

private:
    friend class ManagedObject;

    void objectDidChangeValue(ManagedObject& object, const QString& key);
    ManagedObject* registerFromStore(const ObjectID& id, const QVariantHash& values);
    void detach(const ObjectID& id);
    void clearInverses(ManagedObject& object);
    void noteChange(QList<ObjectID> ObjectChanges::*list, const ObjectID& id);

    RecordStore& m_store;
    std::unordered_map<ObjectID, std::unique_ptr<ManagedObject>> registered;
    // Objects taken out of the context stay alive until it ends, so that a
    // pointer someone still holds never dangles.
    std::vector<std::unique_ptr<ManagedObject>> detached;
    QSet<ObjectID> insertedIDs;
    QSet<ObjectID> deletedIDs;
    ObjectChanges unannounced;
    bool announcementScheduled = false;
};
