#pragma once

#include "devserver/DescriptorServer.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <pugixml.hpp>

#include <functional>
#include <vector>

class DevServerState;
class FaultSwitches;
class QTcpSocket;
class RawConnection;
class UploadDataPort;

// The socket upload server: a control port on which clients send commands in
// frames of 2048 bytes (the command text, zero bytes after it) and read the
// "ACK: ..." answers ending in "ENDMSG", and a data port opened for each
// asset, on which the file's bytes arrive from the offset announced, followed
// by "ENDMSG". What arrived is kept per asset across connections, so an upload
// resumes where the server's copy ends. Lives on the main thread.
class UploadSocketServer : public QObject {
    Q_OBJECT

public:
    // The protocol's error codes.
    enum ErrorCode {
        NoPermission = 10,
        InvalidToken = 20,
        UnknownError = 50,
        UnknownCommand = 51,
        ClientConnectionError = 52,
        NoDataPortAvailable = 53,
        DataPortNotAssigned = 54,
        MissingUploadGuid = 100,
        MissingAssetGuid = 101,
        MissingFileExtension = 102,
        CannotMoveAsset = 130,
    };

    UploadSocketServer(DevServerState& state, FaultSwitches& faults, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return m_server.serverPort(); }

    // The answer to one complete command text (without its zero padding);
    // `answer` receives it now or, for a verification, once the file is
    // hashed.
    void handleCommand(const QByteArray& text, std::function<void(const QByteArray&)> answer);

private:
    struct Upload {
        QString uploadGuid;
        QString extension;
        qint64 fileSize = -1;
        QPointer<UploadDataPort> dataPort;
        // The control connection that asked for the data port.
        QPointer<QTcpSocket> control;
    };

    void accept();
    QString partialPath(const QString& assetGuid, const QString& extension) const;
    QByteArray uploadAsset(const pugi::xml_node& command, const QString& assetGuid, const QString& extension);
    QByteArray commitAsset(const pugi::xml_node& command, const QString& assetGuid, const QString& extension);

    DevServerState& m_state;
    FaultSwitches& m_faults;
    QTcpServer m_server;
    QHostAddress m_address;
    QHash<QString, Upload> m_uploads; // by asset
    // The control connection whose command is being handled.
    QPointer<QTcpSocket> m_commandSocket;
};

// One data port: listens for a single connection and writes what it brings
// to the asset's partial file. Deletes itself when done or after a minute
// without a client.
class UploadDataPort : public QObject {
    Q_OBJECT

public:
    // `dropAfter` (when not negative): reset the connection after that many
    // bytes, as a broken network would.
    UploadDataPort(const QString& partialPath, qint64 offset, qint64 fileSize, qint64 dropAfter,
                   QObject* parent = nullptr);
    ~UploadDataPort() override;

    bool listen(const QHostAddress& address, QString* error);
    quint16 port() const { return m_server.serverPort(); }

signals:
    // The file arrived whole and "ENDMSG" after it (`complete`), or the
    // connection ended without it; `received` counts this connection's bytes.
    void finished(bool complete, qint64 received);
    // The drop fault broke the connection: the link is gone, and the
    // session's control connection goes with it.
    void dropped();

private:
    void accept(int descriptor);
    void receive();

    void end(bool complete, bool abortively);
    void closePipe();

    DescriptorServer m_server;
    const QString m_partialPath;
    const qint64 m_offset;
    const qint64 m_fileSize;
    const qint64 m_dropAfter;
    QPointer<RawConnection> m_connection;
    int m_file = -1;
    qint64 m_received = 0; // bytes of this connection
    qint64 m_fileReceived = 0; // of them, the file's
    int m_pipe[2] = {-1, -1};
    qint64 m_pipeCapacity = 0;
    QByteArray m_trailer;
    bool m_acknowledged = false;
    bool m_ended = false;
    std::vector<char> m_buffer;
};
