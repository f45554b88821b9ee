#include "ui/MainWindow.h"

#include "app/TARNUpload_AppDelegate.h"
#include "app/UploadProgressWindowController.h"
#include "app/WatchFolderRunner.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "catalogue/ContextAssetPathLookup.h"
#include "catalogue/ManagedObjectContext.h"
#include "core/Defaults.h"
#include "core/FileUtilities.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/ProductType.h"
#include "core/SettingsKeys.h"
#include "core/StringAdditions.h"
#include "desktop/HistoryWindowController.h"
#include "desktop/MessageBoxAlertPresenter.h"
#include "qa/VideoQAReportFile.h"
#include "ui/CatalogueTableModel.h"
#include "ui/CatalogueTableView.h"
#include "ui/MetadataEditor.h"
#include "ui/PreviewWindow.h"
#include "ui/UploadProgressSheet.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <algorithm>

namespace {

// Holds the window geometry as Base64 text, written by saveFrame and read by restoreFrame.
const QString frameKey = QStringLiteral("NSWindow Frame TARNUploadMainWindow");
// Holds the list of shown item identifiers. A missing key means the default set, so restoring the
// defaults removes the key instead of writing a list.
const QString toolbarKey = QStringLiteral("NSToolbar Configuration uploadToolbar");

// The open panel's filter: folders always, a file only when the catalogue
// would take it and does not hold it yet.
class AddableFilesFilter : public QSortFilterProxyModel {
public:
    // The context is kept by reference and queried while the panel lists files, so it must outlive
    // the filter.
    explicit AddableFilesFilter(ManagedObjectContext& context, QObject* parent)
        : QSortFilterProxyModel(parent)
        , m_context(context)
    {
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        // Without a file system model there are no paths to judge, so the row is let through.
        if (!files)
            return true;
        const QModelIndex index = files->index(row, 0, parent);
        // Folders stay visible whatever they contain, otherwise the user could not browse down to
        // the files.
        if (files->isDir(index))
            return true;
        const QString path = files->filePath(index);
        // The type is tested first, so the catalogue lookup runs only for files of an acceptable
        // type.
        return FileUtilities::fileTypeIsAcceptable(path)
            && FileUtilities::filePathIsUnique(path, ContextAssetPathLookup(m_context));
    }

private:
    ManagedObjectContext& m_context;
};

} // namespace

MainWindow::MainWindow(TARNUpload_AppDelegate& application, MessageBoxAlertPresenter& alerts, QWidget* parent)
    : QMainWindow(parent)
    , m_application(application)
    , m_alerts(alerts)
{
    setObjectName(QStringLiteral("TARNUploadMainWindow"));
    setWindowTitle(TARNUpload_AppDelegate::windowTitle());
    setAcceptDrops(false);

    m_model = new CatalogueTableModel(application.assetController(), application.byteFormatter(), this);
    m_table = new CatalogueTableView(this);
    m_table->setObjectName(QStringLiteral("tableView"));
    m_table->setModel(m_model);
    m_table->horizontalHeader()->setSectionResizeMode(CatalogueTableModel::Name, QHeaderView::Stretch);
    m_table->horizontalHeader()->setStretchLastSection(false);
    setCentralWidget(m_table);
    m_summary = new QLabel(this);
    statusBar()->addWidget(m_summary);
    m_uploadSummary = new QLabel(this);
    m_uploadSummary->setObjectName(QStringLiteral("uploadSummaryLabel"));
    // File names and the server's messages are shown as they are, never as
    // markup.
    m_uploadSummary->setTextFormat(Qt::PlainText);
    m_uploadSummary->hide();
    statusBar()->addWidget(m_uploadSummary, 1);

    createActions();
    // The last upload's summary stays until the user does something else.
    for (QAction* action : findChildren<QAction*>(Qt::FindDirectChildrenOnly))
        connect(action, &QAction::triggered, this, &MainWindow::clearUploadSummary);
    createToolbar();
    createMenus();

    connect(m_table, &CatalogueTableView::filesDropped, this, &MainWindow::addFilePaths);
    connect(m_table, &CatalogueTableView::rowDoubleClicked, this, [this] {
        if (m_application.isWindowNotBusy())
            editMetadata();
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::validateCommands);
    connect(m_model, &QAbstractItemModel::modelReset, this, &MainWindow::validateCommands);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &MainWindow::validateCommands);
    connect(&application.assetController(), &AssetCatalogue::mergedSaveOfAnotherContext, this, &MainWindow::selectAll);
    connect(&application, &TARNUpload_AppDelegate::assetTableEnabledChanged, this, [this](bool enabled) {
        m_table->setEnabled(enabled);
        validateCommands();
    });
    connect(&application, &TARNUpload_AppDelegate::windowFrontRequested, this, [this] {
        if (!isVisible())
            show();
    });
    connect(&application, &TARNUpload_AppDelegate::applicationActivationRequested, this, [this] {
        show();
        if (isMinimized())
            showNormal();
        raise();
        activateWindow();
    });
    connect(&application, &TARNUpload_AppDelegate::windowRedisplayRequested, this, [this] { update(); });
    connect(&application, &TARNUpload_AppDelegate::uploadWindowRequested, this, &MainWindow::openUploadWindow);
    connect(&application, &TARNUpload_AppDelegate::helpPageOpenRequested, this, [this](const QUrl& page) {
        if (!(m_openUrl ? m_openUrl(page) : QDesktopServices::openUrl(page)))
            tarnLog("Could not open the help page %s", qUtf8Printable(page.toString()));
    });
    connect(&application, &TARNUpload_AppDelegate::metadataEditRequested, this, [this](Asset* asset) {
        const int row = m_model->rowOf(asset);
        if (row < 0)
            return;
        m_table->clearSelection();
        m_table->selectRow(row);
        editMetadata();
    });

    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::saveFrame);
    restoreFrame();
    validateCommands();
}

