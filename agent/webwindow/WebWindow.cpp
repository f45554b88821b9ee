#include "webwindow/WebWindow.h"

#include "desktop/WebWindowChannel.h"
#include "desktop/WindowCloseKeys.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIcon>
#include <QJsonValue>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace WebWindowChannel;

namespace {

// How long a navigation waits for the agent's answer before it is refused.
constexpr int navigationAnswerTimeoutMs = 10000;

// What the page's window.close() reports: the web engine lets a script close
// only a window a script opened, or one that has not navigated since it was
// opened, and the login page closes itself after its form was sent.
const QString closeMarker = QStringLiteral("tarn-agent:login-page-closed");

QString field(const QJsonObject& message, const char* name)
{
    return message.value(QLatin1String(name)).toString();
}

// The page: its navigations, new windows and close requests go to the agent.
class ChannelPage : public QWebEnginePage {
public:
    ChannelPage(AgentChannel& channel, QWebEngineProfile* profile, bool reportClose, bool askNavigation,
                QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_channel(channel)
        , m_reportClose(reportClose)
        , m_askNavigation(askNavigation)
    {
        if (m_reportClose) {
            QWebEngineScript closeReport;
            closeReport.setName(QStringLiteral("closeReport"));
            // In place before the page's own scripts run, so none of them can call the built-in
            // close() first.
            closeReport.setInjectionPoint(QWebEngineScript::DocumentCreation);
            // Other worlds have JavaScript globals of their own; a replacement made there would
            // not be seen by the page's scripts.
            closeReport.setWorldId(QWebEngineScript::MainWorld);
            closeReport.setRunsOnSubFrames(false);
            closeReport.setSourceCode(
                QStringLiteral("window.close = function() { console.info('%1'); };").arg(closeMarker));
            scripts().insert(closeReport);
        }
        // A close request from the engine itself has no script to name, so its source is empty;
        // the console path below passes the source it was given.
        connect(this, &QWebEnginePage::windowCloseRequested, this, [this] {
            if (m_reportClose)
                sendCloseRequest(QString());
        });
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString& sourceId) override
    {
        if (m_reportClose && message == closeMarker)
            sendCloseRequest(sourceId);
    }

    // Blocks the caller until the agent has answered or the wait has failed. The event loop does
    // not run meanwhile, so other messages stay queued.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        // Taken and cleared before the early return, so that the mark of one new window request
        // cannot stick to a later navigation.
        const bool newWindow = m_newWindowRequested;
        m_newWindowRequested = false;
        if (!m_askNavigation)
            return true;
        // Ids start at 1. A message without an "id" reads as 0 in waitFor(), so it does not pass
        // for the first answer.
        const int id = ++m_lastNavigationId;
        m_channel.send(message(QLatin1String("navigation"),
                               {{QStringLiteral("id"), id},
                                {QStringLiteral("url"), url.toString()},
                                {QStringLiteral("mainFrame"), isMainFrame},
                                {QStringLiteral("newWindow"), newWindow}}));
        const QJsonObject answer = m_channel.waitFor(QStringLiteral("navigationAnswer"), id, navigationAnswerTimeoutMs);
        if (answer.isEmpty()) {
            std::fprintf(stderr, "tarn-web-window: the agent did not answer a navigation; it is refused\n");
            return false;
        }
        // A missing "accept", or one that is not a boolean, reads as false and refuses the
        // navigation.
        return answer.value(QLatin1String("accept")).toBool();
    }

    // A request for a new window is loaded in this one.
    QWebEnginePage* createWindow(WebWindowType) override
    {
        // Remembered for the next acceptNavigationRequest(), which reports it to the agent as
        // "newWindow".
        m_newWindowRequested = true;
        return this;
    }

private:
    void sendCloseRequest(const QString& source)
    {
        m_channel.send(message(QLatin1String("closeRequested"),
                               {{QStringLiteral("url"), url().toString()}, {QStringLiteral("source"), source}}));
    }

    AgentChannel& m_channel;
    const bool m_reportClose;
    const bool m_askNavigation;
    bool m_newWindowRequested = false;
    int m_lastNavigationId = 0;
};

} // namespace

