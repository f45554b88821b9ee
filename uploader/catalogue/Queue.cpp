#include "catalogue/Queue.h"

#include "catalogue/Asset.h"
#include "catalogue/ManagedObjectContext.h"

const QString Queue::entity = QStringLiteral("Queue");

std::optional<qint16> Queue::index() const
{
    return scalarValue<qint16>(QStringLiteral("index"));
}

void Queue::setIndex(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("index"), value);
}

qint16 Queue::indexValue() const
{
    return index().value_or(0);
}

void Queue::setIndexValue(qint16 value)
{
    setIndex(value);
}

std::optional<bool> Queue::isSuccessful() const
{
    return scalarValue<bool>(QStringLiteral("isSuccessful"));
}

void Queue::setIsSuccessful(std::optional<bool> value)
{
    setScalarValue(QStringLiteral("isSuccessful"), value);
}

bool Queue::isSuccessfulValue() const
{
    return isSuccessful().value_or(false);
}

void Queue::setIsSuccessfulValue(bool value)
{
    setIsSuccessful(value);
}

QList<Asset*> Queue::assets() const
{
    QList<Asset*> members;
    // Without a context the identifiers cannot be resolved, so the list is empty even when some
    // are stored.
    if (!context())
        return members;
    const auto ids = value(QStringLiteral("assets")).value<QList<ObjectID>>();
    for (const ObjectID& id : ids) {
        // A null from objectWithID stays null through the cast, so missing records and objects of
        // another class are both skipped.
        if (auto* asset = dynamic_cast<Asset*>(context()->objectWithID(id)))
            members.append(asset);
    }
    return members;
}

void Queue::setAssets(const QList<Asset*>& assets)
{
    QList<ObjectID> ids;
    for (const Asset* asset : assets)
        ids.append(asset->objectID());
    // An empty list becomes an invalid value, which a commit takes as unsetting the key.
    setValue(QStringLiteral("assets"), ids.isEmpty() ? QVariant() : QVariant::fromValue(ids));
}
