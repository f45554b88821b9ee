#include "service/TARNAgentServiceClient.h"

#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "core/ServiceSettings.h"

#include "support/AgentServiceCalls.h"
#include "support/CannedHttpServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "core/StringAdditions.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

const QByteArray kInfoFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>CFBundleShortVersionString</key><string>2.4</string>
    <key>CFBundleVersion</key><string>311</string>
</dict>
</plist>
)";

const QString kDownloadServices = QStringLiteral("/TARN.WebApp.Public/Services/AgentDownloadServices.asmx");
const QString kAgentServices = QStringLiteral("/TARN.WebApp.Public/Services/AgentServices.asmx");

class TARNAgentServiceClientTest : public testing::Test {
protected:
    void SetUp() override
    {
        QFile info(QDir(folder.path()).filePath(QStringLiteral("Info.plist")));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write(kInfoFile);
    }

    void useServer(const CannedServer& server) { defaults.setString(QStringLiteral("tarnHost"), server.authority()); }

    TARNServiceReply send(TARNAgentOperation operation, const QHash<QString, QString>& values = {})
    {
        return sendAndWait(client, operation, values);
    }

    QString identityBlock(const QString& contactListId, const QString& locationId)
    {
        return QStringLiteral("<ContactSchema><SchemaVersion>1</SchemaVersion><AgentVersion>2.4.311.0</AgentVersion>"
                              "<AgentType>1</AgentType><AgentTokenID>%1</AgentTokenID>"
                              "<ContactListID>%2</ContactListID><LimelightLocationID>%3</LimelightLocationID>"
                              "</ContactSchema>")
            .arg(client.sessionId(), contactListId, locationId);
    }

    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.path()};
    TARNAgentServiceClient client{defaults, ApplicationBundle(folder.path())};
};

const QByteArray kRefusal = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><ErrorCode>INVALID_TOKEN</ErrorCode>"
                            "<Message>Your session is not valid.</Message></Error>";

} // namespace

TEST_F(TARNAgentServiceClientTest, WritesTheIdentityBlockInItsOrderWithTheSessionValues)
{
    // Before a login the session values are absent and their elements empty.
    EXPECT_EQ(client.contactInfoXML(), identityBlock(QString(), QString()));

    // A configuration without a location id leaves 0 in the session.
    client.setLoginInfo(
        {{QStringLiteral("contactListId"), QStringLiteral("CL-204")}, {QStringLiteral("limelightLocationID"), 0}});
    EXPECT_EQ(client.contactInfoXML(), identityBlock(QStringLiteral("CL-204"), QStringLiteral("0")));

    client.setLoginInfo({{QStringLiteral("contactListId"), QStringLiteral("CL-204")},
                         {QStringLiteral("limelightLocationID"), qint64(3000000001)}});
    EXPECT_EQ(client.contactInfoXML(), identityBlock(QStringLiteral("CL-204"), QStringLiteral("3000000001")));
}

TEST_F(TARNAgentServiceClientTest, MakesTheTokenOnFirstUseAndANewOneAfterLogoff)
{
    const QString token = client.sessionId();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(token)
                    .hasMatch())
        << qPrintable(token);
    EXPECT_EQ(client.sessionId(), token);
    EXPECT_TRUE(client.contactInfoXML().contains(QStringLiteral("<AgentTokenID>") + token + QStringLiteral("<")));

    client.clearSessionId();
    const QString next = client.sessionId();
    EXPECT_NE(next, token);
    EXPECT_TRUE(client.contactInfoXML().contains(next));
}

TEST_F(TARNAgentServiceClientTest, BuildsUrlsFromTheSchemeAndHostOfTheMomentWithAnyPort)
{
    defaults.setString(QStringLiteral("tarnHost"), QStringLiteral("tarn.example.net"));
    EXPECT_EQ(client.urlForPath(pathForOperation(TARNAgentOperation::GetAgentConfiguration, QStringLiteral("ab-12")))
                  .toString(),
              QStringLiteral("http://tarn.example.net/TARN.WebApp.Public/Services/AgentServices.asmx/"
                             "GetAgentConfiguration_Transitional?agentTokenID=ab-12"));

    defaults.setBool(QStringLiteral("useHttps"), true);
    defaults.setString(QStringLiteral("tarnHost"), QStringLiteral("127.0.0.1:8443"));
    const UrlRequest request = client.requestForOperation(TARNAgentOperation::DownloadAsset);
    EXPECT_EQ(request.request.url().toString(),
              QStringLiteral("https://127.0.0.1:8443") + kDownloadServices + QStringLiteral("/DownloadAsset"));
    EXPECT_EQ(request.verb, "POST");
    EXPECT_TRUE(request.request.rawHeaderList().isEmpty());
    EXPECT_EQ(request.request.transferTimeout(), 0) << "the platform's time-out applies";
}

