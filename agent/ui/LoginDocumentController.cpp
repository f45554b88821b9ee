#include "LoginDocumentController.h"

#include "AppDelegate.h"
#include "Defaults.h"
#include "Logging.h"
#include "LoginDocument.h"
#include "ServiceSettings.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <climits>

namespace {

// What the page's window.close() reports: the web engine lets a script close
// only a window a script opened, or one that has not navigated since it was
// opened, and the login page closes itself after its form was sent.
const QString closeMarker = QStringLiteral("tarn-agent:login-page-closed");

// The login page's web page: navigations go through the login logic (the
// forgotten-password page opens in the browser), a request for a new window
// is loaded in this one, and the page's own close request ends the sign-in.
class LoginWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    LoginWebPage(LoginDocument& document, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_document(document)
    {
        QWebEngineScript closeReport;
        closeReport.setName(QStringLiteral("closeReport"));
        closeReport.setInjectionPoint(QWebEngineScript::DocumentCreation);
        closeReport.setWorldId(QWebEngineScript::MainWorld);
        closeReport.setRunsOnSubFrames(false);
        closeReport.setSourceCode(
            QStringLiteral("window.close = function() { console.info('%1'); };").arg(closeMarker));
        scripts().insert(closeReport);
        connect(this, &QWebEnginePage::windowCloseRequested, this, &LoginWebPage::pageClosedItself);
    }

    // The host the login page was loaded from; only its pages may close the
    // window.
    void setServiceUrl(const QUrl& url) { m_serviceUrl = url; }

signals:
    void pageClosedItself();

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString& sourceId) override
    {
        if (message != closeMarker)
            return;
        const QUrl source(sourceId.isEmpty() ? url().toString() : sourceId);
        const QUrl page = url();
        if (page.scheme() == m_serviceUrl.scheme() && page.host() == m_serviceUrl.host()
            && page.port() == m_serviceUrl.port())
            emit pageClosedItself();
        else
            tarnLog("A page of %s tried to close the login window", qUtf8Printable(source.host()));
    }

    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        Q_UNUSED(type);
        if (m_newWindowRequested) {
            m_newWindowRequested = false;
            // Without its query: the agent token and a stored sign-in travel there.
            tarnLog("Request: %s",
                    qUtf8Printable(url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)));
        }
        if (!isMainFrame)
            return true;
        return m_document.acceptNavigationTo(url);
    }

    QWebEnginePage* createWindow(WebWindowType) override
    {
        m_newWindowRequested = true;
        return this;
    }

private:
    LoginDocument& m_document;
    bool m_newWindowRequested = false;
    QUrl m_serviceUrl;
};

} // namespace

LoginDocumentController::LoginDocumentController(AppDelegate& delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
{
}

LoginDocumentController::~LoginDocumentController()
{
    delete m_window;
}

void LoginDocumentController::newDocument()
{
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    m_window = new LoginWindow(m_delegate);
    connect(m_window, &LoginWindow::closed, this, &LoginDocumentController::windowDidClose);
    m_window->show();
    m_window->document().loadBioPasswordLoginForm();
    // Only the first login of a run may offer the stored sign-in.
    m_window->document().setAutologinRequest(false);
}

void LoginDocumentController::windowDidClose()
{
    if (!m_delegate.hasSession()) {
        tarnLogLine(QStringLiteral("The login window was closed without a completed sign-in"));
        if (m_delegate.isUploadAgentRunning())
            m_delegate.postTARNAppQuittingNotification();
    }
    if (m_window)
        m_window->deleteLater();
    m_window = nullptr;
    emit windowClosed();
}

LoginWindow::LoginWindow(AppDelegate& delegate, QWidget* parent)
    : QWidget(parent)
    , m_delegate(delegate)
{
    setObjectName(QStringLiteral("loginWindow"));
    m_document = std::make_unique<LoginDocument>(delegate.defaults(), delegate.notifications(),
                                                 delegate.distributedNotifications(), *this, &delegate.credentials());
    TARNAgentServiceClient& client = delegate.client();
    m_document->setSessionId(client.sessionId());
    m_document->setVersionString(client.versionString());
    m_document->setAutologinRequest(delegate.isAutologinRequest());
    m_document->setNetworkCheck([&client] { return client.isNetworkAvailable(); });
    m_document->setAutoDownloadSender([&client](const LoginDocument::ReplyHandler& handler) {
        client.sendOperation(TARNAgentOperation::AutoDownload, {}, [handler](const TARNServiceReply& reply) {
            handler(reply.body(), reply.error() ? reply.error()->description : QString());
        });
    });
    connect(m_document.get(), &LoginDocument::loginInfoLoaded, this,
            [&delegate](const QVariantMap& loginInfo) { delegate.setLoginInfo(loginInfo); });

    setWindowTitle(m_document->displayName());
    m_webView = new QWebEngineView(this);
    // An off-the-record profile of the window's own: nothing of the page
    // (cookies, cache, the form) outlives the window. Made after the view,
    // so that it goes after the view's page.
    auto* profile = new QWebEngineProfile(this);
    auto* page = new LoginWebPage(*m_document, profile, m_webView);
    m_webView->setPage(page);
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    m_page = page;
    connect(page, &LoginWebPage::pageClosedItself, this, &LoginWindow::pageClosedItself);
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_loadWatch->stop();
        // A failed load is left as the page shows it; the log says so.
        if (!ok)
            tarnLogLine(QStringLiteral("The login page could not be loaded"));
        emit pageLoaded(ok);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);
    resize(520, 560);

    m_loadWatch = new QTimer(this);
    m_loadWatch->setSingleShot(true);
    m_loadWatch->setInterval(
        int(qBound(1.0, ServiceSettings::urlTimeoutSeconds(delegate.defaults()) * 1000.0, double(INT_MAX))));
    connect(m_loadWatch, &QTimer::timeout, this, [] {
        tarnLogLine(QStringLiteral("The login page has not finished loading; it is still being waited for"));
    });
}

LoginWindow::~LoginWindow()
{
    // The view and its page before the profile.
    delete m_webView;
}

void LoginWindow::loadLoginPage(const QUrl& url)
{
    static_cast<LoginWebPage*>(m_page)->setServiceUrl(url);
    m_loadWatch->start();
    m_webView->load(url);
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
    m_delegate.alerts().runAlert({messageKey, informativeKey, informativeArguments, buttonKeys, {}});
}

void LoginWindow::pageClosedItself()
{
    if (m_closing)
        return;
    m_closing = true;
    m_document->loadAgentConfiguration();
    QTimer::singleShot(100, this, &QWidget::close);
}

void LoginWindow::closeEvent(QCloseEvent* event)
{
    m_closing = true;
    event->accept();
    emit closed();
}

#include "LoginDocumentController.moc"
