#include "core/TransferHistoryModel.h"

#include "core/Localization.h"
#include "core/OXByteFormatter.h"
#include "core/StringAdditions.h"

#include <QLocale>

#include <algorithm>

TransferHistoryModel::TransferHistoryModel(const QString& historyPath, Direction direction, QObject* parent)
    : QAbstractTableModel(parent)
    , m_path(historyPath)
    , m_direction(direction)
{
}

void TransferHistoryModel::reload()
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

QString TransferHistoryModel::pathAt(int row) const
{
    return row >= 0 && row < m_entries.size() ? m_entries.at(row).path : QString();
}

QString TransferHistoryModel::text(const char* received, const char* sent) const
{
    return tarnLocalizedString(QString::fromLatin1(m_direction == Direction::Received ? received : sent));
}

QString TransferHistoryModel::windowTitle() const
{
    return text("HistoryWindowTitle", "UploadHistoryWindowTitle");
}

QString TransferHistoryModel::emptyText() const
{
    return text("HistoryEmptyText", "UploadHistoryEmptyText");
}

int TransferHistoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int TransferHistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TransferHistoryModel::data(const QModelIndex& index, int role) const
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
    case Party:
        return escapedControlCharacters(m_direction == Direction::Received ? entry.from : entry.to);
    case Outcome:
        switch (entry.outcome) {
        case TransferHistoryEntry::Outcome::Completed:
            return text("HistoryOutcomeFiled", "UploadHistoryOutcomeUploaded");
        case TransferHistoryEntry::Outcome::Cancelled:
            return tarnLocalizedString(QStringLiteral("HistoryOutcomeCancelled"));
        case TransferHistoryEntry::Outcome::Failed:
            break;
        }
        return filledFormat(tarnLocalizedString(QStringLiteral("HistoryOutcomeFailed")),
                            {escapedControlCharacters(entry.message.simplified())});
    case Size:
        // Both programs count in 1024s and name them so.
        return OXByteFormatter(QLocale(), OXByteFormatter::UnitNames::Binary)
            .stringForObjectValue(QVariant::fromValue(entry.bytes));
    case Where:
        return escapedControlCharacters(entry.path);
    default:
        return {};
    }
}

QVariant TransferHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Ended:
        return tarnLocalizedString(QStringLiteral("HistoryColumnWhen"));
    case Name:
        return text("HistoryColumnName", "UploadHistoryColumnName");
    case Party:
        return text("HistoryColumnFrom", "UploadHistoryColumnTo");
    case Outcome:
        return tarnLocalizedString(QStringLiteral("HistoryColumnOutcome"));
    case Size:
        return tarnLocalizedString(QStringLiteral("HistoryColumnSize"));
    case Where:
        return text("HistoryColumnWhere", "UploadHistoryColumnWhere");
    default:
        return {};
    }
}
