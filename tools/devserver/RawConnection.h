#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

// An accepted TCP connection driven by the event loop without Qt's buffers:
// non-blocking, with notifiers for reading and writing, an idle time-out, and
// the two ways to end it (an orderly close, or a reset the peer sees as an
// error). Deletes itself once closed.
class RawConnection : public QObject {
    Q_OBJECT

public:
    RawConnection(int descriptor, int idleTimeoutMilliseconds, QObject* parent = nullptr);
    ~RawConnection() override;

    int descriptor() const { return m_descriptor; }
    void setReadEnabled(bool enabled);
    void setWriteEnabled(bool enabled);
    // Restarts the idle time-out; call on every byte moved.
    void touch();

    // Ends the connection: in order, after what is still queued has gone,
    // or abortively, with a reset, so that the peer sees a broken connection.
    void close(bool abortively);

signals:
    void readable();
    void writable();

private:
    int m_descriptor;
    std::unique_ptr<QSocketNotifier> m_reader;
    std::unique_ptr<QSocketNotifier> m_writer;
    QTimer m_idle;
};