MainWindow::~MainWindow() = default;

void MainWindow::createActions()
{
    const ApplicationBundle& bundle = m_application.bundle();
    const auto icon = [&bundle](const QString& name) {
        const QString path = bundle.pathForResource(QStringLiteral("icons/") + name + QStringLiteral(".svg"));
        return path.isNull() ? QIcon::fromTheme(name) : QIcon(path);
    };
    const auto item = [this](const QString& identifier, const QString& label, const QString& toolTip,
                             const QIcon& image, void (MainWindow::*command)()) {
        auto* action = new QAction(image, tarnLocalizedString(label), this);
        action->setObjectName(identifier);
        action->setToolTip(tarnLocalizedString(toolTip));
        action->setStatusTip(tarnLocalizedString(toolTip));
        connect(action, &QAction::triggered, this, command);
        return action;
    };
    m_addItem = item(QStringLiteral("AddItem"), QStringLiteral("Add"),
                     QStringLiteral("Select files to add to the media list"), icon(QStringLiteral("add")),
                     &MainWindow::addAssets);
    m_deleteItem = item(QStringLiteral("DeleteItem"), QStringLiteral("Delete"),
                        QStringLiteral("Delete the highlighted files from the list"), icon(QStringLiteral("subtract")),
                        &MainWindow::removeAssets);
    m_metadataItem = item(QStringLiteral("MetadataItem"), QStringLiteral("Edit Info"),
                          QStringLiteral("Edit highlighted file's info"), icon(QStringLiteral("metadata")),
                          &MainWindow::editMetadata);
    m_uploadItem = item(QStringLiteral("UploadItem"), QStringLiteral("Upload"),
                        QStringLiteral("Upload all files to the TARN server"), icon(QStringLiteral("upload")),
                        &MainWindow::uploadAssets);
    m_previewItem
        = item(QStringLiteral("PreviewItem"), QStringLiteral("Preview"), QStringLiteral("Preview the selected file"),
               icon(QStringLiteral("preview")), &MainWindow::previewAsset);

    // The menu's Add has a rule of its own (the limits), so it is a
    // separate action from the toolbar's.
    m_addMenuItem = new QAction(m_addItem->icon(), tr("&Add Files…"), this);
    m_addMenuItem->setObjectName(QStringLiteral("AddMenuItem"));
    m_addMenuItem->setShortcut(QKeySequence::Open);
    connect(m_addMenuItem, &QAction::triggered, this, &MainWindow::addAssets);
    m_deleteItem->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    m_metadataItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    m_uploadItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    m_previewItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));

    m_qaReport = new QAction(tr("&QA Report"), this);
    m_qaReport->setObjectName(QStringLiteral("QAReportMenuItem"));
    connect(m_qaReport, &QAction::triggered, this, &MainWindow::showQAReport);
    m_invertSelection = new QAction(tr("&Invert Selection"), this);
    m_invertSelection->setObjectName(QStringLiteral("invertSelection"));
    m_invertSelection->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    connect(m_invertSelection, &QAction::triggered, this, &MainWindow::invertSelection);
    m_enablePlayback = new QAction(tr("&Enable Selection for Playback"), this);
    connect(m_enablePlayback, &QAction::triggered, this, &MainWindow::enableSelectionForPlayback);
    m_disablePlayback = new QAction(tr("&Disable Selection for Playback"), this);
    connect(m_disablePlayback, &QAction::triggered, this, &MainWindow::disableSelectionForPlayback);

    m_recentUploads = new QAction(tr("&Recent Uploads"), this);
    m_recentUploads->setObjectName(QStringLiteral("RecentUploadsMenuItem"));
    m_recentUploads->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    connect(m_recentUploads, &QAction::triggered, this, &MainWindow::showRecentUploads);

    m_help = new QAction(tr("Tarn &Help"), this);
    m_help->setShortcut(QKeySequence::HelpContents);
    connect(m_help, &QAction::triggered, this, [this] { m_application.showHelpPage(); });
    m_preferences = new QAction(tr("&Preferences…"), this);
    m_preferences->setShortcut(QKeySequence::Preferences);
    connect(m_preferences, &QAction::triggered, this, [this] { m_application.showPreferencesWindow(); });
    m_close = new QAction(tr("&Close Window"), this);
    m_close->setShortcut(QKeySequence::Close);
    connect(m_close, &QAction::triggered, this, &QWidget::close);
    m_quit = new QAction(tr("&Quit"), this);
    m_quit->setObjectName(QStringLiteral("quitAction"));
    m_quit->setShortcut(QKeySequence::Quit);
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, this, [this] { m_application.terminate(); });
}

