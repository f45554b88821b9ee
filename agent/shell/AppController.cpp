#include "shell/AppController.h"

#include "app/DownloadService.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/NotificationNames.h"
#include "core/ServiceSettings.h"
#include "core/SettingsKeys.h"
#include "desktop/HistoryWindowController.h"
#include "desktop/WindowCloseKeys.h"
#include "download/TARNDownloadController.h"
#include "launch/LoginItemsController.h"
#include "shell/AppDelegate.h"
#include "ui/DownloadWindowController.h"
#include "ui/LoginDocumentController.h"
#include "ui/PrefsController.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

const QString disconnectedImage = QStringLiteral("tarn_menu_disconnected.png");
const QString landingPagePath
    = ServiceSettings::webApplicationRootPath + QStringLiteral("/Manager/Agent/LaunchPage/AgentLaunchPage.aspx");

} // namespace

AppController::AppController(AppDelegate& delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_application(delegate.application())
    , m_openUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
}

AppController::~AppController()
{
    if (m_trayIcon)
        m_trayIcon->hide();
}

// The menu owns the item as its parent, so m_menu must exist before the first call. The
// localisation key doubles as the object name.
QAction* AppController::makeItem(const QString& key, void (AppController::*command)())
{
    auto* item = new QAction(tarnLocalizedString(key), m_menu.get());
    item->setObjectName(key);
    connect(item, &QAction::triggered, this, [this, command] { (this->*command)(); });
    return item;
}

void AppController::awakeFromNib()
{
    m_application.session().resetLoginInfo();

    // The menu as the interface lays it out; the session's items go in from
    // index 4 once a login completes.
    m_menu = std::make_unique<QMenu>();
    m_loginMenuItem = new QAction(m_menu.get());
    m_loginMenuItem->setObjectName(QStringLiteral("loginMenuItem"));
    connect(m_loginMenuItem, &QAction::triggered, this, [this] {
        if (m_loginCommand == LoginCommand::Logoff)
            logoff();
        else
            showLoginWindow();
    });
    m_downloadFolderMenuItem
        = makeItem(QStringLiteral("DownloadFolderMenuItemText"), &AppController::openDownloadsFolder);
    m_preferencesMenuItem = makeItem(QStringLiteral("PreferencesMenuItemText"), &AppController::showPreferences);
    m_quitMenuItem = makeItem(QStringLiteral("QuitMenuItemText"), &AppController::quit);
    m_menu->addAction(m_loginMenuItem);
    m_menu->addSeparator();
    m_menu->addAction(m_downloadFolderMenuItem);
    m_menu->addAction(m_preferencesMenuItem);
    m_menu->addSeparator();
    // After the items a session puts in from index 4.
    m_historyMenuItem = makeItem(QStringLiteral("RecentDeliveriesMenuItemText"), &AppController::showHistoryWindow);
    m_menu->addAction(m_historyMenuItem);
    m_menu->addAction(makeItem(QStringLiteral("HelpMenuItemText"), &AppController::openHelpWebSite));
    m_menu->addAction(makeItem(QStringLiteral("AboutMenuItemText"), &AppController::showAboutWindow));
    m_menu->addSeparator();
    m_menu->addAction(m_quitMenuItem);
    setLoginCommand(LoginCommand::ShowLoginWindow);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayIcon = std::make_unique<QSystemTrayIcon>();
        m_trayIcon->setContextMenu(m_menu.get());
        // A click shows the menu too, as a menu-bar item does.
        connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                m_menu->popup(QCursor::pos());
        });
    } else {
        tarnLogLine(QStringLiteral("The desktop has no tray; a small window holds the agent's menu"));
        m_standInWindow = std::make_unique<QWidget>();
        m_standInWindow->setObjectName(QStringLiteral("statusItemWindow"));
        m_standInWindow->setWindowTitle(QGuiApplication::applicationDisplayName());
        auto* layout = new QHBoxLayout(m_standInWindow.get());
        m_standInStatus = new QLabel(m_standInWindow.get());
        auto* button = new QPushButton(QGuiApplication::applicationDisplayName(), m_standInWindow.get());
        button->setMenu(m_menu.get());
        layout->addWidget(m_standInStatus);
        layout->addWidget(button);
    }
    setStatusImage(disconnectedImage);
    setToolTip(QString());
    if (m_trayIcon)
        m_trayIcon->show();
    else
        m_standInWindow->show();

    configureDownloadMenuItems();
    registerUploadAgent();
    m_application.distributedNotifications().addObserver(
        this, NotificationNames::loginRequest,
        [this](const QString&, const QVariantMap&) { handleRemoteLoginRequest(); });
    m_application.notifications().addObserver(this, NotificationNames::loginComplete, nullptr,
                                              [this](const Notification& note) { loginComplete(note.userInfo); });

    if (m_application.isUploadAgentRunning())
        handleRemoteLoginRequest();

    // An autostart entry left by another copy of the agent (a build tree, an
    // older install) would start that copy at the next login.
    m_delegate.loginItems().claimEntryOfAnotherCopy();
    Defaults& defaults = m_application.defaults();
    if (!defaults.boolForKey(SettingsKeys::TARNAppHasRun)) {
        m_delegate.loginItems().setIsInLoginItems(true);
        defaults.setBool(SettingsKeys::TARNAppHasRun, true);
    }
}

