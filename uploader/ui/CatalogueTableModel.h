#pragma once

#include <QAbstractTableModel>
#include <QList>

class Asset;
class AssetCatalogue;
class OXByteFormatter;

// The catalogue table's rows: every asset of the catalogue list in its order
// (ascending display name), one column per thing a person scans the list for.
class CatalogueTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name, Kind, Format, Duration, Size, Artist, Uploaded, ColumnCount };

    CatalogueTableModel(AssetCatalogue& catalogue, const OXByteFormatter& byteFormatter, QObject* parent = nullptr);

    Asset* assetAt(int row) const;
    int rowOf(const Asset* asset) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void reload();

    AssetCatalogue& m_catalogue;
    const OXByteFormatter& m_byteFormatter;
    // The rows as last announced; the catalogue's list may change under a
    // merge before the model is told.
    QList<Asset*> m_assets;
};