// The input is made non-blocking because readAvailable() reads until nothing is left; a blocking
// descriptor would hang the event loop on its last read.
AgentChannel::AgentChannel(int input, int output, QObject* parent)
    : QObject(parent)
    , m_input(input)
    , m_output(output)
{
    ::fcntl(m_input, F_SETFL, ::fcntl(m_input, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_input, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        readAvailable();
        deliverPending();
    });
}

// Blocks until the whole line is written. A write may take only a part, so the loop goes on from
// `written`; stopping after a partial write would run this line into the next message.
void AgentChannel::send(const QJsonObject& message)
{
    const QByteArray line = encode(message);
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_output, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // The agent has gone; its end of the input tells the rest.
        written += n;
    }
}

// Drains the descriptor into m_buffer, then moves each complete line to m_pending. It emits
// nothing, so waitFor() can call it without setting off handlers.
bool AgentChannel::readAvailable()
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(m_input, chunk, sizeof chunk);
        if (n > 0) {
            m_buffer.append(chunk, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            m_ended = true;
            // A descriptor at its end stays readable and would wake the loop without pause. The
            // disabled notifier is also the lasting sign of the end for waitFor(), since
            // deliverPending() resets m_ended.
            m_notifier->setEnabled(false);
        }
        break;
    }
    qsizetype end;
    // An unfinished line stays for the next read: from {"type":"raise"}, a newline and {"ty, one
    // message is queued and {"ty is kept.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QJsonObject message = decode(m_buffer.left(end));
        m_buffer.remove(0, end + 1);
        // Lines that are not JSON objects are dropped here, and so are empty objects, which
        // waitFor() uses to say that nothing was found.
        if (!message.isEmpty())
            m_pending.append(message);
    }
    return !m_ended;
}

void AgentChannel::deliverPending()
{
    // Each message leaves the queue before its handlers run, because a handler may start a
    // navigation and enter waitFor(), which changes the same list. The end is announced after the
    // queue is empty, so messages sent before it are still handled.
    while (!m_pending.isEmpty())
        emit received(m_pending.takeFirst());
    if (m_ended) {
        m_ended = false; // said once
        emit agentGone();
    }
}

QJsonObject AgentChannel::waitFor(const QString& type, int id, int timeoutMs)
{
    // One deadline covers the whole wait: if an unrelated message arrives after 4 of 10 seconds,
    // the next poll has 6 left.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The queue is searched before any polling, as the answer may have been read together with
        // earlier messages.
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            const QJsonObject& candidate = m_pending.at(i);
            if (typeOf(candidate) == type && candidate.value(QLatin1String("id")).toInt() == id) {
                const QJsonObject found = m_pending.takeAt(i);
                // The notifier fires for new bytes only. Messages already moved to the queue need
                // this call, or they would sit there until the agent sent something more.
                if (!m_pending.isEmpty())
                    QTimer::singleShot(0, this, &AgentChannel::deliverPending);
                return found;
            }
        }
        if (!m_notifier->isEnabled() || deadline.hasExpired())
            break;
        pollfd ready{m_input, POLLIN, 0};
        // A negative timeout would make poll() wait without limit, hence the floor of 0. After a
        // timeout or an interruption the read below simply finds nothing, and the loop checks the
        // queue and the deadline again.
        if (::poll(&ready, 1, int(qMax<qint64>(deadline.remainingTime(), 0))) < 0 && errno != EINTR)
            break;
        readAvailable();
    }
    // What came meanwhile, and the end of the input, still reach the loop.
    QTimer::singleShot(0, this, &AgentChannel::deliverPending);
    return {};
}

