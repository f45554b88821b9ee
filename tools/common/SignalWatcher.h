#pragma once

#include <QObject>

class QSocketNotifier;

// SIGINT and SIGTERM as a signal on the main thread's event loop: the
// handler only writes a byte to a pipe, which a socket notifier reads. After
// the first one both signals get their default action back, so that a
// second Ctrl-C ends a run whose winding down hangs. One per process.
class SignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // False when the pipe or the handlers could not be set up.
    bool isWatching() const { return m_notifier != nullptr; }
    bool wasInterrupted() const { return m_signal != 0; }
    // The signal's name ("SIGINT", "SIGTERM"), empty before one came.
    QString signalName() const;

signals:
    void interrupted();

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
    int m_signal = 0;
};
