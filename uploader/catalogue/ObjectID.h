#pragma once

#include <QHashFunctions>
#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>

// The identity of one record of the record store: its entity and a number the
// store hands out once. The same identifier names the record in every context,
// on every thread. A default-made identifier is null and names nothing.
class ObjectID {
public:
    ObjectID() = default;
    ObjectID(const QString& entityName, quint64 number);

    bool isNull() const { return m_number == 0; }
    const QString& entityName() const { return m_entityName; }
    quint64 number() const { return m_number; }

    friend bool operator==(const ObjectID&, const ObjectID&) = default;

private:
    QString m_entityName;
    quint64 m_number = 0;
};

size_t qHash(const ObjectID& id, size_t seed = 0) noexcept;

template <> struct std::hash<ObjectID> {
    size_t operator()(const ObjectID& id) const noexcept { return qHash(id); }
};

Q_DECLARE_METATYPE(ObjectID)