void MainWindow::createToolbar()
{
    m_toolbar = addToolBar(tr("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("uploadToolbar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setMovable(false);
    m_toolbar->setIconSize(QSize(32, 32));
    // Replaces the main window's standard toolbar popup with the menu built below.
    m_toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is rebuilt on each request, so its check marks follow the saved configuration.
    connect(m_toolbar, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QMenu menu(this);
        for (QAction* item : toolbarItems()) {
            QAction* choice = menu.addAction(item->text());
            choice->setCheckable(true);
            // The state is set before toggled is connected; the other way round, filling the menu
            // would already write to the defaults.
            choice->setChecked(shownToolbarItems().contains(item->objectName()));
            connect(choice, &QAction::toggled, this,
                    [this, item](bool shown) { setToolbarItemShown(item->objectName(), shown); });
        }
        menu.addSeparator();
        connect(menu.addAction(tr("Restore the Default Set")), &QAction::triggered, this, [this] {
            m_application.defaults().removeObjectForKey(toolbarKey);
            arrangeToolbar();
        });
        menu.exec(m_toolbar->mapToGlobal(point));
    });
    arrangeToolbar();
}

QList<QAction*> MainWindow::toolbarItems() const
{
    // The allowed items, in their default order.
    return {m_addItem, m_deleteItem, m_uploadItem, m_previewItem, m_metadataItem};
}

QStringList MainWindow::shownToolbarItems() const
{
    const QVariant saved = m_application.defaults().objectForKey(toolbarKey);
    // Validity decides here, not emptiness: a user who has hidden every item has a saved empty
    // list and must not get the default set back.
    if (!saved.isValid())
        return {QStringLiteral("AddItem"), QStringLiteral("DeleteItem"), QStringLiteral("UploadItem"),
                QStringLiteral("PreviewItem"), QStringLiteral("MetadataItem")};
    return saved.toStringList();
}

void MainWindow::setToolbarItemShown(const QString& identifier, bool shown)
{
    QStringList items = shownToolbarItems();
    // Removing first keeps the identifier from appearing twice. An item shown again lands at the
    // end of the list, which does not matter because arrangeToolbar takes the order from its
    // groups.
    items.removeAll(identifier);
    if (shown)
        items.append(identifier);
    // The configuration is saved as it changes.
    m_application.defaults().setObject(toolbarKey, items);
    arrangeToolbar();
}

// Rebuilds the toolbar from the saved identifiers. Identifiers that match no action are ignored.
void MainWindow::arrangeToolbar()
{
    // Add and Delete, then Upload, then Preview and Edit Info, the groups
    // apart.
    const QStringList shown = shownToolbarItems();
    const QList<QList<QAction*>> groups{{m_addItem, m_deleteItem}, {m_uploadItem}, {m_previewItem, m_metadataItem}};
    // The actions belong to the window, so clearing the toolbar only takes them off it and they
    // can be added again.
    m_toolbar->clear();
    bool first = true;
    for (const QList<QAction*>& group : groups) {
        QList<QAction*> present;
        for (QAction* item : group) {
            if (shown.contains(item->objectName()))
                present.append(item);
        }
        if (present.isEmpty())
            continue;
        // A separator goes before every non-empty group but the first. With only UploadItem and
        // MetadataItem shown, the first group is skipped, Upload comes without a separator, then a
        // separator and Edit Info follow.
        if (!first)
            m_toolbar->addSeparator();
        first = false;
        m_toolbar->addActions(present);
    }
}

void MainWindow::createMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    m_fileMenu = file;
    file->addAction(m_addMenuItem);
    file->addAction(m_deleteItem);
    file->addSeparator();
    file->addAction(m_uploadItem);
    file->addSeparator();
    file->addAction(m_close);
    file->addAction(m_quit);

    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addAction(m_metadataItem);
    edit->addAction(m_invertSelection);
    edit->addSeparator();
    edit->addAction(m_enablePlayback);
    edit->addAction(m_disablePlayback);
    edit->addSeparator();
    edit->addAction(m_preferences);

    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->addAction(m_previewItem);
    view->addAction(m_qaReport);
    view->addSeparator();
    view->addAction(m_recentUploads);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addAction(m_help);

    for (QMenu* menu : {file, edit, view, help})
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::logMenuValidation);
}