// Inserts before the item now at that index; an index past the last item gives insertAction() a
// null anchor, which appends.
void AppController::insertItem(int index, QAction* item)
{
    const QList<QAction*> items = m_menu->actions();
    m_menu->insertAction(index < items.size() ? items.at(index) : nullptr, item);
}

// The command decides what a click does, but not the text: that comes from the delegate's
// loginMenuItemText, so the login info has to be updated first.
void AppController::setLoginCommand(LoginCommand command)
{
    m_loginCommand = command;
    refreshMenu();
}

void AppController::refreshMenu()
{
    m_loginMenuItem->setText(m_application.session().loginInfo().value(QStringLiteral("loginMenuItemText")).toString());
}

void AppController::loginComplete(const QVariantMap& loginInfo)
{
    // A second completion (a new login without a logoff) adds nothing twice.
    removeSessionItems();
    const bool canDownload = loginInfo.value(QStringLiteral("canDownload")).toBool();
    const bool canUpload = loginInfo.value(QStringLiteral("canUpload")).toBool();

    m_openWebSiteMenuItem = makeItem(QStringLiteral("OpenWebsiteMenuItemText"), &AppController::openUserWebLandingPage);
    insertItem(5, m_openWebSiteMenuItem);
    if (canDownload || canUpload) {
        m_separator = new QAction(m_menu.get());
        m_separator->setSeparator(true);
        insertItem(4, m_separator);
    }
    if (canUpload) {
        m_uploadMenuItem = makeItem(QStringLiteral("UploadMenuItemText"), &AppController::upload);
        insertItem(5, m_uploadMenuItem);
    }
    if (canDownload) {
        m_downloadMenuItem = makeItem(QStringLiteral("DownloadMenuItemText"), &AppController::showDownloadsWindow);
        insertItem(5, m_downloadMenuItem);
    }

    setLoginCommand(LoginCommand::Logoff);
    setToolTip(filledFormat(tarnLocalizedString(QStringLiteral("TARNMenuLoggedInToolTip")),
                            {loginInfo.value(QStringLiteral("contactName")).toString()}));
    refreshMenu();
    if (m_application.defaults().boolForKey(SettingsKeys::openTARNWebsiteAfterLogin))
        openUserWebLandingPage();
}

void AppController::logoff()
{
    tarnLogLine(QStringLiteral("User requested Logoff..."));
    if (!m_application.allowTerminateOrLogoff())
        return;
    tarnLogLine(QStringLiteral("Logoff confirmed, logging off..."));
    resetForLogoff();
}

