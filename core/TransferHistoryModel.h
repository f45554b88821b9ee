#pragma once

#include "core/TransferHistory.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

// A history of transfers (TransferHistory) as a table, newest first: the
// agent's deliveries ("Recent deliveries") or the uploader's uploads ("Recent
// Uploads"). Texts from the service and from files are shown with their
// control characters escaped; the path a row's commands use is the real one
// (pathAt). Reads the file only when asked to (reload).
class TransferHistoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Received: deliveries, from a sender, filed in a folder. Sent: uploads,
    // to a receiver, sent from a file.
    enum class Direction { Received, Sent };
    // Party: the sender of a delivery, the receiver of an upload. Where: the
    // file the delivery was filed as, or the upload was sent from.
    enum Column { Ended, Name, Party, Outcome, Size, Where, ColumnCount };

    explicit TransferHistoryModel(const QString& historyPath, Direction direction = Direction::Received,
                                  QObject* parent = nullptr);

    Direction direction() const { return m_direction; }
    // Reads the history file again.
    void reload();

    // The entry of `row`; rows run newest first.
    const TransferHistoryEntry& entryAt(int row) const { return m_entries.at(row); }
    // The file of `row` (where a delivery was filed, what an upload was sent
    // from); empty when there is none, or when the row does not exist.
    QString pathAt(int row) const;

    // The texts of the window around the table, by direction.
    QString windowTitle() const;
    QString emptyText() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // The localisation key for `received`'s text, or its upload's.
    QString text(const char* received, const char* sent) const;

    QString m_path;
    Direction m_direction;
    QList<TransferHistoryEntry> m_entries;
};
