#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class AsyncSocket;
class UploadEnvironment;

// Tells the upload server that one asset's upload is given up: the
// "cancelUpload" command on a control connection of its own, so that the
// server drops what it holds of the asset. Used for an interrupted upload
// the user discards, outside any session. Lives on the main thread.
class UploadCancelCommand : public QObject {
    Q_OBJECT

public:
    UploadCancelCommand(const UploadEnvironment& environment, const QString& uploadGUID, const QString& assetGUID,
                        const QString& fileName, QObject* parent = nullptr);
    ~UploadCancelCommand() override;

    // Connects and sends; finished() follows.
    void start();

signals:
    // `message` says why the server was not told, or what it answered.
    void finished(bool acknowledged, const QString& message);

private:
    void end(bool acknowledged, const QString& message);

    const UploadEnvironment& m_environment;
    QString m_uploadGUID;
    QString m_assetGUID;
    QString m_fileName;
    QString m_host;
    quint16 m_port = 0;
    AsyncSocket* m_socket = nullptr;
    QByteArray m_reply;
    QString m_error;
    bool m_ended = false;
};