void AppController::showFailureState(const QString& toolTip)
{
    m_failureState = true;
    setStatusImage(QStringLiteral("tarn_menu_error.png"));
    setToolTip(toolTip);
}

void AppController::clearFailureState()
{
    if (!m_failureState)
        return;
    m_failureState = false;
    setStatusImage(QStringLiteral("tarn_menu_connected.png"));
    setToolTip(filledFormat(tarnLocalizedString(QStringLiteral("TARNMenuLoggedInToolTip")),
                            {m_application.session().loginInfo().value(QStringLiteral("contactName")).toString()}));
}

void AppController::resetForLogoff()
{
    m_failureState = false;
    m_application.session().endSession();
    setLoginCommand(LoginCommand::ShowLoginWindow);
    removeSessionItems();
    setToolTip(QString());
    setStatusImage(disconnectedImage);
}

void AppController::removeSessionItems()
{
    for (QAction* item : {m_separator, m_downloadMenuItem, m_uploadMenuItem, m_openWebSiteMenuItem}) {
        if (item) {
            // removeAction() takes the item off the menu but leaves the menu its owner.
            // deleteLater() frees it only once control is back in the event loop, not while its
            // own signal is being handled.
            m_menu->removeAction(item);
            item->deleteLater();
        }
    }
    m_separator = m_downloadMenuItem = m_uploadMenuItem = m_openWebSiteMenuItem = nullptr;
}

void AppController::handleRemoteLoginRequest()
{
    if (m_application.session().hasSession())
        m_application.postLoginCredentialsNotification(m_application.session().loginInfo());
    else
        showLoginWindow();
}

void AppController::showLoginWindow()
{
    if (!m_application.client().isNetworkAvailable()) {
        tarnLogLine(QStringLiteral("Network Check Failed"));
        m_application.showNetworkUnavailableAlert();
        return;
    }
    m_delegate.activateApplication();
    m_delegate.loginController()->newDocument();
}

void AppController::showDownloadsWindow()
{
    m_application.notifications().postNotification(NotificationNames::showDownloadsWindow, this);
}

void AppController::upload()
{
    const QString program = m_delegate.environment().uploaderProgram;
    if (program.isEmpty() || !QProcess::startDetached(program, {})) {
        tarnLog("TarnUpload could not be started from %s", qUtf8Printable(program));
        m_application.alerts().runAlert({QStringLiteral("UploaderMissingMessageText"),
                                         {},
                                         QStringLiteral("UploaderMissingInformativeText"),
                                         {program},
                                         {QStringLiteral("OKButtonText")},
                                         {}});
    }
}

void AppController::registerUploadAgent()
{
    // The desktop finds the uploader through its installed desktop entry;
    // what is left here is to make sure the program is where the agent
    // carries it.
    const QString program = m_delegate.environment().uploaderProgram;
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        tarnLog("Error encountered trying to register TarnUpload: %d", -43);
}

void AppController::openUserWebLandingPage()
{
    QUrl url = m_application.client().urlForPath(landingPagePath);
    url.setQuery(QStringLiteral("agentTokenID=") + m_application.session().sessionId());
    openUrl(url);
}

void AppController::openHelpWebSite()
{
    const QUrl url = m_application.safeWebsiteHelpUrl();
    if (!url.isEmpty())
        openUrl(url);
}

void AppController::openFolder(const QString& key)
{
    const QString folder = m_application.defaults().stringForKey(key);
    if (!folder.isEmpty())
        openUrl(QUrl::fromLocalFile(folder));
}

void AppController::openDownloadsFolder()
{
    openFolder(SettingsKeys::audioDownloadFolder);
}

void AppController::openAudioDownloadsFolder()
{
    openFolder(SettingsKeys::audioDownloadFolder);
}

