// Drives the tray application for the scripts, assembled as the program
// assembles it and talking to the stand-in named on the command line:
//
//   agent_ui_driver screenshots OUTPUT-FOLDER HOST:PORT
//     shows every window in turn, as a person would see it on a desktop with
//     a tray, and saves a picture of each into the folder; the caller has
//     filled the stand-in's outbox (a video its socket server hands out in
//     pieces, then deliveries this agent cannot decrypt). It also pictures
//     the notifications the agent sent (a notification server of its own on
//     the session bus records them), and the agent pointed at a port where
//     nothing listens: the downloads window and the tray's error state. Run by
//     scripts/screenshots-agent under Xvfb and trayer; ends with status 1
//     when a window cannot be shown.
//   agent_ui_driver idle HOST:PORT
//     signs in through the login page, prints "signed-in" once the login
//     window has gone, and then sits in the tray until it is stopped, so that
//     scripts/measure-agent-idle can watch what an idle agent costs.

#include "core/AlertPresenter.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/TransferHistoryModel.h"
#include "desktop/DesktopNotifier.h"
#include "desktop/HistoryWindowController.h"
#include "desktop/WebWindowProcess.h"
#include "download/TARNDownloadController.h"
#include "launch/LoginItemsController.h"
#include "service/AgentDefaults.h"
#include "shell/AppController.h"
#include "shell/AppDelegate.h"
#include "support/RecordingNotificationServer.h"
#include "ui/DownloadWindowController.h"
#include "ui/LoginDocumentController.h"
#include "ui/PrefsController.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

namespace {

// Alerts are answered with their default button and noted on the console.
class ConsoleAlerts : public AlertPresenter {
public:
    int runAlert(const Alert& alert) override
    {
        std::fprintf(stderr, "alert: %s\n", qUtf8Printable(tarnLocalizedString(alert.messageKey)));
        return 0;
    }
};

class Tour {
public:
    Tour(const QString& output, const QString& host)
        : m_output(output)
        , m_host(host)
    {
    }

    int run();
    // Signs in and stays; answers the exit status when it cannot.
    int idle();

private:
    bool fail(const QString& what)
    {
        std::fprintf(stderr, "agent_ui_driver: %s\n", qUtf8Printable(what));
        m_failed = true;
        return false;
    }

    // Waits for `window` to be on screen, lets it paint, and saves it.
    bool shoot(QWidget* window, const QString& name)
    {
        if (!window)
            return fail(name + QStringLiteral(": the window does not exist"));
        window->show();
        window->raise();
        if (!QTest::qWaitForWindowExposed(window, 10000))
            return fail(name + QStringLiteral(": the window was not shown"));
        QTest::qWait(700);
        QScreen* screen = window->screen();
        const QRect frame = window->frameGeometry();
        const QPixmap picture = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        return save(picture, name);
    }

    // The same for a window of the web window helper.
    bool shoot(WebWindowProcess* window, const QString& name)
    {
        if (!window)
            return fail(name + QStringLiteral(": the window does not exist"));
        window->raise();
        if (!QTest::qWaitFor([window] { return window->isVisible(); }, 10000))
            return fail(name + QStringLiteral(": the window was not shown"));
        QTest::qWait(700);
        const QRect frame = window->frameGeometry();
        const QPixmap picture
            = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        return save(picture, name);
    }

    bool shootScreen(const QString& name)
    {
        QTest::qWait(700);
        return save(QGuiApplication::primaryScreen()->grabWindow(0), name);
    }

    bool save(const QPixmap& picture, const QString& name)
    {
        const QString path = QDir(m_output).filePath(name + QStringLiteral(".png"));
        if (picture.isNull() || !picture.save(path))
            return fail(name + QStringLiteral(": the picture could not be saved"));
        std::printf("%s\n", qUtf8Printable(path));
        return true;
    }

    bool signIn();
    void assemble();
    void shootNotifications();
    void shootUnreachableService();

