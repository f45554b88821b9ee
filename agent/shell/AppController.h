#pragma once

#include "shell/StatusItem.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class AgentApplication;
class AppDelegate;
class HistoryWindowController;
class QAction;
class QMenu;
class QMessageBox;
class QSystemTrayIcon;
class QWidget;
class QLabel;

// The agent's menu controller: the status item in the desktop's tray with
// its menu, the commands of that menu, and what a login and a logoff change
// in them. On a desktop without a tray a small window with the same menu
// stands in for the status item, so that the agent is never out of reach.
class AppController : public QObject, public StatusItem {
    Q_OBJECT

public:
    explicit AppController(AppDelegate& delegate, QObject* parent = nullptr);
    ~AppController() override;

    // The main interface has loaded: session reset, status item, download
    // folder items, the uploader registered, its login requests observed,
    // and on the first run the agent put into the login items.
    void awakeFromNib();

    QMenu* menu() const { return m_menu.get(); }
    // The tray icon, or null when the stand-in window is used.
    QSystemTrayIcon* trayIcon() const { return m_trayIcon.get(); }
    // The stand-in window for a desktop without a tray, or null.
    QWidget* standInWindow() const { return m_standInWindow.get(); }
    // The hint pointing at the status item, or null when not shown.
    QWidget* launchHintWindow() const { return m_launchHintWindow.get(); }
    // The about window, or null until first shown.
    QWidget* aboutWindow() const;

    QAction* loginMenuItem() const { return m_loginMenuItem; }
    QAction* downloadMenuItem() const { return m_downloadMenuItem; }
    QAction* uploadMenuItem() const { return m_uploadMenuItem; }
    QAction* openWebSiteMenuItem() const { return m_openWebSiteMenuItem; }
    QAction* downloadFolderMenuItem() const { return m_downloadFolderMenuItem; }
    QAction* audioDownloadFolderMenuItem() const { return m_audioDownloadFolderMenuItem; }
    QAction* videoDownloadFolderMenuItem() const { return m_videoDownloadFolderMenuItem; }
    QAction* preferencesMenuItem() const { return m_preferencesMenuItem; }
    QAction* quitMenuItem() const { return m_quitMenuItem; }
    QAction* historyMenuItem() const { return m_historyMenuItem; }
    // Null until the "Recent deliveries" window is first shown.
    HistoryWindowController* historyWindow() const { return m_historyWindow.get(); }

    // --- Menu commands ------------------------------------------------------
    void showLoginWindow();
    void logoff();
    void showDownloadsWindow();
    void upload();
    void openUserWebLandingPage();
    void openHelpWebSite();
    void openDownloadsFolder();
    void openAudioDownloadsFolder();
    void openVideoDownloadsFolder();
    void showAboutWindow();
    void showPreferences();
    // The "Recent deliveries" window.
    void showHistoryWindow();
    void bringToFront();
    void quit();

    // --- Other operations ---------------------------------------------------
    void loginComplete(const QVariantMap& loginInfo);
    void resetForLogoff();
    // The error state after a failed poll: the error image and `toolTip`.
    // clearFailureState leaves it for the signed-in state; a logoff ends it.
    void showFailureState(const QString& toolTip);
    void clearFailureState();
    bool isInFailureState() const { return m_failureState; }
    void handleRemoteLoginRequest();
    void configureDownloadMenuItems();
    void registerUploadAgent();
    void openLaunchHint();
    void closeLaunchHint();
    // The hint's OK: closed, and not shown at the next starts.
    void acknowledgeLaunchHint();
    // Where the hint of `hint` size goes on a screen whose free area is
    // `available`: below the tray icon and centred on it, or at the top right
    // while the icon's place is not known (an icon not yet taken into the
    // tray reports the origin); always 10 points inside the area.
    static QPoint launchHintPosition(const QRect& trayIcon, const QSize& hint, const QRect& available);

    // --- StatusItem ---------------------------------------------------------
    void setStatusImage(const QString& imageName) override;
    QString statusImage() const override { return m_statusImage; }
    void setToolTip(const QString& toolTip) override;
    QString toolTip() const override { return m_toolTip; }

    // Where a menu command opens a URL or a folder; the desktop's browser and
    // file manager unless a test listens.
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { m_openUrl = std::move(opener); }

private:
    void placeLaunchHint();
    enum class LoginCommand { ShowLoginWindow, Logoff };

    QAction* makeItem(const QString& key, void (AppController::*command)());
    void insertItem(int index, QAction* item);
    void setLoginCommand(LoginCommand command);
    void refreshMenu();
    void removeSessionItems();
    bool openUrl(const QUrl& url);
    void openFolder(const QString& key);

    AppDelegate& m_delegate;
    AgentApplication& m_application;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<HistoryWindowController> m_historyWindow;
    QAction* m_historyMenuItem = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    std::unique_ptr<QWidget> m_standInWindow;
    QLabel* m_standInStatus = nullptr;
    std::unique_ptr<QWidget> m_launchHintWindow;
    std::unique_ptr<QMessageBox> m_aboutWindow;
    QString m_statusImage;
    QString m_toolTip;
    bool m_failureState = false;
    LoginCommand m_loginCommand = LoginCommand::ShowLoginWindow;
    std::function<bool(const QUrl&)> m_openUrl;

    QAction* m_loginMenuItem = nullptr;
    QAction* m_downloadFolderMenuItem = nullptr;
    QAction* m_audioDownloadFolderMenuItem = nullptr;
    QAction* m_videoDownloadFolderMenuItem = nullptr;
    QAction* m_preferencesMenuItem = nullptr;
    QAction* m_quitMenuItem = nullptr;
    QAction* m_downloadMenuItem = nullptr;
    QAction* m_uploadMenuItem = nullptr;
    QAction* m_separator = nullptr;
    QAction* m_openWebSiteMenuItem = nullptr;
};