void AppController::openVideoDownloadsFolder()
{
    openFolder(SettingsKeys::videoDownloadFolder);
}

// Calling an empty std::function would throw, so a cleared opener counts as a failure to open.
bool AppController::openUrl(const QUrl& url)
{
    return m_openUrl && m_openUrl(url);
}

void AppController::configureDownloadMenuItems()
{
    const Defaults& defaults = m_application.defaults();
    const bool differ = defaults.stringForKey(SettingsKeys::audioDownloadFolder)
        != defaults.stringForKey(SettingsKeys::videoDownloadFolder);
    const QList<QAction*> items = m_menu->actions();
    if (differ && items.contains(m_downloadFolderMenuItem)) {
        m_audioDownloadFolderMenuItem
            = makeItem(QStringLiteral("AudioDownloadFolderMenuItemText"), &AppController::openAudioDownloadsFolder);
        m_videoDownloadFolderMenuItem
            = makeItem(QStringLiteral("VideoDownloadFolderMenuItemText"), &AppController::openVideoDownloadsFolder);
        m_menu->insertAction(m_downloadFolderMenuItem, m_audioDownloadFolderMenuItem);
        m_menu->insertAction(m_downloadFolderMenuItem, m_videoDownloadFolderMenuItem);
        m_menu->removeAction(m_downloadFolderMenuItem);
    } else if (!differ && m_audioDownloadFolderMenuItem && items.contains(m_audioDownloadFolderMenuItem)) {
        m_menu->insertAction(m_audioDownloadFolderMenuItem, m_downloadFolderMenuItem);
        for (QAction* item : {m_audioDownloadFolderMenuItem, m_videoDownloadFolderMenuItem}) {
            m_menu->removeAction(item);
            item->deleteLater();
        }
        m_audioDownloadFolderMenuItem = m_videoDownloadFolderMenuItem = nullptr;
    }
    refreshMenu();
}

void AppController::showAboutWindow()
{
    m_delegate.activateApplication();
    // A window of its own rather than a modal box, so that the tray stays
    // usable while it is up and it closes as the other windows do.
    if (!m_aboutWindow) {
        m_aboutWindow = std::make_unique<QMessageBox>();
        m_aboutWindow->setObjectName(QStringLiteral("aboutWindow"));
        m_aboutWindow->setWindowTitle(QGuiApplication::applicationDisplayName());
        m_aboutWindow->setText(QStringLiteral("%1 %2").arg(QGuiApplication::applicationDisplayName(),
                                                           m_application.client().versionString()));
        m_aboutWindow->setIconPixmap(QGuiApplication::windowIcon().pixmap(64, 64));
        m_aboutWindow->setStandardButtons(QMessageBox::Ok);
        m_aboutWindow->setModal(false);
        closeOnEscapeAndControlW(m_aboutWindow.get());
    }
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}

void AppController::showPreferences()
{
    m_delegate.prefsController()->showWindow();
}

void AppController::bringToFront()
{
    m_delegate.activateApplication();
    QTimer::singleShot(100, this, [this] {
        m_application.distributedNotifications().postNotificationName(NotificationNames::bringAllToFront);
    });
}

void AppController::quit()
{
    m_delegate.terminate();
}

