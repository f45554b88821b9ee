#pragma once

#include "ui/UploadProgressSheet.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class Asset;
class CatalogueTableModel;
class CatalogueTableView;
class HistoryWindowController;
class MessageBoxAlertPresenter;
class QAction;
class QDialog;
class QWebEngineView;
class QLabel;
class QToolBar;
class TARNUpload_AppDelegate;
struct UploadSummary;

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
    QAction* qaReportAction() const { return m_qaReport; }
    // The window of the engine's QA report, once it has been opened.
    QDialog* qaReportWindow() const { return m_qaReportWindow; }
    QAction* helpAction() const { return m_help; }

    // How a page or file is opened with the desktop (QDesktopServices::openUrl
    // unless a test gives its own).
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { m_openUrl = std::move(opener); }
    QAction* recentUploadsAction() const { return m_recentUploads; }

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
    // Shows the engine's QA report of the first selected asset, a video
    // whose quality checks ran in this session.
    void showQAReport();
    void invertSelection();
    void enableSelectionForPlayback();
    void disableSelectionForPlayback();

    // Gives dropped or chosen paths to the import on the next pass of the
    // event loop.
    void addFilePaths(const QStringList& paths);

    // The "Recent Uploads" window, made on first use: the uploader's history
    // of uploads, newest first.
    void showRecentUploads();
    HistoryWindowController* historyWindow() const;

    // What the last upload session did, in the status bar until the next
    // command; hidden when there is none.
    QLabel* uploadSummaryLabel() const { return m_uploadSummary; }
    void showUploadSummary(const UploadSummary& summary);
    void clearUploadSummary();

    // Opens the upload progress sheet as the application asks for it.
    void openUploadWindow(const QString& contactID, const QString& uploadToken, const QList<Asset*>& assets,
                          const QVariantMap& organization);

signals:
    // An upload session has ended: what it did.
    void uploadSummarized(const UploadSummary& summary);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createActions();
    void createToolbar();
    void createMenus();
    QList<QAction*> toolbarItems() const;
    void arrangeToolbar();
    void restoreFrame();
    // Keeps the window within its screen's available area.
    void fitToScreen();
    void saveFrame();
    void logMenuValidation();
    // The page of the engine's report of the first selected asset, or null.
    QString selectedQAReportPage() const;

    TARNUpload_AppDelegate& m_application;
    MessageBoxAlertPresenter& m_alerts;
    CatalogueTableModel* m_model = nullptr;
    CatalogueTableView* m_table = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_uploadSummary = nullptr;
    QLabel* m_watchStatus = nullptr;
    QMenu* m_fileMenu = nullptr;
    QAction* m_watchFolderItem = nullptr;
    QAction* m_chooseWatchFolderItem = nullptr;
    QToolBar* m_toolbar = nullptr;
    QPointer<UploadProgressSheet> m_uploadSheet;
    QPointer<HistoryWindowController> m_historyWindow;

    QAction* m_addItem = nullptr;
    QAction* m_addMenuItem = nullptr;
    QAction* m_deleteItem = nullptr;
    QAction* m_metadataItem = nullptr;
    QAction* m_uploadItem = nullptr;
    QAction* m_previewItem = nullptr;
    QAction* m_invertSelection = nullptr;
    QAction* m_qaReport = nullptr;
    QPointer<QDialog> m_qaReportWindow;
    QWebEngineView* m_qaReportView = nullptr;
    QAction* m_enablePlayback = nullptr;
    QAction* m_disablePlayback = nullptr;
    QAction* m_help = nullptr;
    std::function<bool(const QUrl&)> m_openUrl;
    QAction* m_recentUploads = nullptr;
    QAction* m_preferences = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_close = nullptr;
};