WebWindow::WebWindow(AgentChannel& channel)
    : m_channel(channel)
{
    // As the close box does: the agent hears of it as of any close.
    closeOnEscapeAndControlW(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Left to QWidget, the child view would be deleted after the members, and so after m_profile,
// which its page still uses.
WebWindow::~WebWindow()
{
    // The view and its page before the profile.
    delete m_view;
}

void WebWindow::open(const QJsonObject& options)
{
    if (m_view)
        return;
    setObjectName(field(options, "objectName"));
    setWindowTitle(field(options, "title"));
    const QString icon = field(options, "iconPath");
    if (!icon.isEmpty())
        setWindowIcon(QIcon(icon));
    // An off-the-record profile: nothing of the pages (cookies, cache, a
    // form) outlives the window.
    m_profile = std::make_unique<QWebEngineProfile>();
    m_view = new QWebEngineView(this);
    auto* page = new ChannelPage(m_channel, m_profile.get(), options.value(QLatin1String("reportClose")).toBool(),
                                 options.value(QLatin1String("askNavigation")).toBool(), m_view);
    m_view->setPage(page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        m_channel.send(message(QLatin1String("urlChanged"), {{QStringLiteral("url"), url.toString()}}));
    });
    // The HTTP status of the page, which the finished load does not tell.
    // The engine says it just after the load has finished, so the report
    // waits for the next turn of the loop.
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            m_httpStatus = 0;
        else if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
            m_httpStatus = info.errorCode();
    });
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        QTimer::singleShot(0, this, [this, ok] {
            m_channel.send(message(
                QLatin1String("loadFinished"),
                {{QStringLiteral("ok"), ok && m_httpStatus < 400}, {QStringLiteral("httpStatus"), m_httpStatus}}));
        });
        if (!isVisible())
            bringToFront();
    });
    layout()->addWidget(m_view);
    resize(qMax(200, options.value(QLatin1String("width")).toInt()),
           qMax(150, options.value(QLatin1String("height")).toInt()));
    if (!options.value(QLatin1String("showWhenLoaded")).toBool())
        bringToFront();
}

void WebWindow::bringToFront()
{
    show();
    raise();
    activateWindow();
}

void WebWindow::handle(const QJsonObject& message)
{
    const QString type = typeOf(message);
    if (type == QLatin1String("open")) {
        open(message);
        return;
    }
    if (type == QLatin1String("close")) {
        // Set before close(), because closeEvent() runs inside that call and would otherwise
        // report "closed" as if the person had done it.
        m_closedByAgent = true;
        close();
        // A window never shown gets no close event.
        QCoreApplication::quit();
        return;
    }
    if (!m_view) {
        std::fprintf(stderr, "tarn-web-window: \"%s\" before the window was opened\n", qUtf8Printable(type));
        return;
    }
    if (type == QLatin1String("load")) {
        m_view->load(QUrl(field(message, "url")));
    } else if (type == QLatin1String("setHtml")) {
        m_view->setHtml(field(message, "html"), QUrl(field(message, "baseUrl")));
    } else if (type == QLatin1String("raise")) {
        bringToFront();
    } else if (type == QLatin1String("runJavaScript")) {
        const int id = message.value(QLatin1String("id")).toInt();
        // The result comes later, through the callback, so the id is copied into it for the agent
        // to match the answer with its request.
        m_view->page()->runJavaScript(field(message, "script"), [this, id](const QVariant& value) {
            // Qualified because the parameter `message` hides the function of that name.
            m_channel.send(WebWindowChannel::message(
                QLatin1String("javaScriptResult"),
                {{QStringLiteral("id"), id}, {QStringLiteral("value"), QJsonValue::fromVariant(value)}}));
        });
    } else if (type != QLatin1String("navigationAnswer")) {
        // A late answer is dropped; anything else is a mistake of the agent's.
        std::fprintf(stderr, "tarn-web-window: unknown message \"%s\"\n", qUtf8Printable(type));
    }
}

void WebWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event comes again whenever a hidden window is shown; the agent is told once.
    if (m_shownReported)
        return;
    m_shownReported = true;
    // Once the window system has placed the window.
    QTimer::singleShot(0, this, [this] {
        const QRect frame = frameGeometry();
        m_channel.send(message(QLatin1String("shown"),
                               {{QStringLiteral("x"), frame.x()},
                                {QStringLiteral("y"), frame.y()},
                                {QStringLiteral("width"), frame.width()},
                                {QStringLiteral("height"), frame.height()}}));
    });
}

void WebWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (!m_closedByAgent)
        m_channel.send(message(QLatin1String("closed")));
    // main() turns off quitting with the last window, so the program has to be ended here.
    QCoreApplication::quit();
}
