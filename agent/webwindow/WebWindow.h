#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QWidget>

#include <memory>

class QSocketNotifier;
class QWebEngineProfile;
class QWebEngineView;

// The helper's end of the channel: reads the agent's messages from one file
// descriptor, writes its own to another.
class AgentChannel : public QObject {
    Q_OBJECT

public:
    AgentChannel(int input, int output, QObject* parent = nullptr);

    void send(const QJsonObject& message);
    // Waits, for at most `timeoutMs`, for the message of `type` whose "id" is
    // `id`, keeping every other message that comes meanwhile for the event
    // loop. Answers an empty object on a timeout or when the agent has gone.
    QJsonObject waitFor(const QString& type, int id, int timeoutMs);

signals:
    void received(const QJsonObject& message);
    // The agent closed its end: it has quit or crashed.
    void agentGone();

private:
    // Reads what is there without blocking; false once the input has ended.
    bool readAvailable();
    void deliverPending();

    int m_input;
    int m_output;
    QSocketNotifier* m_notifier;
    QByteArray m_buffer;
    QList<QJsonObject> m_pending;
    bool m_ended = false;
};

// The window: one web view, driven by the agent's messages.
class WebWindow : public QWidget {
    Q_OBJECT

public:
    explicit WebWindow(AgentChannel& channel);
    ~WebWindow() override;

    void handle(const QJsonObject& message);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void open(const QJsonObject& options);
    void bringToFront();

    AgentChannel& m_channel;
    std::unique_ptr<QWebEngineProfile> m_profile;
    QWebEngineView* m_view = nullptr;
    bool m_closedByAgent = false;
    bool m_shownReported = false;
    // The status of the page's last answer, 0 until one came.
    int m_httpStatus = 0;
};