TEST_F(TARNAgentServiceClientTest, PostsEachOperationAsAFormOnItsServicePath)
{
    const QHash<QString, QString> values = {{QStringLiteral("mediaID"), QStringLiteral("m7")},
                                            {QStringLiteral("mediaValueID"), QStringLiteral("Café & Ø+1")},
                                            {QStringLiteral("metaTypeID"), QStringLiteral("t2")},
                                            {QStringLiteral("releaseID"), QStringLiteral("r9")},
                                            {QStringLiteral("downloadFormatID"), QStringLiteral("f3")},
                                            {QStringLiteral("schemaID"), QStringLiteral("5")}};
    struct Case {
        TARNAgentOperation operation;
        QString path;
        QString fieldsAfterBlock;
    };
    const Case cases[] = {
        {TARNAgentOperation::DownloadAsset, kDownloadServices + QStringLiteral("/DownloadAsset"), QString()},
        {TARNAgentOperation::AutoDownload, kDownloadServices + QStringLiteral("/AutoDownload"), QString()},
        {TARNAgentOperation::GetAssetXml, kDownloadServices + QStringLiteral("/GetAssetXml"),
         QStringLiteral("&schemaID=1&mediaID=m7&mediaValueID=Caf%C3%A9%20%26%20%C3%98%2B1&metaTypeID=t2&releaseID=r9")},
        {TARNAgentOperation::GetFlipFactoryAssetXml, kDownloadServices + QStringLiteral("/GetFlipFactoryAssetXml"),
         QStringLiteral("&schemaID=1&mediaID=m7&mediaValueID=Caf%C3%A9%20%26%20%C3%98%2B1&metaTypeID=t2&releaseID=r9&"
                        "downloadFormatID=f3")},
        {TARNAgentOperation::DownloadAssetCompleted, kDownloadServices + QStringLiteral("/DownloadAsset_Completed"),
         QStringLiteral("&mediaID=m7&mediaValueID=Caf%C3%A9%20%26%20%C3%98%2B1&releaseID=r9")},
        {TARNAgentOperation::DownloadAssetFailed, kDownloadServices + QStringLiteral("/DownloadAsset_Failed"),
         QStringLiteral("&mediaValueID=Caf%C3%A9%20%26%20%C3%98%2B1&releaseID=r9")},
        {TARNAgentOperation::DownloadAssetCancelled, kDownloadServices + QStringLiteral("/DownloadAsset_Cancelled"),
         QStringLiteral("&mediaValueID=Caf%C3%A9%20%26%20%C3%98%2B1&releaseID=r9")},
    };

    client.setLoginInfo(
        {{QStringLiteral("contactListId"), QStringLiteral("CL-204")}, {QStringLiteral("limelightLocationID"), 17}});
    CannedServer server(httpAnswer("200 OK", "<Ok/>"));
    useServer(server);
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.path));
        const TARNServiceReply reply = send(c.operation, values);
        EXPECT_FALSE(reply.failed());
        ASSERT_FALSE(server.requests().isEmpty());
        const RecordedRequest request(server.requests().last());
        EXPECT_EQ(request.requestLine, "POST " + c.path.toUtf8() + " HTTP/1.1");
        EXPECT_EQ(request.headers.value("host"), server.authority().toUtf8());
        EXPECT_EQ(request.headers.value("content-type"), "application/x-www-form-urlencoded");
        // Every value percent-encoded as UTF-8, so that "&" and "+" stay inside their field.
        const QByteArray body
            = (QStringLiteral("contactInfoXML=")
               + escapedUTF8String(identityBlock(QStringLiteral("CL-204"), QStringLiteral("17"))) + c.fieldsAfterBlock)
                  .toUtf8();
        EXPECT_EQ(request.body, body);
        EXPECT_EQ(request.headers.value("content-length"), QByteArray::number(body.size()));
    }
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(TARNAgentServiceClientTest, SendsEachCallToTheHostSetAtThatMoment)
{
    CannedServer first(httpAnswer("200 OK", "<Ok/>"));
    CannedServer second(httpAnswer("200 OK", "<Ok/>"));
    useServer(first);
    EXPECT_FALSE(send(TARNAgentOperation::DownloadAsset).failed());
    useServer(second);
    EXPECT_FALSE(send(TARNAgentOperation::DownloadAsset).failed());
    EXPECT_EQ(first.requests().size(), 1);
    EXPECT_EQ(second.requests().size(), 1);
}

