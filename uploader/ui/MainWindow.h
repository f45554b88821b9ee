#pragma once

#include "ui/UploadProgressSheet.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class Asset;
class CatalogueTableModel;
class CatalogueTableView;
class MessageBoxAlertPresenter;
class QAction;
class QLabel;
class QToolBar;
class TARNUpload_AppDelegate;

// The uploader's main window: the catalogue table, the "uploadToolbar", the
// menus and their commands with the rules that enable them. The commands
// reach the catalogue through the application object; the window holds no
// state of its own beyond what it shows.
class Defaults;
class WatchFolderRunner;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(TARNUpload_AppDelegate& application, MessageBoxAlertPresenter& alerts, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The watch folder's items in the File menu (on and off, and the folder,
    // kept in `defaults`) and its status in the status bar.
    void showWatchFolder(WatchFolderRunner& runner, Defaults& defaults);

    CatalogueTableView* tableView() const { return m_table; }
    CatalogueTableModel* catalogueModel() const { return m_model; }
    // The open upload sheet, if any.
    UploadProgressSheet* uploadSheet() const { return m_uploadSheet; }

    // The commands, by the identifiers of their toolbar items and the names
    // of their menu items.
    QAction* addToolbarAction() const { return m_addItem; }
    QAction* addMenuAction() const { return m_addMenuItem; }
    QAction* deleteAction() const { return m_deleteItem; }
    QAction* metadataAction() const { return m_metadataItem; }
    QAction* uploadAction() const { return m_uploadItem; }
    QAction* previewAction() const { return m_previewItem; }
    QAction* invertSelectionAction() const { return m_invertSelection; }

    QList<Asset*> selectedAssets() const;
    void selectAll();

    // The toolbar items shown, by identifier; the user chooses them from the
    // toolbar's menu and the choice is kept in the defaults.
    QStringList shownToolbarItems() const;
    void setToolbarItemShown(const QString& identifier, bool shown);
    QToolBar* toolbar() const { return m_toolbar; }

    // Re-validates every command against the busy state, the selection and
    // the catalogue.
    void validateCommands();

    // Commands
    void addAssets();
    void removeAssets();
    void editMetadata();
    void uploadAssets();
    void previewAsset();
    void invertSelection();
    void enableSelectionForPlayback();
    void disableSelectionForPlayback();

    // Gives dropped or chosen paths to the import on the next pass of the
    // event loop.
    void addFilePaths(const QStringList& paths);

    // Opens the upload progress sheet as the application asks for it.
    void openUploadWindow(const QString& contactID, const QString& uploadToken, const QList<Asset*>& assets,
                          const QVariantMap& organization);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    void createToolbar();
    void createMenus();
    QList<QAction*> toolbarItems() const;
    void arrangeToolbar();
    void restoreFrame();
    void saveFrame();
    void logMenuValidation();

    TARNUpload_AppDelegate& m_application;
    MessageBoxAlertPresenter& m_alerts;
    CatalogueTableModel* m_model = nullptr;
    CatalogueTableView* m_table = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_watchStatus = nullptr;
    QMenu* m_fileMenu = nullptr;
    QAction* m_watchFolderItem = nullptr;
    QAction* m_chooseWatchFolderItem = nullptr;
    QToolBar* m_toolbar = nullptr;
    QPointer<UploadProgressSheet> m_uploadSheet;

    QAction* m_addItem = nullptr;
    QAction* m_addMenuItem = nullptr;
    QAction* m_deleteItem = nullptr;
    QAction* m_metadataItem = nullptr;
    QAction* m_uploadItem = nullptr;
    QAction* m_previewItem = nullptr;
    QAction* m_invertSelection = nullptr;
    QAction* m_enablePlayback = nullptr;
    QAction* m_disablePlayback = nullptr;
    QAction* m_help = nullptr;
    QAction* m_preferences = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_close = nullptr;
};
