#include "ui/LoginDocumentController.h"

#include "core/Defaults.h"
#include "core/Logging.h"
#include "core/ServiceSettings.h"
#include "desktop/WebWindowProcess.h"
#include "service/LoginDocument.h"
#include "shell/AppDelegate.h"

#include <QDesktopServices>
#include <QTimer>

#include <climits>

LoginDocumentController::LoginDocumentController(AppDelegate& delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
{
}

LoginDocumentController::~LoginDocumentController()
{
    // The window is created without a parent, so it must be freed here; when none is open the
    // pointer is null and the delete does nothing.
    delete m_window;
}

void LoginDocumentController::newDocument()
{
    // Only the login opened now may offer the stored sign-in (its document
    // takes the session's flag when it is made): one that does not complete
    // leaves none for a later login from the menu.
    AgentSession& session = m_delegate.session();
    if (m_window) {
        m_window->raise();
        session.setAutologinRequest(false);
        return;
    }
    m_window = new LoginWindow(m_delegate);
    session.setAutologinRequest(false);
    connect(m_window, &LoginWindow::closed, this, &LoginDocumentController::windowDidClose);
    if (!m_window->open()) {
        tarnLogLine(QStringLiteral("The login window cannot be shown"));
        return;
    }
    m_window->document().loadBioPasswordLoginForm();
    // Only the first login of a run may offer the stored sign-in.
    m_window->document().setAutologinRequest(false);
}

void LoginDocumentController::windowDidClose()
{
    m_delegate.application().loginWindowDidClose();
    if (m_window)
        m_window->deleteLater();
    m_window = nullptr;
    emit windowClosed();
}

LoginWindow::LoginWindow(AppDelegate& delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    m_document = delegate.session().makeLoginDocument(*this);

    m_webWindow = new WebWindowProcess(delegate.webWindowProgram(), this);
    connect(m_webWindow, &WebWindowProcess::closeRequested, this, &LoginWindow::pageAskedToClose);
    connect(m_webWindow, &WebWindowProcess::loadFinished, this, [this](bool ok, int httpStatus) {
        m_loadWatch->stop();
        // A failed load is left as the page shows it; the log says so.
        if (!ok && httpStatus >= 400)
            tarnLog("The login page could not be loaded: the service answered with HTTP status %d", httpStatus);
        else if (!ok)
            tarnLogLine(QStringLiteral("The login page could not be loaded"));
        emit pageLoaded(ok);
    });
    // A helper that cannot start would leave a login window that never
    // appears: the user is told why and what to do.
    connect(m_webWindow, &WebWindowProcess::failedToStart, this, [this](const QString& reason) {
        m_loadWatch->stop();
        showAlert(QStringLiteral("WebWindowCannotStartMessageText"),
                  QStringLiteral("WebWindowCannotStartInformativeText"), {m_webWindow->program(), reason},
                  {QStringLiteral("OKButtonText")});
    });
    connect(m_webWindow, &WebWindowProcess::closed, this, [this] {
        m_closing = true;
        emit closed();
    });

    m_loadWatch = new QTimer(this);
    m_loadWatch->setSingleShot(true);
    m_loadWatch->setInterval(int(
        qBound(1.0, ServiceSettings::urlTimeoutSeconds(delegate.application().defaults()) * 1000.0, double(INT_MAX))));
    connect(m_loadWatch, &QTimer::timeout, this, [] {
        tarnLogLine(QStringLiteral("The login page has not finished loading; it is still being waited for"));
    });
}

LoginWindow::~LoginWindow() = default;

bool LoginWindow::open()
{
    WebWindowProcess::Options options;
    options.objectName = QStringLiteral("loginWindow");
    options.title = m_document->displayName();
    options.size = QSize(520, 560);
    options.iconPath
        = m_delegate.application().bundle().pathForResource(QStringLiteral("images/com.fenwhist.tarnapp.svg"));
    options.reportClose = true;
    options.navigationFilter = [this](const QUrl& url, bool mainFrame, bool newWindow) {
        return acceptNavigation(url, mainFrame, newWindow);
    };
    return m_webWindow->open(options);
}

void LoginWindow::raise()
{
    m_webWindow->raise();
}

void LoginWindow::close()
{
    m_closing = true;
    m_webWindow->close();
}

void LoginWindow::loadLoginPage(const QUrl& url)
{
    // Kept before the load starts, because pageAskedToClose() compares the closing page with it.
    m_serviceUrl = url;
    m_loadWatch->start();
    m_webWindow->load(url);
}

// Frames inside the page load freely; for the main frame the document decides.
bool LoginWindow::acceptNavigation(const QUrl& url, bool mainFrame, bool newWindow)
{
    if (newWindow) {
        // Without its query: the agent token and a stored sign-in travel there.
        tarnLog("Request: %s",
                qUtf8Printable(url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)));
    }
    if (!mainFrame)
        return true;
    return m_document->acceptNavigationTo(url);
}

void LoginWindow::pageAskedToClose(const QUrl& pageUrl, const QString& source)
{
    // Scheme, host and port must all match. port() is -1 when the address names none, so a
    // written-out 443 differs from an omitted port.
    if (pageUrl.scheme() == m_serviceUrl.scheme() && pageUrl.host() == m_serviceUrl.host()
        && pageUrl.port() == m_serviceUrl.port()) {
        pageClosedItself();
        return;
    }
    tarnLog("A page of %s tried to close the login window",
            qUtf8Printable(QUrl(source.isEmpty() ? pageUrl : QUrl(source)).host()));
}

void LoginWindow::openInBrowser(const QUrl& url)
{
    if (!QDesktopServices::openUrl(url))
        tarnLogLine(QStringLiteral("The browser could not be opened for the password page"));
}

void LoginWindow::showAlert(const QString& messageKey, const QString& informativeKey,
                            const QStringList& informativeArguments, const QStringList& buttonKeys)
{
    m_delegate.activateApplication();
    m_delegate.application().alerts().runAlert({messageKey, {}, informativeKey, informativeArguments, buttonKeys, {}});
}

void LoginWindow::pageClosedItself()
{
    // The flag makes a repeated request, or one during a close already under way, do nothing, so
    // the configuration is fetched once per window.
    if (m_closing)
        return;
    m_closing = true;
    m_document->loadAgentConfiguration();
    QTimer::singleShot(100, this, &LoginWindow::close);
}
