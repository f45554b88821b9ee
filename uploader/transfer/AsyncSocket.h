#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <deque>

// A TCP client socket driven by the main thread's event loop, in the manner
// the upload protocol is written against: writes and reads are queued with a
// time-out and a numeric tag and report their completion with that tag, a
// read delivers whatever bytes are there, and the end of the connection comes
// in two steps, "will disconnect" (with the error, if any) and
// "disconnected".
//
// A connection the peer ends, and one that fails or times out, ends with an
// error; only one this side ends (disconnect, disconnectAfterWriting) ends
// without one. The upload server never hangs up first in an orderly session,
// so a hang-up from its side is a broken connection.
class AsyncSocket : public QObject {
    Q_OBJECT

public:
    explicit AsyncSocket(QObject* parent = nullptr);

    // Answers at once whether the attempt could start; the outcome comes as
    // connected() or as the two disconnect events.
    bool connectToHost(const QString& host, quint16 port);
    bool isConnected() const;

    void writeData(const QByteArray& data, int timeoutMilliseconds, long tag);
    void readData(int timeoutMilliseconds, long tag);
    // Forgets the reads still waiting for data.
    void cancelReads();

    // Ends the connection at once, dropping what is queued.
    void disconnect();
    // Ends it once every queued write has gone.
    void disconnectAfterWriting();

    // What the operating system holds for the peer still; for tests.
    qint64 bytesToWrite() const { return m_socket.bytesToWrite(); }

signals:
    void connected();
    void didWriteData(long tag);
    void didReadData(const QByteArray& data, long tag);
    // `error` is empty when this side ended the connection.
    void willDisconnectWithError(const QString& error);
    void disconnected();

private:
    struct PendingWrite {
        qint64 end; // in bytes written since the connection began
        int timeout;
        long tag;
    };
    struct PendingRead {
        int timeout;
        long tag;
    };

    void onBytesWritten(qint64 bytes);
    void deliverReads();
    void fail(const QString& error);
    void scheduleFinish();
    void finish();
    void restartWriteTimer();

    QTcpSocket m_socket;
    QTimer m_writeTimer;
    QTimer m_readTimer;
    std::deque<PendingWrite> m_writes;
    std::deque<PendingRead> m_reads;
    qint64 m_queued = 0;
    qint64 m_written = 0;
    bool m_endingLocally = false;
    bool m_disconnectAfterWriting = false;
    bool m_announced = false;
    bool m_wasConnected = false;
    bool m_finishScheduled = false;
    quint64 m_generation = 0;
    QString m_error;
};
