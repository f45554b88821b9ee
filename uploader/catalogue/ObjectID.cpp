#include "catalogue/ObjectID.h"

ObjectID::ObjectID(const QString& entityName, quint64 number)
    : m_entityName(entityName)
    , m_number(number)
{
}

size_t qHash(const ObjectID& id, size_t seed) noexcept
{
    return qHashMulti(seed, id.entityName(), id.number());
}
