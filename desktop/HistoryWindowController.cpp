#include "desktop/HistoryWindowController.h"

#include "core/Localization.h"
#include "core/Logging.h"
#include "desktop/FileManager.h"
#include "desktop/WindowCloseKeys.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int maximumColumnWidth = 240;

} // namespace

HistoryWindowController::HistoryWindowController(const QString& historyPath, TransferHistoryModel::Direction direction,
                                                 QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    setObjectName(direction == TransferHistoryModel::Direction::Received ? QStringLiteral("historyWindow")
                                                                         : QStringLiteral("uploadHistoryWindow"));
    m_model = new TransferHistoryModel(historyPath, direction, this);
    setWindowTitle(m_model->windowTitle());

    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("historyTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    // Paths differ at their ends: the middle gives way.
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_emptyLabel = new QLabel(m_model->emptyText(), this);
    m_emptyLabel->setWordWrap(true);

    m_openButton = new QPushButton(tarnLocalizedString(QStringLiteral("HistoryOpenButtonText")), this);
    m_showInFolderButton = new QPushButton(tarnLocalizedString(QStringLiteral("HistoryShowInFolderButtonText")), this);
    m_copyPathButton = new QPushButton(tarnLocalizedString(QStringLiteral("HistoryCopyPathButtonText")), this);
    connect(m_openButton, &QPushButton::clicked, this, &HistoryWindowController::openSelected);
    connect(m_showInFolderButton, &QPushButton::clicked, this, &HistoryWindowController::showSelectedInFolder);
    connect(m_copyPathButton, &QPushButton::clicked, this, &HistoryWindowController::copySelectedPath);
    connect(m_table, &QTableView::doubleClicked, this, &HistoryWindowController::openSelected);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryWindowController::updateCommands);
    connect(m_model, &QAbstractItemModel::modelReset, this, &HistoryWindowController::updateCommands);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_openButton);
    buttons->addWidget(m_showInFolderButton);
    buttons->addWidget(m_copyPathButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_emptyLabel);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);

    closeOnEscapeAndControlW(this);
    resize(820, 360);
    updateCommands();
}

HistoryWindowController::~HistoryWindowController() = default;

void HistoryWindowController::showWindow()
{
    reload();
    show();
    raise();
    activateWindow();
}

void HistoryWindowController::reload()
{
    // The same delivery stays selected when it is still listed.
    const int rowsBefore = m_model->rowCount();
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    const int fromEnd = selected.isEmpty() ? -1 : rowsBefore - selected.constFirst().row();
    m_model->reload();
    m_table->resizeColumnsToContents();
    // A long failure message or path is cut short; its tool tip has it whole.
    for (int column = 0; column < m_model->columnCount() - 1; ++column)
        m_table->setColumnWidth(column, std::min(m_table->columnWidth(column), maximumColumnWidth));
    if (fromEnd > 0 && m_model->rowCount() - fromEnd >= 0)
        m_table->selectRow(m_model->rowCount() - fromEnd);
    const bool empty = m_model->rowCount() == 0;
    m_emptyLabel->setVisible(empty);
    updateCommands();
}

QString HistoryWindowController::selectedPath() const
{
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    return selected.isEmpty() ? QString() : m_model->pathAt(selected.constFirst().row());
}

void HistoryWindowController::updateCommands()
{
    const QString path = selectedPath();
    // A file moved or deleted since cannot be opened, but where it went can
    // still be copied.
    const bool present = !path.isEmpty() && QFileInfo::exists(path);
    m_openButton->setEnabled(present);
    m_showInFolderButton->setEnabled(present);
    m_copyPathButton->setEnabled(!path.isEmpty());
}

void HistoryWindowController::openSelected()
{
    const QString path = selectedPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (!m_openUrl(QUrl::fromLocalFile(path)))
        tarnLog("Cannot open %s", qUtf8Printable(path));
}

void HistoryWindowController::showSelectedInFolder()
{
    const QString path = selectedPath();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    showInFileManager(path, m_openUrl);
}

void HistoryWindowController::copySelectedPath()
{
    const QString path = selectedPath();
    if (!path.isEmpty())
        QApplication::clipboard()->setText(path);
}
