#pragma once

#include "catalogue/ObjectChanges.h"

#include <QList>
#include <QObject>

class Asset;
class ManagedObjectContext;

// The catalogue list of the main window: every asset of the main context,
// sorted ascending by displayName. It merges the saves of every other context
// into the main context on the main context's thread and re-fetches whenever
// the main context's objects change.
class AssetCatalogue : public QObject {
    Q_OBJECT

public:
    // `mainContext` must outlive the catalogue.
    explicit AssetCatalogue(ManagedObjectContext& mainContext, QObject* parent = nullptr);

    ManagedObjectContext& context() const { return m_context; }
    const QList<Asset*>& assets() const { return m_assets; }
    qsizetype count() const { return m_assets.size(); }

    // Fetches the list again and announces it.
    void refetch();
    // Empties the list and stops following the context, so that code at quit
    // finds the catalogue empty.
    void detach();

signals:
    void changed();
    // Another context's save was merged and the list fetched again; the
    // window selects every asset then.
    void mergedSaveOfAnotherContext();

private:
    ManagedObjectContext& m_context;
    QList<Asset*> m_assets;
    bool attached = true;
};