// Returns the assets of the fully selected rows, leaving out rows for which the model has no
// asset. The pointers are not owned by the caller.
QList<Asset*> MainWindow::selectedAssets() const
{
    QList<Asset*> assets;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    for (const QModelIndex& row : rows) {
        if (Asset* asset = m_model->assetAt(row.row()))
            assets.append(asset);
    }
    return assets;
}

void MainWindow::selectAll()
{
    // The selection is skipped only when the window is busy and the table is disabled as well; an
    // enabled table is selected even while busy.
    if (m_application.isWindowNotBusy() || m_table->isEnabled())
        m_table->selectAll();
    validateCommands();
}

void MainWindow::validateCommands()
{
    using Command = TARNUpload_AppDelegate::Command;
    const qsizetype selected = m_table->selectionModel()->selectedRows().size();
    const std::pair<QAction*, Command> rules[] = {
        {m_addItem, Command::AddFromToolbar},    {m_addMenuItem, Command::AddFromMenu},
        {m_deleteItem, Command::Remove},         {m_previewItem, Command::Preview},
        {m_metadataItem, Command::EditMetadata}, {m_invertSelection, Command::InvertSelection},
        {m_uploadItem, Command::Upload},         {m_enablePlayback, Command::Other},
        {m_disablePlayback, Command::Other},     {m_help, Command::Other},
        {m_preferences, Command::Other},
    };
    for (const auto& [action, command] : rules)
        action->setEnabled(m_application.isCommandEnabled(command, selected));
    m_qaReport->setEnabled(m_application.isCommandEnabled(Command::Preview, selected)
                           && !selectedQAReportPage().isEmpty());

    const qint64 count = m_application.currentAssetsCount();
    m_summary->setText(count == 0 ? tr("Drag files here or click Add.")
                                  : tr("%n file(s), %1", nullptr, int(count))
                                        .arg(m_application.byteFormatter().stringForObjectValue(
                                            QVariant::fromValue(m_application.currentAssetsSize()))));
}

