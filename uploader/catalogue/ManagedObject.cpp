#include "catalogue/ManagedObject.h"

#include "catalogue/ManagedObjectContext.h"
#include "catalogue/RecordStore.h"

ManagedObject::~ManagedObject() = default;

void ManagedObject::setValue(const QString& key, const QVariant& value)
{
    // A null text in a variant is still "no text": keep one form of unset.
    const bool unset = !value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isNull());
    const QVariant stored = unset ? QVariant() : value;
    // The second test tells a missing key from one held with an invalid value, which compare equal
    // by value alone.
    if (m_values.value(key) == stored && m_values.contains(key) == !unset)
        return;
    if (unset)
        m_values.remove(key);
    else
        m_values.insert(key, stored);
    if (m_context)
        m_context->objectDidChangeValue(*this, key);
}

ObjectID ManagedObject::relatedObjectID(const QString& key) const
{
    return m_values.value(key).value<ObjectID>();
}

ManagedObject* ManagedObject::relatedObject(const QString& key) const
{
    const ObjectID id = relatedObjectID(key);
    if (id.isNull() || !m_context)
        return nullptr;
    return m_context->objectWithID(id);
}

void ManagedObject::setRelatedObject(const QString& key, ManagedObject* object)
{
    // Objects of different contexts cannot refer to each other: the link
    // would name an object the other context has never seen.
    Q_ASSERT(!object || object->m_context == m_context);
    // Repeats the assertion's condition because release builds compile Q_ASSERT out.
    if (object && object->m_context != m_context)
        return;
    const ObjectID oldID = relatedObjectID(key);
    const ObjectID newID = object ? object->objectID() : ObjectID();
    if (oldID == newID)
        return;
    setValue(key, newID.isNull() ? QVariant() : QVariant::fromValue(newID));
    if (!m_context)
        return;

    const QString inverse = m_context->store().model().inverseRelationship(entityName(), key);
    if (inverse.isNull())
        return;
    // The old partner is cleared only if it still points back here, so a link it has since gained
    // elsewhere survives.
    if (!oldID.isNull()) {
        ManagedObject* oldPartner = m_context->objectWithID(oldID);
        if (oldPartner && oldPartner->relatedObjectID(inverse) == m_objectID)
            oldPartner->setValue(inverse, QVariant());
    }
    // A one-to-one link is taken over. If A held C and B now takes C, A's link to C is unset and C
    // points to B. The partners are written with setValue, since setRelatedObject would start the
    // same upkeep again from their side.
    if (object) {
        const ObjectID objectsOldPartnerID = object->relatedObjectID(inverse);
        if (!objectsOldPartnerID.isNull() && objectsOldPartnerID != m_objectID) {
            ManagedObject* objectsOldPartner = m_context->objectWithID(objectsOldPartnerID);
            if (objectsOldPartner && objectsOldPartner->relatedObjectID(key) == newID)
                objectsOldPartner->setValue(key, QVariant());
        }
        object->setValue(inverse, QVariant::fromValue(m_objectID));
    }
}

bool ManagedObject::isInserted() const
{
    return m_context && m_context->insertedIDs.contains(m_objectID);
}

bool ManagedObject::isUpdated() const
{
    // Inserted and deleted objects may have edited keys too, but count only under their own state.
    return m_context && !isInserted() && !isDeleted() && !m_changedKeys.isEmpty();
}

bool ManagedObject::isDeleted() const
{
    return m_context && m_context->deletedIDs.contains(m_objectID);
}

QString ManagedObject::textValue(const QString& key) const
{
    const QVariant stored = m_values.value(key);
    return stored.isValid() ? stored.toString() : QString();
}

void ManagedObject::setTextValue(const QString& key, const QString& text)
{
    setValue(key, text.isNull() ? QVariant() : QVariant(text));
}
