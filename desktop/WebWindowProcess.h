#pragma once

#include <QHash>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QProcess;

// A web page in a window of the tarn-web-window helper, driven from here.
// The web engine runs in the helper only, so that it leaves memory when the
// window closes, and the agent in the tray stays small. The helper ends with
// its window, whoever closes it, and with this object.
class WebWindowProcess : public QObject {
    Q_OBJECT

public:
    // Whether the page may follow a navigation to `url`; `newWindow` when the
    // page asked for a new window, which this one loads instead.
    using NavigationFilter = std::function<bool(const QUrl& url, bool mainFrame, bool newWindow)>;

    struct Options {
        QString objectName;
        QString title;
        QSize size;
        QString iconPath;
        // The page's own window.close() is reported (closeRequested) and
        // leaves the closing to this side.
        bool reportClose = false;
        // The window shows once a page has loaded instead of at once.
        bool showWhenLoaded = false;
        // Asked for every navigation of the page when set; the page waits
        // for the answer.
        NavigationFilter navigationFilter;
    };

    explicit WebWindowProcess(const QString& program, QObject* parent = nullptr);
    ~WebWindowProcess() override;

    // Starts the helper and opens its window. False, with the reason in the
    // log, when the helper cannot be started; failedToStart() and closed()
    // follow then too.
    bool open(const Options& options);

    void load(const QUrl& url);
    void setHtml(const QString& html, const QUrl& baseUrl);
    void raise();
    // Closes the window; closed() follows once it has gone.
    void close();
    // Runs `script` in the page; `done` gets its value.
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> done = {});

    // The page's address as the helper last reported it.
    QUrl url() const { return m_url; }
    // The window is on screen: shown and not closed.
    bool isVisible() const { return m_visible; }
    // The window's frame on screen, once shown.
    QRect frameGeometry() const { return m_frame; }
    // The helper's program, as given.
    const QString& program() const { return m_program; }

signals:
    void shown();
    // `ok` is false when the page could not be loaded or its server answered
    // with an HTTP error (`httpStatus`, 0 when none was seen).
    void loadFinished(bool ok, int httpStatus);
    // The page called window.close(): `pageUrl` is the page, `source` the
    // script that asked (empty when the engine did not say).
    void closeRequested(const QUrl& pageUrl, const QString& source);
    // The helper could not be started, or ended before its window was shown
    // without being asked to: `reason` is the system's error, else the last
    // line the helper wrote to its standard error, else how it ended. Comes
    // once, on a later turn of the event loop than open(), just before
    // closed().
    void failedToStart(const QString& reason);
    // The window has gone: closed by the person, by close(), or the helper
    // ended. Emitted once.
    void closed();

private:
    void send(const QJsonObject& message);
    void readMessages();
    void handle(const QJsonObject& message);
    void markClosed();
    void readErrors();
    void failStart(const QString& reason);

    const QString m_program;
    QProcess* m_process;
    NavigationFilter m_navigationFilter;
    QHash<int, std::function<void(const QVariant&)>> m_scriptCallbacks;
    int m_lastScriptId = 0;
    QUrl m_url;
    QRect m_frame;
    bool m_visible = false;
    bool m_closed = false;
    bool m_everShown = false;
    bool m_closeAsked = false;
    // What the helper wrote to its standard error: the line not yet ended,
    // and the last non-empty one.
    QByteArray m_errorLine;
    QString m_lastErrorLine;
};