void MainWindow::logMenuValidation()
{
    validateCommands();
    const qsizetype selected = m_table->selectionModel()->selectedRows().size();
    const qint64 count = m_application.currentAssetsCount();
    // The menu is known only through the signal that called this slot. On a direct call sender()
    // is null, so the commands are validated but nothing is logged.
    auto* menu = qobject_cast<QMenu*>(sender());
    if (!menu)
        return;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        tarnLog("Validating menu item: %s", qUtf8Printable(action->text()));
        if (action == m_deleteItem)
            tarnLog("Checking Delete Assets: %d", int(selected));
        else if (action == m_previewItem)
            tarnLog("Checking Preview Asset: %d", int(selected));
        else if (action == m_metadataItem)
            tarnLog("Checking Edit Metadata: %d", int(selected));
        else if (action == m_invertSelection)
            tarnLog("Checking Invert Selection: %d", int(selected));
        else if (action == m_uploadItem)
            tarnLog("Checking Upload Assets: %d", int(count));
        else if (action == m_addMenuItem)
            tarnLog("Checking Add Assets: %d", int(count));
    }
}

void MainWindow::addAssets()
{
    if (m_application.isWindowBusy())
        return;
    m_application.defaults().synchronize();
    auto* panel = new QFileDialog(this, tr("Add Files"));
    // open() below returns at once, so the panel has to delete itself when it closes.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setObjectName(QStringLiteral("addAssetsPanel"));
    panel->setWindowModality(Qt::WindowModal);
    // The filter needs Qt's own dialog: the desktop's cannot be filtered file
    // by file.
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setDirectory(QDir::homePath());
    // A proxy model has no effect on a native dialog, so the option above must be set first. The
    // panel owns the filter, and both go together.
    panel->setProxyModel(new AddableFilesFilter(m_application.managedObjectContext(), panel));
    // Folders may be chosen too: the Open button takes a selected folder as
    // well as files.
    connect(panel, &QFileDialog::filesSelected, this, [this](const QStringList& paths) { addFilePaths(paths); });
    panel->open();
}

void MainWindow::addFilePaths(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    clearUploadSummary();
    QTimer::singleShot(0, this, [this, paths] {
        if (m_application.isWindowBusy())
            return;
        m_application.openImportSheetWithFilePaths(paths);
        validateCommands();
    });
}

void MainWindow::removeAssets()
{
    if (m_application.isWindowBusy())
        return;
    const QList<Asset*> assets = selectedAssets();
    if (assets.isEmpty())
        return;
    // The preview holds its asset: it stops before any asset goes.
    if (PreviewWindow* preview = PreviewWindow::shared())
        preview->close();
    // Their QA pages go with them.
    if (m_qaReportWindow)
        m_qaReportWindow->close();
    for (const Asset* asset : assets) {
        if (const QString page = videoQAReportPagePath(m_application.tempDirectory(), asset->finalFilePath());
            !page.isNull())
            QFile::remove(page);
    }
    m_application.removeAssets(assets);
    m_table->clearSelection();
    validateCommands();
}

void MainWindow::editMetadata()
{
    if (m_application.isWindowBusy() || m_application.currentAssetsCount() == 0)
        return;
    m_application.setIsWindowBusy(true);
    m_application.saveAction();
    QList<Asset*> selection = selectedAssets();
    if (selection.isEmpty()) {
        m_table->selectRow(0);
        selection = selectedAssets();
    }
    MetadataEditor* editor = MetadataEditor::sharedMetadataWindowControllerWithSelectedAssets(
        selection, m_application.assetController().assets(),
        ProductType::isAdvertising(m_application.productType()) ? 1 : 0, m_application, this);
    editor->open();
}

// Only starts the upload. The progress sheet appears when the application emits
// uploadWindowRequested, which leads to openUploadWindow.
void MainWindow::uploadAssets()
{
    if (m_application.isWindowBusy() || m_application.currentAssetsCount() == 0)
        return;
    m_application.uploadAssets();
}

void MainWindow::previewAsset()
{
    const QList<Asset*> assets = selectedAssets();
    if (assets.isEmpty() || m_application.isWindowBusy())
        return;
    // With several rows selected, only the first in the list is previewed. Audio and video use the
    // preview window; anything else opens in the desktop's default program for the file.
    Asset* asset = assets.front();
    if (asset->isVideo() || asset->isAudio()) {
        PreviewWindow::previewAsset(*asset, m_application, this);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(asset->finalFilePath()));
}

