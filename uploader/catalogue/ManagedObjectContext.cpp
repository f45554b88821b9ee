#include "catalogue/ManagedObjectContext.h"

#include "catalogue/RecordStore.h"

#include <QMetaObject>

#include <algorithm>

namespace {

bool byCreation(const ManagedObject* a, const ManagedObject* b)
{
    return a->objectID().number() < b->objectID().number();
}

} // namespace

ManagedObjectContext::ManagedObjectContext(RecordStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
}

ManagedObjectContext::~ManagedObjectContext() = default;

ManagedObject* ManagedObjectContext::insertNewObject(const QString& entityName)
{
    std::unique_ptr<ManagedObject> object = m_store.model().instantiate(entityName);
    if (!object)
        return nullptr;
    // Identifier, context and registration must be in place before awakeFromInsert, whose setters
    // report to the context. Noting the insertion first makes those defaults part of it rather
    // than separate updates.
    ManagedObject* inserted = object.get();
    inserted->m_objectID = m_store.newObjectID(entityName);
    inserted->m_context = this;
    registered.emplace(inserted->m_objectID, std::move(object));
    insertedIDs.insert(inserted->m_objectID);
    noteChange(&ObjectChanges::inserted, inserted->m_objectID);
    inserted->awakeFromInsert();
    return inserted;
}

// Returns the registered object if there is one, without rereading the store, so repeated calls
// give the same pointer with its unsaved edits. An object marked deleted is still found until the
// deletion is saved.
ManagedObject* ManagedObjectContext::objectWithID(const ObjectID& id)
{
    if (id.isNull())
        return nullptr;
    if (const auto object = registered.find(id); object != registered.end())
        return object->second.get();
    const std::optional<QVariantHash> values = m_store.values(id);
    if (!values)
        return nullptr;
    return registerFromStore(id, *values);
}

QList<ManagedObject*> ManagedObjectContext::fetch(const QString& entityName, const Predicate& predicate,
                                                  const LessThan& lessThan, QString* error)
{
    // On success the error text is left untouched, so a caller that tests it must start with a
    // null string.
    if (!m_store.model().hasEntity(entityName)) {
        if (error)
            *error = QStringLiteral("The catalogue has no entity named %1.").arg(entityName);
        return {};
    }

    QList<ManagedObject*> candidates;
    for (const ObjectID& id : m_store.objectIDs(entityName)) {
        if (deletedIDs.contains(id))
            continue;
        // A record another thread deleted after it was listed is simply missed.
        if (ManagedObject* object = objectWithID(id))
            candidates.append(object);
    }
    // New objects are not in the store's list before they are saved, so they are added from the
    // registry.
    for (const ObjectID& id : insertedIDs) {
        if (id.entityName() == entityName)
            candidates.append(registered.at(id).get());
    }
    // A set has no fixed order. Sorting by number first gives a repeatable result, and the stable
    // sort below keeps that order among objects the caller's comparison treats as equal.
    std::sort(candidates.begin(), candidates.end(), byCreation);

    QList<ManagedObject*> results;
    for (ManagedObject* object : candidates) {
        if (!predicate || predicate(*object))
            results.append(object);
    }
    if (lessThan) {
        std::stable_sort(results.begin(), results.end(),
                         [&lessThan](const ManagedObject* a, const ManagedObject* b) { return lessThan(*a, *b); });
    }
    return results;
}

void ManagedObjectContext::deleteObject(ManagedObject* object)
{
    if (!object || object->m_context != this)
        return;
    const ObjectID id = object->m_objectID;
    if (deletedIDs.contains(id))
        return;
    // Must run while the object is still attached, since its partners are looked up through its
    // context.
    clearInverses(*object);
    if (insertedIDs.contains(id)) {
        // Never saved, so nobody else can know it: it simply disappears.
        if (!unannounced.inserted.removeOne(id))
            noteChange(&ObjectChanges::deleted, id);
        // An insertion not yet announced was withdrawn above, so observers hear of neither the
        // insertion nor the deletion.
        detach(id);
        return;
    }
    deletedIDs.insert(id);
    noteChange(&ObjectChanges::deleted, id);
}

