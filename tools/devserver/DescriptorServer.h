#pragma once

#include <QTcpServer>

#include <functional>

// A listening socket that hands each accepted connection over as a plain
// descriptor. The bulk transfers move their bytes with read, write and
// sendfile on it directly: Qt's socket buffers would copy every byte once
// more, and the stand-in must never be what limits a transfer benchmark.
class DescriptorServer : public QTcpServer {
public:
    using Handler = std::function<void(int descriptor)>;

    explicit DescriptorServer(Handler handler, QObject* parent = nullptr)
        : QTcpServer(parent)
        , m_handler(std::move(handler))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_handler(int(descriptor)); }

private:
    Handler m_handler;
};
