#include "transfer/UploadCancelCommand.h"

#include "app/UploadEnvironment.h"
#include "core/FileUtilities.h"
#include "core/Logging.h"
#include "core/ServiceSettings.h"
#include "transfer/AsyncSocket.h"
#include "transfer/TARNSocketUploadController2.h"

#include <pugixml.hpp>

namespace {

constexpr long commandTag = 13;
constexpr long replyTag = 14;
constexpr int timeoutMilliseconds = 60 * 1000;

void addText(pugi::xml_node parent, const char* name, const QString& value)
{
    parent.append_child(name).text().set(value.toUtf8().constData());
}

} // namespace

UploadCancelCommand::UploadCancelCommand(const UploadEnvironment& environment, const QString& uploadGUID,
                                         const QString& assetGUID, const QString& fileName, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
    , m_uploadGUID(uploadGUID)
    , m_assetGUID(assetGUID)
    , m_fileName(fileName)
    , m_socket(new AsyncSocket(this))
{
    const QVariantMap credentials = environment.loginCredentials();
    m_host = credentials.value(QStringLiteral("uploadSocketHost2")).toString();
    bool ok = false;
    const uint port = credentials.value(QStringLiteral("uploadSocketPort2")).toString().toUInt(&ok);
    m_port = ok && port <= 65535 ? quint16(port) : 0;

    connect(m_socket, &AsyncSocket::connected, this, [this] {
        pugi::xml_document document;
        pugi::xml_node command = document.append_child("cancelUpload");
        addText(command, "agentToken", m_environment.sessionId());
        addText(command, "managerVersion", m_environment.versionString());
        addText(command, "managerType", QStringLiteral("1"));
        addText(command, "uploadGUID", m_uploadGUID);
        addText(command, "assetGUID", m_assetGUID);
        addText(command, "extension", QLatin1Char('.') + FileUtilities::pathExtension(m_fileName));
        m_socket->writeData(TARNSocketUploadController2::frameCommand(ServiceSettings::scheme(m_environment.defaults()),
                                                                      m_host, m_port, command),
                            timeoutMilliseconds, commandTag);
    });
    connect(m_socket, &AsyncSocket::didWriteData, this, [this](long tag) {
        if (tag == commandTag)
            m_socket->readData(timeoutMilliseconds, replyTag);
    });
    connect(m_socket, &AsyncSocket::didReadData, this, [this](const QByteArray& data, long) {
        m_reply += data;
        if (!m_reply.contains("ENDMSG") && m_reply.size() < 64 * 1024) {
            m_socket->readData(timeoutMilliseconds, replyTag);
            return;
        }
        const QString reply = QString::fromUtf8(m_reply);
        if (reply.contains(QLatin1String("ACK: Success"))) {
            end(true, QString());
        } else {
            const QString code = TARNSocketUploadController2::parseErrorResponse(reply);
            const QString text = TARNSocketUploadController2::mapErrorCode(code);
            end(false,
                QStringLiteral("the upload server refused to cancel (%1code %2)")
                    .arg(text.isEmpty() ? QString() : text + QStringLiteral(", "), code));
        }
        m_socket->disconnect();
    });
    connect(m_socket, &AsyncSocket::willDisconnectWithError, this, [this](const QString& error) {
        if (!error.isEmpty())
            m_error = error;
    });
    connect(m_socket, &AsyncSocket::disconnected, this, [this] {
        end(false,
            QStringLiteral("the upload server %1:%2 cannot be reached: %3")
                .arg(m_host)
                .arg(m_port)
                .arg(m_error.isEmpty() ? QStringLiteral("the connection closed") : m_error));
    });
}

UploadCancelCommand::~UploadCancelCommand()
{
    m_socket->QObject::disconnect(this);
}

void UploadCancelCommand::start()
{
    tarnLog("Telling the upload server to cancel %s (asset %s)", qUtf8Printable(m_fileName),
            qUtf8Printable(m_assetGUID));
    if (!m_socket->connectToHost(m_host, m_port))
        QTimer::singleShot(0, this, [this] { end(false, QStringLiteral("no upload server in the credentials")); });
}

void UploadCancelCommand::end(bool acknowledged, const QString& message)
{
    if (m_ended)
        return;
    m_ended = true;
    emit finished(acknowledged, message);
}
