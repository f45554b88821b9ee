#include "catalogue/RecordStore.h"

#include <QMutexLocker>

#include <algorithm>

RecordStore::RecordStore(ManagedObjectModel model, QObject* parent)
    : QObject(parent)
    , m_model(std::move(model))
{
    // Queued signal connections between threads need these types registered to carry them as
    // arguments.
    qRegisterMetaType<ObjectID>();
    qRegisterMetaType<ObjectChanges>();
}

ObjectID RecordStore::newObjectID(const QString& entityName)
{
    QMutexLocker locker(&mutex);
    // Incremented before use, so the first number is 1 and 0 stays reserved for the null
    // identifier.
    return ObjectID(entityName, ++lastNumber);
}

QList<ObjectID> RecordStore::objectIDs(const QString& entityName) const
{
    QList<ObjectID> ids;
    {
        QMutexLocker locker(&mutex);
        for (auto record = records.cbegin(); record != records.cend(); ++record) {
            if (record.key().entityName() == entityName)
                ids.append(record.key());
        }
    }
    // The hash has no useful order; numbers only grow, so sorting by them gives creation order.
    // The lock is already released, as only the local list is touched.
    std::sort(ids.begin(), ids.end(), [](const ObjectID& a, const ObjectID& b) { return a.number() < b.number(); });
    return ids;
}

std::optional<QVariantHash> RecordStore::values(const ObjectID& id) const
{
    QMutexLocker locker(&mutex);
    const auto record = records.constFind(id);
    if (record == records.cend())
        return std::nullopt;
    return *record;
}

bool RecordStore::containsRecord(const ObjectID& id) const
{
    QMutexLocker locker(&mutex);
    return records.contains(id);
}

bool RecordStore::commit(const Commit& commit, QString* error)
{
    // Held across the check and the writes, so no other save can delete a record in between. The
    // mutex is not recursive: calling containsRecord() or values() from here would deadlock.
    QMutexLocker locker(&mutex);
    // Check everything before touching anything, so that a failed save leaves
    // the store as every other context last saw it.
    for (auto update = commit.updated.cbegin(); update != commit.updated.cend(); ++update) {
        if (!records.contains(update.key())) {
            if (error)
                *error = QStringLiteral("The %1 record %2 was deleted by another save.")
                             .arg(update.key().entityName())
                             .arg(update.key().number());
            return false;
        }
    }
    for (auto insert = commit.inserted.cbegin(); insert != commit.inserted.cend(); ++insert)
        records.insert(insert.key(), insert.value());
    for (auto update = commit.updated.cbegin(); update != commit.updated.cend(); ++update) {
        QVariantHash& record = records[update.key()];
        // Merges key by key, so edits by two contexts to different keys both survive. A record {a:
        // 1, b: 2} updated with {a: invalid, c: 3} becomes {b: 2, c: 3}.
        for (auto value = update.value().cbegin(); value != update.value().cend(); ++value) {
            if (value.value().isValid())
                record.insert(value.key(), value.value());
            else
                record.remove(value.key());
        }
    }
    // Deleting a record another save already deleted is no conflict: the
    // outcome is the one both wanted.
    for (const ObjectID& id : commit.deleted)
        records.remove(id);
    return true;
}
