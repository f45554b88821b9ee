#include "app/DeliveryHistoryModel.h"

#include "core/Localization.h"
#include "core/OXByteFormatter.h"
#include "core/StringAdditions.h"

#include <QLocale>

#include <algorithm>

DeliveryHistoryModel::DeliveryHistoryModel(const QString& historyPath, QObject* parent)
    : QAbstractTableModel(parent)
    , m_path(historyPath)
{
}

void DeliveryHistoryModel::reload()
{
    beginResetModel();
    m_entries.clear();
    if (!m_path.isEmpty()) {
        TransferHistory history(m_path);
        history.load();
        m_entries = history.entries();
        std::reverse(m_entries.begin(), m_entries.end());
    }
    endResetModel();
}

QString DeliveryHistoryModel::pathAt(int row) const
{
    return row >= 0 && row < m_entries.size() ? m_entries.at(row).path : QString();
}

int DeliveryHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int DeliveryHistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeliveryHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const TransferHistoryEntry& entry = m_entries.at(index.row());
    const bool completed = entry.outcome == TransferHistoryEntry::Outcome::Completed;
    if (role == Qt::ToolTipRole)
        return escapedControlCharacters(completed ? entry.path : entry.message);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Ended:
        return QLocale().toString(entry.ended.toLocalTime(), QLocale::ShortFormat);
    case Name:
        return escapedControlCharacters(entry.name);
    case From:
        return escapedControlCharacters(entry.from);
    case Outcome:
        return completed ? tarnLocalizedString(QStringLiteral("HistoryOutcomeFiled"))
                         : filledFormat(tarnLocalizedString(QStringLiteral("HistoryOutcomeFailed")),
                                        {escapedControlCharacters(entry.message.simplified())});
    case Size:
        return OXByteFormatter(QLocale(), OXByteFormatter::UnitNames::Binary)
            .stringForObjectValue(QVariant::fromValue(entry.bytes));
    case Where:
        return escapedControlCharacters(entry.path);
    default:
        return {};
    }
}

QVariant DeliveryHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Ended:
        return tarnLocalizedString(QStringLiteral("HistoryColumnWhen"));
    case Name:
        return tarnLocalizedString(QStringLiteral("HistoryColumnName"));
    case From:
        return tarnLocalizedString(QStringLiteral("HistoryColumnFrom"));
    case Outcome:
        return tarnLocalizedString(QStringLiteral("HistoryColumnOutcome"));
    case Size:
        return tarnLocalizedString(QStringLiteral("HistoryColumnSize"));
    case Where:
        return tarnLocalizedString(QStringLiteral("HistoryColumnWhere"));
    default:
        return {};
    }
}