    QString m_output;
    QString m_host;
    bool m_failed = false;
    QTemporaryDir m_folder;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<LoginItemsController> m_loginItems;
    ConsoleAlerts m_alerts;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<RecordingNotificationServer> m_notifications;
};

// One notification as a notification server lays it out: the program's
// name, the summary, the body and a button for each action (the Notify
// call's actions are key, label, key, label...).
QWidget* notificationBubble(const RecordingNotificationServer::Call& call, QWidget* parent)
{
    auto* bubble = new QFrame(parent);
    bubble->setFrameShape(QFrame::StyledPanel);
    bubble->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(bubble);
    auto* program = new QLabel(call.applicationName, bubble);
    QFont small = program->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    program->setFont(small);
    auto* summary = new QLabel(call.summary, bubble);
    QFont bold = summary->font();
    bold.setBold(true);
    summary->setFont(bold);
    summary->setWordWrap(true);
    auto* body = new QLabel(call.body, bubble);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    layout->addWidget(program);
    layout->addWidget(summary);
    layout->addWidget(body);
    if (call.actions.size() >= 2) {
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        for (qsizetype i = 1; i < call.actions.size(); i += 2)
            buttons->addWidget(new QPushButton(call.actions.at(i), bubble));
        layout->addLayout(buttons);
    }
    return bubble;
}

bool Tour::signIn()
{
    AppController& menu = *m_delegate->appController();
    menu.showLoginWindow();
    LoginWindow* window = m_delegate->loginController()->window();
    if (!window)
        return fail(QStringLiteral("the login window did not open"));
    QSignalSpy loaded(window, &LoginWindow::pageLoaded);
    if (!loaded.wait(30000) || !loaded.first().first().toBool())
        return fail(QStringLiteral("the login page did not load"));
    if (!m_output.isEmpty())
        shoot(&window->webWindow(), QStringLiteral("login-window"));
    window->webWindow().runJavaScript(QStringLiteral("document.querySelector('input[name=username]').value = 'sample';"
                                                     "document.querySelector('input[name=password]').value = 'sample';"
                                                     "document.querySelector('form').submit();"));
    if (!QTest::qWaitFor([this] { return m_delegate->session().hasSession(); }, 30000))
        return fail(QStringLiteral("the sign-in did not complete"));
    return true;
}

int Tour::idle()
{
    assemble();
    if (!signIn())
        return 1;
    if (!QTest::qWaitFor([this] { return m_delegate->loginController()->window() == nullptr; }, 10000))
        return fail(QStringLiteral("the login window did not close")), 1;
    std::printf("signed-in\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

void Tour::assemble()
{
    const ApplicationBundle bundle(QStringLiteral(TARN_AGENT_BUILD_RESOURCES));
    m_defaults
        = std::make_unique<Defaults>(AppDelegate::bundleIdentifier, m_folder.filePath(QStringLiteral("settings")));
    AgentDefaults::registerDefaults(*m_defaults, bundle);
    m_defaults->setString(QStringLiteral("tarnHost"), m_host);
    m_defaults->setBool(QStringLiteral("openTARNWebsiteAfterLogin"), false);
    m_defaults->setBool(QStringLiteral("TARNAppHasRun"), true);
    const QString downloads = m_folder.filePath(QStringLiteral("Downloads"));
    QDir().mkpath(downloads);
    m_defaults->setString(QStringLiteral("audioDownloadFolder"), downloads);
    m_defaults->setString(QStringLiteral("videoDownloadFolder"), downloads);
    m_loginItems = std::make_unique<LoginItemsController>(m_folder.filePath(QStringLiteral("autostart")),
                                                          QCoreApplication::applicationFilePath());

    AppDelegate::Environment environment;
    environment.decryptTool = QStringLiteral(TARNDECRYPT_PATH);
    environment.temporaryRoot = m_folder.path();
    environment.loginItems = m_loginItems.get();
    m_delegate = std::make_unique<AppDelegate>(*m_defaults, bundle, m_alerts, environment);
    m_delegate->launch();
}

void Tour::shootNotifications()
{
    // The agent's notices reach the bus asynchronously; the run has ended
    // them all by now, and one more of the driver's own marks the end.
    const QString marker = QStringLiteral("end of the tour");
    m_delegate->desktopNotifier()->notify(marker, QString());
    if (!m_notifications
        || !QTest::qWaitFor(
            [&] { return !m_notifications->calls.isEmpty() && m_notifications->calls.last().summary == marker; },
            10000)) {
        fail(QStringLiteral("the notifications did not reach the recording server"));
        return;
    }
    QWidget window;
    window.setObjectName(QStringLiteral("notifications"));
    window.setWindowTitle(QStringLiteral("Notifications sent by Tarn App"));
    auto* layout = new QVBoxLayout(&window);
    int shown = 0;
    for (const RecordingNotificationServer::Call& call : m_notifications->calls) {
        if (call.summary == marker)
            continue;
        layout->addWidget(notificationBubble(call, &window));
        ++shown;
    }
    if (shown == 0) {
        fail(QStringLiteral("the agent sent no notification"));
        return;
    }
    window.setFixedWidth(420);
    window.adjustSize();
    shoot(&window, QStringLiteral("notifications"));
}

void Tour::shootUnreachableService()
{
    // A port of this machine where nothing listens: the one a listener had
    // a moment ago.
    quint16 port = 0;
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            return void(fail(QStringLiteral("no free port for the unreachable service")));
        port = probe.serverPort();
    }
    m_defaults->setString(QStringLiteral("tarnHost"), QStringLiteral("127.0.0.1:%1").arg(port));
    DownloadWindowController& downloads = *m_delegate->downloadController();
    downloads.close();
    downloads.showDownloadsWindow();
    if (!QTest::qWaitFor([&] { return downloads.currentState() == QStringLiteral("pollingFailed"); }, 60000))
        return void(fail(QStringLiteral("the poll of the unreachable service did not fail")));
    shoot(&downloads, QStringLiteral("downloads-window-unreachable"));
    downloads.close();

    // The tray's error state: its icon, with the tool tip it shows on
    // hovering.
    AppController& menu = *m_delegate->appController();
    if (!menu.trayIcon())
        return;
    if (!menu.isInFailureState())
        return void(fail(QStringLiteral("the tray is not in its error state")));
    const QRect item = menu.trayIcon()->geometry();
    QToolTip::showText(item.isEmpty() ? QPoint(1200, 28) : item.bottomLeft(), menu.toolTip());
    QTest::qWait(700);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    // The screen's top, where the tray and its tool tip are.
    const QRect corner(0, 0, area.width(), area.height() / 6);
    save(screen->grabWindow(0, corner.x(), corner.y(), corner.width(), corner.height()),
         QStringLiteral("tray-error-state"));
    QToolTip::hideText();
}

int Tour::run()
{
    QDir().mkpath(m_output);
    // Before the agent starts, so that its first notice finds it.
    m_notifications = std::make_unique<RecordingNotificationServer>(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    if (!m_notifications->isRegistered())
        fail(QStringLiteral("the notification server could not take its name on the session bus"));
    assemble();
    AppController& menu = *m_delegate->appController();

    // The status item and its menu, in the tray.
    if (!menu.trayIcon()) {
        fail(QStringLiteral("the desktop has no tray (is trayer running?)"));
    } else {
        QTest::qWait(1000);
        if (QWidget* hint = menu.launchHintWindow()) {
            shoot(hint, QStringLiteral("launch-hint"));
            // It closes on Esc as every window of the agent does; only the
            // offscreen tests have no tray to show it in.
            hint->activateWindow();
            if (!QTest::qWaitForWindowActive(hint, 5000)) {
                fail(QStringLiteral("the launch hint could not be given the keys"));
            } else {
                QTest::keyClick(hint, Qt::Key_Escape);
                if (!QTest::qWaitFor([hint] { return !hint->isVisible(); }, 2000))
                    fail(QStringLiteral("the launch hint stays open after Esc"));
            }
        }
        menu.closeLaunchHint();
        QRect item = menu.trayIcon()->geometry();
        menu.menu()->popup(item.isEmpty() ? QPoint(0, 0) : item.bottomLeft());
        shootScreen(QStringLiteral("tray-menu-signed-out"));
        menu.menu()->hide();
    }

    // The login polls at once: the video starts as soon as it completes.
    DownloadWindowController& downloads_ = *m_delegate->downloadController();
    int percent = 0;
    bool shotUnderWay = false;
    // Once the rate and the time left show, or late in the transfer.
    QObject::connect(&downloads_, &DownloadWindowController::progressChanged, &downloads_,
                     [&](int value, const QString& detail) {
                         percent = value;
                         const bool rated = detail.contains(QStringLiteral("/s"));
                         if (!shotUnderWay && value >= 20 && value < 100 && (rated || value >= 90)) {
                             shotUnderWay = true;
                             shoot(&downloads_, QStringLiteral("downloads-window-transfer"));
                         }
                     });
    if (!signIn())
        return 1;
    QTest::qWait(500);
    if (menu.trayIcon()) {
        const QRect item = menu.trayIcon()->geometry();
        menu.menu()->popup(item.isEmpty() ? QPoint(0, 0) : item.bottomLeft());
        shootScreen(QStringLiteral("tray-menu-signed-in"));
        menu.menu()->hide();
    }

    // The downloads window while the stand-in hands out the video in pieces.
    if (!QTest::qWaitFor([&] { return shotUnderWay || percent >= 100; }, 60000) || !shotUnderWay)
        fail(QStringLiteral("no transfer was seen under way"));

    // The run's errors and their details page.
    if (!QTest::qWaitFor([&] { return downloads_.currentState() == QStringLiteral("downnloadComplete"); }, 120000)
        || !downloads_.hasDownloadErrors()) {
        fail(QStringLiteral("the run did not end with errors to show"));
    } else {
        shoot(&downloads_, QStringLiteral("downloads-window-errors"));
        downloads_.showErrorDetails();
        if (QTest::qWaitFor([&] { return downloads_.errorWindow() && downloads_.errorWindow()->isVisible(); }, 20000))
            shoot(downloads_.errorWindow(), QStringLiteral("error-details"));
        else
            fail(QStringLiteral("the error details page was not shown"));
        downloads_.hideErrorDetails();
    }

    // The run's deliveries, the filed one and the two that failed, as the
    // tray menu's "Recent deliveries" shows them.
    menu.showHistoryWindow();
    HistoryWindowController* history = menu.historyWindow();
    if (history && history->model().rowCount() == 3) {
        // The filed one, whose commands are offered.
        history->table()->selectRow(2);
        shoot(history, QStringLiteral("recent-deliveries"));
        history->close();
    } else {
        fail(QStringLiteral("the recent deliveries window does not list the run's three deliveries"));
    }

    // Each pane of the preferences.
    PrefsController& prefs = *m_delegate->prefsController();
    prefs.showWindow();
    for (const QString& pane : PrefsController::paneIdentifiers) {
        prefs.showPrefsPane(pane);
        shoot(&prefs, QStringLiteral("preferences-") + pane.toLower());
    }
    prefs.close();

    shootNotifications();
    shootUnreachableService();

    m_delegate->applicationWillTerminate();
    m_delegate.reset();
    return m_failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarnApp"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarn App"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList arguments = QCoreApplication::arguments();
    const bool screenshots = arguments.size() == 4 && arguments.at(1) == QLatin1String("screenshots");
    const bool idle = arguments.size() == 3 && arguments.at(1) == QLatin1String("idle");
    if (!screenshots && !idle) {
        std::fprintf(stderr,
                     "usage: agent_ui_driver screenshots OUTPUT-FOLDER HOST:PORT\n"
                     "       agent_ui_driver idle HOST:PORT\n");
        return 2;
    }
    Localization::shared().load(QStringLiteral(TARN_AGENT_BUILD_RESOURCES "/en.strings"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(TARN_AGENT_BUILD_RESOURCES "/images/com.fenwhist.tarnapp.svg")));
    if (idle)
        return Tour(QString(), arguments.at(2)).idle();
    return Tour(arguments.at(2), arguments.at(3)).run();
}
