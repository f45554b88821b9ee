#include "ui/CatalogueTableModel.h"

#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "core/OXByteFormatter.h"

CatalogueTableModel::CatalogueTableModel(AssetCatalogue& catalogue, const OXByteFormatter& byteFormatter,
                                         QObject* parent)
    : QAbstractTableModel(parent)
    , m_catalogue(catalogue)
    , m_byteFormatter(byteFormatter)
    , m_assets(catalogue.assets())
{
    connect(&m_catalogue, &AssetCatalogue::changed, this, &CatalogueTableModel::reload);
}

void CatalogueTableModel::reload()
{
    const QList<Asset*>& assets = m_catalogue.assets();
    // Compares pointers and their order, not contents. An equal list means only values can differ,
    // so views refresh their cells and keep the selection; [A, B] becoming [B, A] counts as
    // different and resets.
    if (assets == m_assets) {
        // Same records, changed values (a merged save, the editor's changes).
        if (!m_assets.isEmpty())
            emit dataChanged(index(0, 0), index(int(m_assets.size()) - 1, ColumnCount - 1));
        return;
    }
    // The swap has to sit between the two reset calls: attached views drop their indexes and
    // selection, then ask for the row count afresh.
    beginResetModel();
    m_assets = assets;
    endResetModel();
}

Asset* CatalogueTableModel::assetAt(int row) const
{
    // Row -1, which an invalid index reports, gives null just like a row past the end; data()
    // relies on this.
    return row >= 0 && row < m_assets.size() ? m_assets.at(row) : nullptr;
}

int CatalogueTableModel::rowOf(const Asset* asset) const
{
    // Looks up by address and gives -1 when the asset is not among the rows.
    return int(m_assets.indexOf(const_cast<Asset*>(asset)));
}

int CatalogueTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_assets.size());
}

int CatalogueTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CatalogueTableModel::data(const QModelIndex& index, int role) const
{
    const Asset* asset = assetAt(index.row());
    if (!asset || (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::TextAlignmentRole))
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return index.column() == Size || index.column() == Duration ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                                    : QVariant();
    if (role == Qt::ToolTipRole)
        return index.column() == Name ? asset->filePath() : QVariant();
    switch (index.column()) {
    case Name:
        return asset->displayName();
    case Kind:
        return asset->assetType();
    case Format:
        return asset->format();
    case Duration:
        // An advertisement's message duration once worked out, else the
        // length the probe measured.
        return asset->duration().isEmpty() ? asset->assetLength() : asset->duration();
    case Size:
        // Tests whether a size is present, not how large it is; without one the cell stays blank.
        return asset->assetSize() ? m_byteFormatter.stringForObjectValue(QVariant::fromValue(*asset->assetSize()))
                                  : QString();
    case Artist:
        return asset->artist();
    case Uploaded:
        return asset->isUploadedValue() ? tr("Uploaded") : QString();
    default:
        return QVariant();
    }
}

QVariant CatalogueTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Name:
        return tr("Name");
    case Kind:
        return tr("Kind");
    case Format:
        return tr("Format");
    case Duration:
        return tr("Duration");
    case Size:
        return tr("Size");
    case Artist:
        return tr("Artist");
    case Uploaded:
        return tr("Status");
    default:
        return QVariant();
    }
}