TEST_F(TARNAgentServiceClientTest, SynchronousCallAnswersTheDocumentWithoutABody)
{
    CannedServer server(httpAnswer("200 OK", "<string>/TARN.WebApp.Public/Help/Agent.aspx</string>"));
    useServer(server);
    UrlError error{QStringLiteral("untouched"), -1, QString()};
    const auto document = client.webRequestWithUrlString(
        pathForOperation(TARNAgentOperation::GetUnsecureWebsiteHelpUrl), QString(), &error);

    ASSERT_TRUE(document);
    EXPECT_STREQ(document->document_element().text().get(), "/TARN.WebApp.Public/Help/Agent.aspx");
    EXPECT_EQ(error.domain, QStringLiteral("untouched"));
    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest request(server.requests().first());
    EXPECT_EQ(request.requestLine, "POST " + kAgentServices.toUtf8() + "/GetUnsecureWebsiteHelpUrl HTTP/1.1");
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(TARNAgentServiceClientTest, ARefusalIsAnAnsweredCallWhateverTheStatus)
{
    for (const char* status : {"200 OK", "500 Internal Server Error"}) {
        SCOPED_TRACE(status);
        CannedServer server(httpAnswer(status, kRefusal));
        useServer(server);

        const TARNServiceReply reply = send(TARNAgentOperation::DownloadAsset);
        EXPECT_FALSE(reply.failed());
        EXPECT_FALSE(reply.error().has_value());
        EXPECT_TRUE(reply.isRefused());
        EXPECT_EQ(reply.errorCode(), QStringLiteral("INVALID_TOKEN"));
        EXPECT_EQ(reply.message(), QStringLiteral("Your session is not valid."));

        UrlError error{QStringLiteral("untouched"), -1, QString()};
        const auto document
            = client.webRequestWithUrlString(pathForOperation(TARNAgentOperation::DownloadAsset),
                                             client.formBodyForOperation(TARNAgentOperation::DownloadAsset), &error);
        ASSERT_TRUE(document);
        EXPECT_STREQ(document->document_element().name(), "Error");
        EXPECT_EQ(error.domain, QStringLiteral("untouched"));
    }

    CannedServer server(httpAnswer("200 OK", "<AssetDownload><MediaID>5</MediaID></AssetDownload>"));
    useServer(server);
    const TARNServiceReply answer = send(TARNAgentOperation::DownloadAsset);
    EXPECT_FALSE(answer.isRefused());
    EXPECT_TRUE(answer.errorCode().isNull());
    EXPECT_STREQ(answer.root().name(), "AssetDownload");
}

TEST_F(TARNAgentServiceClientTest, AFailedCallAnswersNothingWithAnErrorRecord)
{
    std::optional<quint16> closedPort;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    struct Case {
        const char* what;
        bool listening;
        QByteArray answer;
        CannedServer::Behaviour behaviour;
        QString domain;
        int code;
    };
    using enum CannedServer::Behaviour;
    const QString transport = QStringLiteral("QNetworkReply");
    const Case cases[] = {
        {"empty", true, httpAnswer("200 OK", ""), Answer, TARNServiceReply::errorDomain, TARNServiceReply::NoData},
        {"no XML", true, httpAnswer("404 Not Found", "<html><body>Not here"), Answer, TARNServiceReply::errorDomain,
         TARNServiceReply::NotXml},
        {"never answers", true, QByteArray(), Silent, transport, QNetworkReply::OperationCanceledError},
        {"hangs up", true, QByteArray(), HangUp, transport, QNetworkReply::RemoteHostClosedError},
        {"nobody listens", false, QByteArray(), Answer, transport, QNetworkReply::ConnectionRefusedError},
    };

    client.setTimeoutInterval(0.3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CannedServer server(c.answer, c.behaviour);
        if (!c.listening)
            defaults.setString(QStringLiteral("tarnHost"), QStringLiteral("127.0.0.1:%1").arg(*closedPort));
        else
            useServer(server);

        const TARNServiceReply reply = send(TARNAgentOperation::DownloadAsset);
        EXPECT_TRUE(reply.failed());
        EXPECT_FALSE(reply.root());
        EXPECT_FALSE(reply.isRefused());
        ASSERT_TRUE(reply.error().has_value());
        EXPECT_EQ(reply.error()->domain, c.domain);
        EXPECT_EQ(reply.error()->code, c.code);

        UrlError error;
        EXPECT_FALSE(client.webRequestWithUrlString(pathForOperation(TARNAgentOperation::DownloadAsset),
                                                    client.formBodyForOperation(TARNAgentOperation::DownloadAsset),
                                                    &error));
        EXPECT_EQ(error.domain, c.domain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_FALSE(error.description.isEmpty());
        // The out-parameter may be left out.
        EXPECT_FALSE(client.webRequestWithUrlString(pathForOperation(TARNAgentOperation::DownloadAsset), QString()));
    }
}

TEST_F(TARNAgentServiceClientTest, HttpsFailsOnACertificateThatDoesNotVerify)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    QTemporaryDir keys;
    const QString keyPath = keys.filePath(QStringLiteral("key.pem"));
    const QString certificatePath = keys.filePath(QStringLiteral("certificate.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), keyPath,
                   QStringLiteral("-out"), certificatePath});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "cannot make a self-signed certificate";

    QFile keyFile(keyPath);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QSslKey key(&keyFile, QSsl::Rsa);
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificatePath);
    ASSERT_FALSE(certificates.isEmpty());
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificates.first());
    configuration.setPrivateKey(key);

    CannedServer server(httpAnswer("200 OK", "<Ok/>"), CannedServer::Behaviour::Answer, [configuration] {
        auto* server = new QSslServer;
        server->setSslConfiguration(configuration);
        return server;
    });
    useServer(server);
    defaults.setBool(QStringLiteral("useHttps"), true);

    const TARNServiceReply reply = send(TARNAgentOperation::DownloadAsset);
    EXPECT_TRUE(reply.failed());
    ASSERT_TRUE(reply.error().has_value());
    EXPECT_EQ(reply.error()->code, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing may be sent to an unverified server";
}