QString MainWindow::selectedQAReportPage() const
{
    const QList<Asset*> assets = selectedAssets();
    if (assets.isEmpty() || !assets.front()->isVideo() || m_application.tempDirectory().isEmpty())
        return {};
    const QString page = videoQAReportPagePath(m_application.tempDirectory(), assets.front()->finalFilePath());
    return QFileInfo(page).isFile() ? page : QString();
}

void MainWindow::showQAReport()
{
    const QString page = selectedQAReportPage();
    if (page.isEmpty() || m_application.isWindowBusy())
        return;
    if (!m_qaReportWindow) {
        m_qaReportWindow = new QDialog(this);
        m_qaReportWindow->setObjectName(QStringLiteral("QAReportWindow"));
        m_qaReportWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_qaReportView = new QWebEngineView(m_qaReportWindow);
        m_qaReportView->setObjectName(QStringLiteral("qaReportWebView"));
        auto* layout = new QVBoxLayout(m_qaReportWindow);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_qaReportView);
        connect(m_qaReportView, &QWebEngineView::titleChanged, m_qaReportWindow, &QWidget::setWindowTitle);
        m_qaReportWindow->resize(760, 640);
    }
    // From its file: a page with plots may be beyond what setHtml takes.
    m_qaReportView->load(QUrl::fromLocalFile(page));
    m_qaReportWindow->show();
    m_qaReportWindow->raise();
    m_qaReportWindow->activateWindow();
}

void MainWindow::invertSelection()
{
    QItemSelectionModel* selection = m_table->selectionModel();
    // The range spans the whole table and each row in it is toggled: of four rows with 0 and 2
    // selected, 1 and 3 end up selected. A single select call changes them together.
    const QItemSelection all(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, m_model->columnCount() - 1));
    selection->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
}

void MainWindow::enableSelectionForPlayback()
{
    // The mark is stored on the assets and is separate from the table's selection, which stays as
    // it is. The save follows the loop, so one save covers all the changed assets.
    for (Asset* asset : selectedAssets())
        asset->setIsSelectedValue(true);
    m_application.saveAction();
}

void MainWindow::disableSelectionForPlayback()
{
    for (Asset* asset : selectedAssets())
        asset->setIsSelectedValue(false);
    m_application.saveAction();
}

void MainWindow::openUploadWindow(const QString& contactID, const QString& uploadToken, const QList<Asset*>& assets,
                                  const QVariantMap& organization)
{
    auto* sheet = new UploadProgressSheet(this);
    auto* controller
        = new UploadProgressWindowController(m_application, *sheet, m_alerts, m_application.localCenter(), sheet);
    sheet->setController(controller);
    controller->setCurrentContactID(contactID);
    controller->setUploadToken(uploadToken);
    controller->setUploadingAssets(assets);
    controller->setCurrentOrganization(organization);
    connect(controller, &UploadProgressWindowController::sessionSummarized, this, &MainWindow::showUploadSummary);
    connect(controller, &UploadProgressWindowController::closed, sheet, [this, sheet] {
        sheet->deleteLater();
        validateCommands();
    });
    connect(controller, &UploadProgressWindowController::terminateRequested, this,
            [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); });
    m_uploadSheet = sheet;
    sheet->open();
    controller->windowDidLoad();
}

HistoryWindowController* MainWindow::historyWindow() const
{
    return m_historyWindow;
}

void MainWindow::showRecentUploads()
{
    if (!m_historyWindow) {
        // The application object knows the history once it has started;
        // before that it lies where it always does.
        const QString path = m_application.historyPath().isEmpty() ? TARNUpload_AppDelegate::defaultHistoryPath()
                                                                   : m_application.historyPath();
        m_historyWindow = new HistoryWindowController(path, TransferHistoryModel::Direction::Sent, this);
    }
    m_historyWindow->showWindow();
}

