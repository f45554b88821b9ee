#pragma once

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

// A running tarn-devserver of the test's own: its state folder and its
// configuration folder (where the delivery key lives) in a temporary folder,
// its ports read from what it prints. Stopped when destroyed.
class DevServerProcess {
public:
    // `configJson`, when given, becomes its configuration file.
    explicit DevServerProcess(const QStringList& arguments = {}, const QByteArray& configJson = QByteArray())
    {
        QDir().mkpath(configHome());
        QStringList all{QStringLiteral("--state"), statePath()};
        if (!configJson.isEmpty()) {
            QFile config(m_folder.filePath(QStringLiteral("devserver.json")));
            if (config.open(QIODevice::WriteOnly))
                config.write(configJson);
            all << QStringLiteral("--config") << config.fileName();
        }
        m_process.setProcessEnvironment(environment());
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(TARN_DEVSERVER_PATH), all + arguments);
        while (m_process.waitForReadyRead(10000) || m_process.canReadLine()) {
            bool ready = false;
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                const qsizetype equals = line.indexOf(QLatin1Char('='));
                m_values.insert(line.left(equals), line.mid(equals + 1));
                ready = ready || line == QLatin1String("TARN_DEVSERVER_READY=1");
            }
            if (ready)
                break;
        }
    }

    ~DevServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    DevServerProcess(const DevServerProcess&) = delete;
    DevServerProcess& operator=(const DevServerProcess&) = delete;

    bool isReady() const { return m_values.value(QStringLiteral("TARN_DEVSERVER_READY")) == QLatin1String("1"); }
    QString value(const QString& name) const { return m_values.value(name); }
    QString host() const { return value(QStringLiteral("TARN_DEVSERVER_HOST")); }
    quint16 httpPort() const { return quint16(value(QStringLiteral("TARN_DEVSERVER_HTTP_PORT")).toUInt()); }
    quint16 uploadPort() const { return quint16(value(QStringLiteral("TARN_DEVSERVER_UPLOAD_PORT")).toUInt()); }
    quint16 downloadPort() const { return quint16(value(QStringLiteral("TARN_DEVSERVER_DOWNLOAD_PORT")).toUInt()); }
    // What the clients' "tarnHost" setting names.
    QString authority() const { return host() + QLatin1Char(':') + QString::number(httpPort()); }
    QString baseUrl() const { return value(QStringLiteral("TARN_DEVSERVER_URL")); }

    QString statePath(const QString& name = QString()) const
    {
        return m_folder.filePath(name.isEmpty() ? QStringLiteral("state") : QStringLiteral("state/") + name);
    }
    // The XDG configuration folder the server (and a decrypt tool run by the
    // test) uses.
    QString configHome() const { return m_folder.filePath(QStringLiteral("config")); }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        environment.insert(QStringLiteral("HOME"), m_folder.filePath(QStringLiteral("home")));
        return environment;
    }

    // Puts a delivery in the outbox, with its sidecar when one is given.
    void addDelivery(const QString& name, const QByteArray& content, const QByteArray& sidecar = QByteArray()) const
    {
        writeFile(statePath(QStringLiteral("outbox/") + name), content);
        if (!sidecar.isEmpty())
            writeFile(statePath(QStringLiteral("outbox/") + name + QStringLiteral(".download.xml")), sidecar);
    }

    struct Answer {
        int status = 0;
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };

    // A request to the server's web side; `body` null for a GET.
    Answer request(const QString& pathAndQuery, const QByteArray& body = QByteArray()) const
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(baseUrl() + pathAndQuery));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply* reply = body.isNull() ? manager.get(request) : manager.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                      reply->error()};
        delete reply;
        return answer;
    }

    // Signs `user` in through the login page's form; answers the agent token
    // it tied to the user, or nothing when the page refused.
    QString signIn(const QString& user = QStringLiteral("sample"), const QString& password = QStringLiteral("sample"))
    {
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("u"), token);
        form.addQueryItem(QStringLiteral("username"), user);
        form.addQueryItem(QStringLiteral("password"), password);
        const Answer answer = request(QStringLiteral("/TARN.WebApp.Public/Manager/Login/AgentLogin.aspx"),
                                      form.query(QUrl::FullyEncoded).toUtf8());
        return answer.body.contains("window.close()") ? token : QString();
    }

    // Switches faults on ("name=value&name=value"); false when refused.
    bool setFaults(const QByteArray& form) const
    {
        return request(QStringLiteral("/devserver/faults"), form).status == 200;
    }

    QJsonArray journal(const QString& name) const
    {
        return QJsonDocument::fromJson(request(QStringLiteral("/devserver/") + name).body).array();
    }

    // Stops it as an interrupt would; answers its exit status, or -1 when it
    // did not end by itself.
    int stop()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QByteArray standardError() { return m_process.readAllStandardError(); }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(content);
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QHash<QString, QString> m_values;
};