bool ManagedObjectContext::hasChanges() const
{
    if (!insertedIDs.isEmpty() || !deletedIDs.isEmpty())
        return true;
    // A key set back to its former value still counts as edited, because only the fact of the edit
    // is recorded.
    return std::any_of(registered.cbegin(), registered.cend(),
                       [](const auto& entry) { return !entry.second->m_changedKeys.isEmpty(); });
}

bool ManagedObjectContext::save(QString* error)
{
    // Announces first, so edits made by directly connected observers in response still get into
    // this commit.
    processPendingChanges();
    if (!hasChanges())
        return true;

    RecordStore::Commit commit;
    for (const ObjectID& id : std::as_const(insertedIDs))
        commit.inserted.insert(id, registered.at(id)->m_values);
    for (const auto& [id, object] : registered) {
        if (insertedIDs.contains(id) || deletedIDs.contains(id) || object->m_changedKeys.isEmpty())
            continue;
        // Only edited keys are sent, which leaves values saved by other contexts under the
        // remaining keys alone. A key that was unset goes along with an invalid value.
        QVariantHash edits;
        for (const QString& key : std::as_const(object->m_changedKeys))
            edits.insert(key, object->m_values.value(key));
        commit.updated.insert(id, edits);
    }
    commit.deleted = deletedIDs.values();
    // On failure no bookkeeping has been cleared, so the edits stay pending and a later save can
    // try again.
    if (!m_store.commit(commit, error))
        return false;

    ObjectChanges saved;
    saved.inserted = commit.inserted.keys();
    saved.updated = commit.updated.keys();
    saved.deleted = commit.deleted;
    for (QList<ObjectID>* ids : {&saved.inserted, &saved.updated, &saved.deleted}) {
        std::sort(ids->begin(), ids->end(),
                  [](const ObjectID& a, const ObjectID& b) { return a.number() < b.number(); });
    }

    for (const auto& entry : registered)
        entry.second->m_changedKeys.clear();
    insertedIDs.clear();
    // detach removes identifiers from deletedIDs, so the loop has to run over a set taken out of
    // the member.
    const QSet<ObjectID> gone = std::exchange(deletedIDs, {});
    for (const ObjectID& id : gone)
        detach(id);

    // Sent last, when the saved objects no longer count as changed and the deleted ones are
    // detached.
    emit m_store.contextDidSave(saved, this);
    return true;
}

void ManagedObjectContext::mergeChangesFromContextDidSave(const ObjectChanges& changes)
{
    // Sends this context's own pending changes first, so they are not mixed with the merged ones.
    processPendingChanges();
    ObjectChanges merged;
    merged.inserted = changes.inserted;
    for (const ObjectID& id : changes.updated) {
        const auto found = registered.find(id);
        if (found == registered.end()) {
            // Not read here yet: the next fetch reads the saved values anyway.
            merged.updated.append(id);
            continue;
        }
        // The notice names only identifiers; the values come from the store as it stands now,
        // which may already include a later save.
        const std::optional<QVariantHash> saved = m_store.values(id);
        if (!saved) {
            // Deleted by a later save whose own announcement is still on its way.
            detach(id);
            merged.deleted.append(id);
            continue;
        }
        ManagedObject& object = *found->second;
        // Joins the saved keys with those held here, so a value the other context unset is noticed
        // as well.
        QSet<QString> keys(saved->keyBegin(), saved->keyEnd());
        for (auto value = object.m_values.cbegin(); value != object.m_values.cend(); ++value)
            keys.insert(value.key());
        QStringList changedKeys;
        for (const QString& key : std::as_const(keys)) {
            // If the title was edited here and the other save changed title and bpm, only bpm is
            // taken over.
            if (object.m_changedKeys.contains(key))
                continue; // this context's unsaved edit wins
            const QVariant savedValue = saved->value(key);
            if (object.m_values.value(key) == savedValue && object.m_values.contains(key) == saved->contains(key))
                continue;
            // Writes to m_values directly, because setValue would mark the key as edited here and
            // send it out again with the next save.
            if (savedValue.isValid())
                object.m_values.insert(key, savedValue);
            else
                object.m_values.remove(key);
            changedKeys.append(key);
        }
        // Signals wait until all keys are merged, so an observer never reads a half-updated
        // record.
        for (const QString& key : std::as_const(changedKeys))
            emit objectValueChanged(id, key);
        merged.updated.append(id);
    }
    // Unsaved edits here do not keep a record alive that another context deleted; they are dropped
    // when it is detached.
    for (const ObjectID& id : changes.deleted) {
        if (registered.contains(id))
            detach(id);
        if (!merged.deleted.contains(id))
            merged.deleted.append(id);
    }
    if (!merged.isEmpty())
        emit objectsDidChange(merged);
}

