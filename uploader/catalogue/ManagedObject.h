#pragma once

#include "catalogue/ObjectID.h"

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantHash>

#include <optional>

class ManagedObjectContext;

// One record as a context sees it: the values it read from the store plus this
// context's unsaved edits. Belongs to its context and is used only on that
// context's thread. An unset attribute is an invalid QVariant.
//
// Entity classes derive from it and add typed accessors; setValue is the
// primitive store, so an entity's typed setter may add behaviour that a plain
// setValue of the same key does not run.
class ManagedObject {
public:
    ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;
    virtual ~ManagedObject();

    const ObjectID& objectID() const { return m_objectID; }
    const QString& entityName() const { return m_objectID.entityName(); }
    // The owning context; nullptr once the object's deletion was saved or a
    // deletion by another context was merged.
    ManagedObjectContext* context() const { return m_context; }

    QVariant value(const QString& key) const { return m_values.value(key); }
    // Stores the value (an invalid QVariant unsets the key) and tells the
    // context's observers when it differs from the value held.
    void setValue(const QString& key, const QVariant& value);

    // To-one relationships, held as the related record's identifier.
    ObjectID relatedObjectID(const QString& key) const;
    // The related object in this object's context, or nullptr.
    ManagedObject* relatedObject(const QString& key) const;
    // Sets the relationship and, when the model declares an inverse, keeps the
    // other side in step (a previous partner loses its link).
    void setRelatedObject(const QString& key, ManagedObject* object);

    // Unsaved state in the owning context.
    bool isInserted() const;
    bool isUpdated() const;
    bool isDeleted() const;

protected:
    // The insertion hook: runs once, when a context inserts a new object,
    // before anyone else sees it. Entities set their insertion defaults here.
    virtual void awakeFromInsert() {}

    QString textValue(const QString& key) const;
    // A null text unsets the key; an empty text is a value.
    void setTextValue(const QString& key, const QString& text);

    template <class T> std::optional<T> scalarValue(const QString& key) const
    {
        const QVariant stored = m_values.value(key);
        if (!stored.isValid())
            return std::nullopt;
        return stored.value<T>();
    }
    template <class T> void setScalarValue(const QString& key, std::optional<T> number)
    {
        setValue(key, number ? QVariant::fromValue(*number) : QVariant());
    }

private:
    friend class ManagedObjectContext;

    ObjectID m_objectID;
    ManagedObjectContext* m_context = nullptr;
    QVariantHash m_values;
    // Keys edited in this context since the last save or read of the store.
    QSet<QString> m_changedKeys;
};
