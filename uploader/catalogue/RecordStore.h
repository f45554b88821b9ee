#pragma once

#include "catalogue/ManagedObjectModel.h"
#include "catalogue/ObjectChanges.h"
#include "catalogue/ObjectID.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantHash>

#include <optional>

class ManagedObjectContext;

// The catalogue's in-memory store: the saved records of every entity of its
// model, shared by all contexts on all threads. Nothing is written to disk; the
// records end with the process.
//
// Safe to use from several threads.
class RecordStore : public QObject {
    Q_OBJECT

public:
    explicit RecordStore(ManagedObjectModel model = ManagedObjectModel::catalogueModel(), QObject* parent = nullptr);

    const ManagedObjectModel& model() const { return m_model; }

    // A fresh identifier for a new record of the entity.
    ObjectID newObjectID(const QString& entityName);
    // The saved records of the entity, in order of creation.
    QList<ObjectID> objectIDs(const QString& entityName) const;
    // A saved record's values; nothing when no such record is saved.
    std::optional<QVariantHash> values(const ObjectID& id) const;
    bool containsRecord(const ObjectID& id) const;

signals:
    // Emitted on the saving thread after a context's save was committed.
    // `source` identifies the saving context; it may be gone by the time a
    // queued receiver runs, so compare it, never use it.
    void contextDidSave(const ObjectChanges& changes, const ManagedObjectContext* source);

private:
    friend class ManagedObjectContext;

    struct Commit {
        QHash<ObjectID, QVariantHash> inserted;
        // only the edited keys; an invalid value unsets the key
        QHash<ObjectID, QVariantHash> updated;
        QList<ObjectID> deleted;
    };
    // Applies all or nothing.
    bool commit(const Commit& commit, QString* error);

    const ManagedObjectModel m_model;
    mutable QMutex mutex;
    QHash<ObjectID, QVariantHash> records;
    quint64 lastNumber = 0;
};
