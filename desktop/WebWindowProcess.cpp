#include "desktop/WebWindowProcess.h"

#include "core/Localization.h"
#include "core/Logging.h"
#include "desktop/WebWindowChannel.h"

#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <cstdio>

using namespace WebWindowChannel;

namespace {

// How long a helper that was told to go may take before it is killed.
constexpr int helperEndTimeoutMs = 5000;

} // namespace

WebWindowProcess::WebWindowProcess(const QString& program, QObject* parent)
    : QObject(parent)
    , m_program(program)
    , m_process(new QProcess(this))
{
    // The helper's own messages (and the web engine's) go on to the agent's
    // log; the last line is kept to say why a helper ended at once.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &WebWindowProcess::readMessages);
    connect(m_process, &QProcess::readyReadStandardError, this, &WebWindowProcess::readErrors);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            tarnLog("The web window program %s cannot be started: %s", qUtf8Printable(m_program),
                    qUtf8Printable(m_process->errorString()));
            // Not from within open(): its caller is not done with the window.
            const QString reason = m_process->errorString();
            QMetaObject::invokeMethod(
                this, [this, reason] { failStart(reason); }, Qt::QueuedConnection);
        }
    });
    connect(m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        readMessages();
        readErrors();
        if (!m_errorLine.trimmed().isEmpty())
            m_lastErrorLine = QString::fromLocal8Bit(m_errorLine.trimmed());
        const QString ending = status == QProcess::NormalExit
            ? filledFormat(tarnLocalizedString(QStringLiteral("WebWindowEndedWithStatus")), {QString::number(exitCode)})
            : tarnLocalizedString(QStringLiteral("WebWindowEndedBySignal"));
        if (!m_closed && (status != QProcess::NormalExit || exitCode != 0))
            tarnLog("The web window ended unexpectedly (%s %d)",
                    status == QProcess::NormalExit ? "exit status" : "signal", exitCode);
        if (!m_closed && !m_everShown && !m_closeAsked) {
            failStart(m_lastErrorLine.isEmpty() ? ending : m_lastErrorLine);
            return;
        }
        markClosed();
    });
}

WebWindowProcess::~WebWindowProcess()
{
    if (m_process->state() == QProcess::NotRunning)
        return;
    // The helper ends by itself once its input has ended; it is left to do
    // so without holding up the agent, and killed if it does not.
    QProcess* process = m_process;
    process->disconnect(this);
    process->setParent(nullptr);
    process->closeWriteChannel();
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QTimer::singleShot(helperEndTimeoutMs, process, &QProcess::kill);
}

bool WebWindowProcess::open(const Options& options)
{
    m_navigationFilter = options.navigationFilter;
    m_process->start(m_program, {});
    // Failing, errorOccurred logs why and closed() follows.
    if (!m_process->waitForStarted(10000))
        return false;
    send(message(QLatin1String("open"),
                 {{QStringLiteral("objectName"), options.objectName},
                  {QStringLiteral("title"), options.title},
                  {QStringLiteral("width"), options.size.width()},
                  {QStringLiteral("height"), options.size.height()},
                  {QStringLiteral("iconPath"), options.iconPath},
                  {QStringLiteral("reportClose"), options.reportClose},
                  {QStringLiteral("askNavigation"), bool(options.navigationFilter)},
                  {QStringLiteral("showWhenLoaded"), options.showWhenLoaded}}));
    return true;
}

void WebWindowProcess::load(const QUrl& url)
{
    // The address may carry a stored sign-in: it travels only over the pipe.
    send(message(QLatin1String("load"), {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}}));
}

void WebWindowProcess::setHtml(const QString& html, const QUrl& baseUrl)
{
    send(message(QLatin1String("setHtml"),
                 {{QStringLiteral("html"), html}, {QStringLiteral("baseUrl"), baseUrl.toString(QUrl::FullyEncoded)}}));
}

void WebWindowProcess::raise()
{
    send(message(QLatin1String("raise")));
}

void WebWindowProcess::close()
{
    if (m_closed)
        return;
    m_closeAsked = true;
    send(message(QLatin1String("close")));
    m_visible = false;
}

void WebWindowProcess::runJavaScript(const QString& script, std::function<void(const QVariant&)> done)
{
    const int id = ++m_lastScriptId;
    if (done)
        m_scriptCallbacks.insert(id, std::move(done));
    send(message(QLatin1String("runJavaScript"), {{QStringLiteral("id"), id}, {QStringLiteral("script"), script}}));
}

void WebWindowProcess::send(const QJsonObject& message)
{
    if (m_process->state() != QProcess::NotRunning)
        m_process->write(encode(message));
}

void WebWindowProcess::readMessages()
{
    while (m_process->canReadLine()) {
        const QJsonObject message = decode(m_process->readLine());
        if (!message.isEmpty())
            handle(message);
    }
}

void WebWindowProcess::handle(const QJsonObject& message)
{
    const QString type = typeOf(message);
    if (type == QLatin1String("navigation")) {
        const int id = message.value(QLatin1String("id")).toInt();
        const QUrl url(message.value(QLatin1String("url")).toString());
        const bool accept = !m_navigationFilter
            || m_navigationFilter(url, message.value(QLatin1String("mainFrame")).toBool(),
                                  message.value(QLatin1String("newWindow")).toBool());
        send(WebWindowChannel::message(QLatin1String("navigationAnswer"),
                                       {{QStringLiteral("id"), id}, {QStringLiteral("accept"), accept}}));
    } else if (type == QLatin1String("urlChanged")) {
        m_url = QUrl(message.value(QLatin1String("url")).toString());
    } else if (type == QLatin1String("loadFinished")) {
        emit loadFinished(message.value(QLatin1String("ok")).toBool(),
                          message.value(QLatin1String("httpStatus")).toInt());
    } else if (type == QLatin1String("shown")) {
        m_frame = QRect(message.value(QLatin1String("x")).toInt(), message.value(QLatin1String("y")).toInt(),
                        message.value(QLatin1String("width")).toInt(), message.value(QLatin1String("height")).toInt());
        if (!m_closed) {
            m_everShown = true;
            m_visible = true;
            emit shown();
        }
    } else if (type == QLatin1String("closeRequested")) {
        emit closeRequested(QUrl(message.value(QLatin1String("url")).toString()),
                            message.value(QLatin1String("source")).toString());
    } else if (type == QLatin1String("javaScriptResult")) {
        const auto done = m_scriptCallbacks.take(message.value(QLatin1String("id")).toInt());
        if (done)
            done(message.value(QLatin1String("value")).toVariant());
    } else if (type == QLatin1String("closed")) {
        markClosed();
    }
}

void WebWindowProcess::markClosed()
{
    if (m_closed)
        return;
    m_closed = true;
    m_visible = false;
    emit closed();
}

void WebWindowProcess::readErrors()
{
    const QByteArray data = m_process->readAllStandardError();
    if (data.isEmpty())
        return;
    std::fwrite(data.constData(), 1, size_t(data.size()), stderr);
    std::fflush(stderr);
    m_errorLine += data;
    qsizetype end;
    while ((end = m_errorLine.indexOf('\n')) >= 0) {
        const QByteArray line = m_errorLine.left(end).trimmed();
        if (!line.isEmpty())
            m_lastErrorLine = QString::fromLocal8Bit(line);
        m_errorLine.remove(0, end + 1);
    }
}

void WebWindowProcess::failStart(const QString& reason)
{
    if (m_closed)
        return;
    emit failedToStart(reason);
    markClosed();
}