void MainWindow::showUploadSummary(const UploadSummary& summary)
{
    // An open history shows the session's files at once.
    if (m_historyWindow && m_historyWindow->isVisible())
        m_historyWindow->reload();
    if (summary.isEmpty())
        return;
    m_uploadSummary->setText(escapedControlCharacters(summary.text()));
    QStringList lines = summary.details().split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = escapedControlCharacters(line).toHtmlEscaped();
    m_uploadSummary->setToolTip(lines.join(QStringLiteral("<br>")));
    m_uploadSummary->show();
    emit uploadSummarized(summary);
}

void MainWindow::clearUploadSummary()
{
    m_uploadSummary->clear();
    m_uploadSummary->setToolTip(QString());
    m_uploadSummary->hide();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The busy state is tested first, so the application is asked whether the window should close
    // only when it is idle.
    if (m_application.isWindowBusy() || !m_application.windowShouldClose()) {
        event->ignore();
        return;
    }
    saveFrame();
    event->accept();
    m_application.windowWillClose();
}

void MainWindow::restoreFrame()
{
    const QByteArray frame = QByteArray::fromBase64(m_application.defaults().stringForKey(frameKey).toLatin1());
    if (frame.isEmpty() || !restoreGeometry(frame))
        resize(900, 560);
    fitToScreen();
}

void MainWindow::fitToScreen()
{
    // A frame left on a larger screen, or the first start's size at a large
    // scale factor, would open the window past the screen's edges.
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize decoration = frameGeometry().size() - geometry().size();
    const QSize fitting = size().boundedTo(available.size() - decoration).expandedTo(minimumSize());
    if (fitting != size())
        resize(fitting);
    QRect frame = frameGeometry();
    if (!available.contains(frame)) {
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), available.top(),
                                 std::max(available.top(), available.bottom() - frame.height() + 1)));
        move(frame.topLeft());
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The decoration is known once the window is shown.
    fitToScreen();
}

void MainWindow::saveFrame()
{
    // saveGeometry returns binary data; Base64 turns it into plain ASCII that can be stored as a
    // string.
    m_application.defaults().setString(frameKey, QString::fromLatin1(saveGeometry().toBase64()));
}

void MainWindow::showWatchFolder(WatchFolderRunner& runner, Defaults& defaults)
{
    m_watchFolderItem = new QAction(tr("&Watch Folder"), this);
    m_watchFolderItem->setObjectName(QStringLiteral("WatchFolderMenuItem"));
    m_watchFolderItem->setCheckable(true);
    m_chooseWatchFolderItem = new QAction(tr("Choose Watch &Folder…"), this);
    m_chooseWatchFolderItem->setObjectName(QStringLiteral("ChooseWatchFolderMenuItem"));
    const auto refresh = [this, &defaults] {
        const QString folder = defaults.stringForKey(SettingsKeys::TARNWatchFolder);
        m_watchFolderItem->setEnabled(!folder.isEmpty());
        m_watchFolderItem->setChecked(!folder.isEmpty() && defaults.boolForKey(SettingsKeys::TARNWatchFolderEnabled));
        m_watchFolderItem->setToolTip(folder);
    };
    refresh();
    connect(m_watchFolderItem, &QAction::triggered, this, [&runner, &defaults, refresh](bool on) {
        defaults.setBool(SettingsKeys::TARNWatchFolderEnabled, on);
        refresh();
        runner.applySettings(defaults);
    });
    connect(m_chooseWatchFolderItem, &QAction::triggered, this, [this, &runner, &defaults, refresh] {
        const QString folder = QFileDialog::getExistingDirectory(this, tr("Watch Folder"),
                                                                 defaults.stringForKey(SettingsKeys::TARNWatchFolder));
        if (folder.isEmpty())
            return;
        defaults.setString(SettingsKeys::TARNWatchFolder, folder);
        defaults.setBool(SettingsKeys::TARNWatchFolderEnabled, true);
        refresh();
        runner.applySettings(defaults);
    });
    QAction* before = m_close;
    m_fileMenu->insertActions(before, {m_watchFolderItem, m_chooseWatchFolderItem});
    m_fileMenu->insertSeparator(before);

    m_watchStatus = new QLabel(this);
    m_watchStatus->setObjectName(QStringLiteral("WatchFolderStatus"));
    m_watchStatus->setText(runner.statusText());
    statusBar()->addPermanentWidget(m_watchStatus);
    connect(&runner, &WatchFolderRunner::statusChanged, m_watchStatus, &QLabel::setText);
}