TEST_F(TARNAgentServiceClientTest, TheNetworkIsAvailableWhenTheConfiguredHostResolves)
{
    defaults.setString(TARNAgentServiceClient::reachabilityHostKey, QStringLiteral("localhost"));
    EXPECT_TRUE(client.isNetworkAvailable());
    defaults.setString(TARNAgentServiceClient::reachabilityHostKey, QStringLiteral("no-such-host.invalid"));
    EXPECT_FALSE(client.isNetworkAvailable());

    // Without the setting the service host itself is looked up (a station's
    // closed network has no public names), port and all set aside, and the
    // look-up that does not block answers the same.
    defaults.removeObjectForKey(TARNAgentServiceClient::reachabilityHostKey);
    const std::pair<const char*, bool> hosts[]
        = {{"127.0.0.1:8080", true}, {"localhost", true}, {"tarn.invalid:443", false}, {"", false}};
    for (const auto& [host, available] : hosts) {
        defaults.setString(QStringLiteral("tarnHost"), QString::fromLatin1(host));
        EXPECT_EQ(client.isNetworkAvailable(), available) << host;
        QEventLoop loop;
        std::optional<bool> answer;
        QObject context;
        client.checkNetworkAvailable(&context, [&](bool result) {
            answer = result;
            loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        if (!answer)
            loop.exec();
        EXPECT_EQ(answer, std::optional<bool>(available)) << host;
    }
}
