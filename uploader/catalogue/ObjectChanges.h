#pragma once

#include "catalogue/ObjectID.h"

#include <QList>
#include <QMetaType>

// Which records a save or a round of edits inserted, updated and deleted.
struct ObjectChanges {
    QList<ObjectID> inserted;
    QList<ObjectID> updated;
    QList<ObjectID> deleted;

    bool isEmpty() const { return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty(); }
};

Q_DECLARE_METATYPE(ObjectChanges)
