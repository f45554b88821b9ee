#pragma once

#include "core/TransferHistory.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

// The history of deliveries (TransferHistory) as a table, newest first, for
// the "Recent deliveries" window. Texts from the service are shown with
// their control characters escaped; the path a row's commands use is the
// real one (pathAt). Reads the file only when asked to (reload).
class DeliveryHistoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Ended, Name, From, Outcome, Size, Where, ColumnCount };

    explicit DeliveryHistoryModel(const QString& historyPath, QObject* parent = nullptr);

    // Reads the history file again.
    void reload();

    // The entry of `row`; rows run newest first.
    const TransferHistoryEntry& entryAt(int row) const { return m_entries.at(row); }
    // Where the delivery of `row` was filed; empty when it was not, or when
    // the row does not exist.
    QString pathAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString m_path;
    QList<TransferHistoryEntry> m_entries;
};
