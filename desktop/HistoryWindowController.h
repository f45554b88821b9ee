#pragma once

#include "core/TransferHistoryModel.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTableView;

// A history window: the agent's "Recent deliveries" or the uploader's
// "Recent Uploads", newest first, with the commands for the selected entry's
// file (where a delivery was filed, what an upload was sent from): open it,
// show it in its folder, copy its path. Reads the history each time it is
// shown and when told a transfer has ended (reload). Lives on the main
// thread.
class HistoryWindowController : public QWidget {
    Q_OBJECT

public:
    explicit HistoryWindowController(const QString& historyPath,
                                     TransferHistoryModel::Direction direction
                                     = TransferHistoryModel::Direction::Received,
                                     QWidget* parent = nullptr);
    ~HistoryWindowController() override;

    // Reads the history again and brings the window to the front.
    void showWindow();
    void reload();

    // --- Commands on the selected delivery ----------------------------------
    void openSelected();
    void showSelectedInFolder();
    void copySelectedPath();

    // --- For tests and screenshots ------------------------------------------
    TransferHistoryModel& model() { return *m_model; }
    QTableView* table() const { return m_table; }
    QPushButton* openButton() const { return m_openButton; }
    QPushButton* showInFolderButton() const { return m_showInFolderButton; }
    QPushButton* copyPathButton() const { return m_copyPathButton; }
    QLabel* emptyLabel() const { return m_emptyLabel; }
    // What opens a file or a folder; the desktop's by default.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { m_openUrl = std::move(opener); }

private:
    QString selectedPath() const;
    void updateCommands();

    TransferHistoryModel* m_model = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_showInFolderButton = nullptr;
    QPushButton* m_copyPathButton = nullptr;
    std::function<bool(const QUrl&)> m_openUrl;
};
