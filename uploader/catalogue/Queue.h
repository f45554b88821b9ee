#pragma once

#include "catalogue/ManagedObject.h"

#include <QList>
#include <QString>

#include <optional>

class Asset;

// A batch of assets. Part of the catalogue's model; the uploader itself never
// makes one.
class Queue : public ManagedObject {
public:
    static const QString entity; // "Queue"

    std::optional<qint16> index() const;
    void setIndex(std::optional<qint16> value);
    qint16 indexValue() const;
    void setIndexValue(qint16 value);

    std::optional<bool> isSuccessful() const;
    void setIsSuccessful(std::optional<bool> value);
    bool isSuccessfulValue() const;
    void setIsSuccessfulValue(bool value);

    // To-many, without an inverse; assets deleted since are left out.
    QList<Asset*> assets() const;
    void setAssets(const QList<Asset*>& assets);
};
