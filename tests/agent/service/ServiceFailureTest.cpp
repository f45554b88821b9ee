#include "service/ServiceFailure.h"

#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "service/TARNAgentServiceClient.h"

#include "support/AgentServiceCalls.h"
#include "support/DevServerProcess.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A port on this machine nothing listens on.
quint16 closedPort()
{
    QTcpServer listener;
    EXPECT_TRUE(listener.listen(QHostAddress::LocalHost));
    const quint16 port = listener.serverPort();
    listener.close();
    return port;
}

struct Case {
    const char* name;
    // Prepares the stand-in and answers the host the poll goes to.
    std::function<QString(DevServerProcess& server)> arrange;
    ServiceFailure::Kind kind;
    int httpStatus;
    // A part of the text the user sees.
    QString says;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceFailureTest : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Localization::shared().load(QStringLiteral(TARN_SOURCE_DIR "/resources/strings/en.strings")));
        ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
        const QString token = server.signIn();
        ASSERT_FALSE(token.isEmpty());
        client.setSessionId(token);
    }

    DevServerProcess server;
    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.path()};
    TARNAgentServiceClient client{defaults, ApplicationBundle(folder.path())};
};

TEST_P(ServiceFailureTest, APollThatGetsNoAnswerSaysWhy)
{
    const Case& c = GetParam();
    const QString host = c.arrange(server);
    defaults.setString(QStringLiteral("tarnHost"), host);

    const ServiceFailure failure = ServiceFailure::of(sendAndWait(client, TARNAgentOperation::DownloadAsset), host);

    EXPECT_EQ(failure.kind(), c.kind) << failure.text().toStdString();
    EXPECT_EQ(failure.httpStatus(), c.httpStatus);
    EXPECT_TRUE(failure.text().contains(c.says)) << failure.text().toStdString();
    EXPECT_EQ(failure.isFailure(), c.kind != ServiceFailure::Kind::None);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ServiceFailureTest,
    testing::Values(
        Case{"Answered",
             [](DevServerProcess& server) {
                 server.addDelivery(QStringLiteral("song.wav"), QByteArray(64, 's'),
                                    "<Download><Audio><Title>Song</Title></Audio></Download>");
                 return server.authority();
             },
             ServiceFailure::Kind::None, 0, QString()},
        Case{"ConnectionRefused",
             [](DevServerProcess& server) { return server.host() + QLatin1Char(':') + QString::number(closedPort()); },
             ServiceFailure::Kind::Unreachable, 0, QStringLiteral("refused the connection")},
        Case{"HostNotFound", [](DevServerProcess&) { return QStringLiteral("no-such-host.invalid"); },
             ServiceFailure::Kind::Unreachable, 0, QStringLiteral("the host no-such-host.invalid was not found")},
        Case{"HttpStatus",
             [](DevServerProcess& server) {
                 EXPECT_TRUE(server.setFaults("errorTarget=DownloadAsset&errorStatus=503"));
                 return server.authority();
             },
             ServiceFailure::Kind::ServiceError, 503, QStringLiteral("HTTP status 503")},
        Case{"ErrorEnvelope", [](DevServerProcess& server) { return server.authority(); },
             ServiceFailure::Kind::ServiceError, 0, QStringLiteral("No assets are waiting.")},
        Case{"SessionEnded",
             [](DevServerProcess& server) {
                 EXPECT_EQ(server.request(QStringLiteral("/devserver/expire-tokens"), QByteArray("")).status, 200);
                 return server.authority();
             },
             ServiceFailure::Kind::SignedOut, 0, QStringLiteral("sign in again")}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ServiceFailureTlsTest, ACertificateThatDoesNotVerifyIsATlsRefusal)
{
    // The stand-in on https with a certificate of its own that nothing trusts.
    QTemporaryDir certificates;
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-keyout", certificates.filePath("key.pem"), "-out",
                   certificates.filePath("cert.pem")});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAll().toStdString();
    DevServerProcess server({QStringLiteral("--tls-certificate"), certificates.filePath(QStringLiteral("cert.pem")),
                             QStringLiteral("--tls-key"), certificates.filePath(QStringLiteral("key.pem"))});
    ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
    ASSERT_TRUE(Localization::shared().load(QStringLiteral(TARN_SOURCE_DIR "/resources/strings/en.strings")));

    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.path()};
    TARNAgentServiceClient client{defaults, ApplicationBundle(folder.path())};
    defaults.setString(QStringLiteral("tarnHost"), server.authority());
    defaults.setBool(QStringLiteral("useHttps"), true);

    const ServiceFailure failure
        = ServiceFailure::of(sendAndWait(client, TARNAgentOperation::DownloadAsset), server.authority());
    EXPECT_EQ(failure.kind(), ServiceFailure::Kind::TlsRefused) << failure.text().toStdString();
    EXPECT_TRUE(failure.text().startsWith(QStringLiteral("The secure connection to ") + server.authority()))
        << failure.text().toStdString();
}

} // namespace