void ManagedObjectContext::processPendingChanges()
{
    // Reset before the signal, so a change made by an observer schedules a new announcement. A
    // queued call that comes after a direct one finds nothing and returns.
    announcementScheduled = false;
    if (unannounced.isEmpty())
        return;
    // Emptied before emitting, so changes noted by observers go into a fresh list instead of the
    // one being delivered.
    const ObjectChanges changes = std::exchange(unannounced, {});
    emit objectsDidChange(changes);
}

void ManagedObjectContext::objectDidChangeValue(ManagedObject& object, const QString& key)
{
    object.m_changedKeys.insert(key);
    // Edits of a new object before its insertion is announced are part of it.
    if (!unannounced.inserted.contains(object.m_objectID))
        noteChange(&ObjectChanges::updated, object.m_objectID);
    emit objectValueChanged(object.m_objectID, key);
}

// Fills the values directly: reading a record is no edit, so nothing is marked or announced and
// the insertion hook does not run.
ManagedObject* ManagedObjectContext::registerFromStore(const ObjectID& id, const QVariantHash& values)
{
    std::unique_ptr<ManagedObject> object = m_store.model().instantiate(id.entityName());
    if (!object)
        return nullptr;
    ManagedObject* read = object.get();
    read->m_objectID = id;
    read->m_context = this;
    read->m_values = values;
    registered.emplace(id, std::move(object));
    return read;
}

void ManagedObjectContext::detach(const ObjectID& id)
{
    auto node = registered.extract(id);
    insertedIDs.remove(id);
    deletedIDs.remove(id);
    if (node.empty())
        return;
    std::unique_ptr<ManagedObject> object = std::move(node.mapped());
    object->m_context = nullptr;
    object->m_changedKeys.clear();
    // Kept rather than destroyed, so pointers handed out earlier stay valid and show a null
    // context.
    detached.push_back(std::move(object));
}

// Unlinks the partners but leaves the object's own links. Each partner becomes an edited object,
// so its cleared link is saved along with the deletion.
void ManagedObjectContext::clearInverses(ManagedObject& object)
{
    const ManagedObjectModel& model = m_store.model();
    for (const QString& key : model.relationshipsWithInverse(object.entityName())) {
        ManagedObject* partner = object.relatedObject(key);
        const QString inverse = model.inverseRelationship(object.entityName(), key);
        if (partner && partner->relatedObjectID(inverse) == object.m_objectID)
            partner->setValue(inverse, QVariant());
    }
}

// `list` picks which of the three lists receives the identifier, and each identifier enters a list
// once. The queued call runs when control returns to the event loop, so inserting an object and
// setting ten values gives one announcement.
void ManagedObjectContext::noteChange(QList<ObjectID> ObjectChanges::*list, const ObjectID& id)
{
    QList<ObjectID>& ids = unannounced.*list;
    if (!ids.contains(id))
        ids.append(id);
    if (!announcementScheduled) {
        announcementScheduled = true;
        QMetaObject::invokeMethod(this, &ManagedObjectContext::processPendingChanges, Qt::QueuedConnection);
    }
}