void AppController::openLaunchHint()
{
    if (!m_trayIcon)
        return;
    m_launchHintWindow = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    m_launchHintWindow->setObjectName(QStringLiteral("launchHintWindow"));
    // Closed for now; only its OK keeps it away at the next starts.
    closeOnEscapeAndControlW(m_launchHintWindow.get());
    auto* layout = new QVBoxLayout(m_launchHintWindow.get());
    auto* text = new QLabel(tarnLocalizedString(QStringLiteral("LaunchHintText")), m_launchHintWindow.get());
    text->setWordWrap(true);
    auto* close = new QPushButton(tarnLocalizedString(QStringLiteral("OKButtonText")), m_launchHintWindow.get());
    connect(close, &QPushButton::clicked, this, &AppController::acknowledgeLaunchHint);
    layout->addWidget(text);
    layout->addWidget(close);
    m_launchHintWindow->adjustSize();
    placeLaunchHint();
    // The tray takes the icon in a moment after the start; the hint follows
    // it there. The tray says nothing when it does, so the place is read
    // again for a few seconds.
    auto* follow = new QTimer(m_launchHintWindow.get());
    follow->setInterval(250);
    connect(follow, &QTimer::timeout, m_launchHintWindow.get(), [this, follow, rounds = 0]() mutable {
        placeLaunchHint();
        if (++rounds >= 20)
            follow->stop();
    });
    follow->start();
    m_launchHintWindow->show();
}

QPoint AppController::launchHintPosition(const QRect& trayIcon, const QSize& hint, const QRect& available)
{
    const QRect area = available.adjusted(10, 10, -10, -10);
    const int right = qMax(area.x(), area.x() + area.width() - hint.width());
    const int bottom = qMax(area.y(), area.y() + area.height() - hint.height());
    if (trayIcon.isEmpty() || trayIcon.topLeft() == QPoint(0, 0))
        return QPoint(right, area.y());
    const QPoint at(trayIcon.x() + trayIcon.width() / 2 - hint.width() / 2, trayIcon.y() + trayIcon.height());
    return QPoint(qBound(area.x(), at.x(), right), qBound(area.y(), at.y(), bottom));
}

void AppController::placeLaunchHint()
{
    if (!m_launchHintWindow || !m_trayIcon)
        return;
    const QRect item = m_trayIcon->geometry();
    QScreen* screen = item.isEmpty() ? nullptr : QGuiApplication::screenAt(item.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        m_launchHintWindow->move(launchHintPosition(item, m_launchHintWindow->size(), screen->availableGeometry()));
}

void AppController::acknowledgeLaunchHint()
{
    m_application.defaults().setBool(SettingsKeys::TARNHideLaunchHintWindow, true);
    closeLaunchHint();
}

void AppController::closeLaunchHint()
{
    if (m_launchHintWindow)
        m_launchHintWindow->hide();
    m_launchHintWindow.reset();
}

void AppController::setStatusImage(const QString& imageName)
{
    m_statusImage = imageName;
    // The images are drawn as SVG; the names stay those the agent has always
    // used.
    const QString svg = QFileInfo(imageName).completeBaseName() + QStringLiteral(".svg");
    const QString path = m_application.bundle().pathForResource(QStringLiteral("images/") + svg);
    const QIcon icon(path);
    if (m_trayIcon)
        m_trayIcon->setIcon(icon);
    if (m_standInWindow) {
        m_standInWindow->setWindowIcon(icon);
        m_standInStatus->setPixmap(icon.pixmap(22, 22));
    }
}

void AppController::setToolTip(const QString& toolTip)
{
    m_toolTip = toolTip;
    if (m_trayIcon)
        m_trayIcon->setToolTip(toolTip);
    if (m_standInWindow)
        m_standInWindow->setToolTip(toolTip);
}

void AppController::showHistoryWindow()
{
    if (!m_historyWindow) {
        DownloadWindowController* downloads = m_delegate.downloadController();
        m_historyWindow
            = std::make_unique<HistoryWindowController>(downloads ? downloads->downloads().historyPath() : QString());
        m_historyWindow->setUrlOpener([this](const QUrl& url) { return m_openUrl(url); });
        if (downloads) {
            // Recorded by the download service, which heard of the end first.
            HistoryWindowController* window = m_historyWindow.get();
            connect(&downloads->engine(), &TARNDownloadController::assetEnded, window, [window] {
                if (window->isVisible())
                    window->reload();
            });
        }
    }
    m_historyWindow->showWindow();
}

QWidget* AppController::aboutWindow() const
{
    return m_aboutWindow.get();
}
