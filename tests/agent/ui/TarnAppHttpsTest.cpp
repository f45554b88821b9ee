#include "TarnAppFixture.h"

#include "core/Localization.h"
#include "service/CredentialStore.h"
#include "ui/PrefsController.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// The stand-in on https with a certificate made for the test, which the
// agent's requests trust through Qt's default configuration (and the web
// engine through the flag the test program gives it).
class TarnAppHttpsTest : public TarnAppTest {
protected:
    static void SetUpTestSuite()
    {
        certificates = new QTemporaryDir;
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", certificates->filePath("key.pem"), "-out",
                       certificates->filePath("cert.pem")});
        openssl.waitForFinished(60000);
    }

    static void TearDownTestSuite()
    {
        delete certificates;
        certificates = nullptr;
    }

    TarnAppHttpsTest()
        : TarnAppTest({QStringLiteral("--tls-certificate"), certificates->filePath(QStringLiteral("cert.pem")),
                       QStringLiteral("--tls-key"), certificates->filePath(QStringLiteral("key.pem"))})
    {
    }

    void SetUp() override
    {
        const QList<QSslCertificate> trusted
            = QSslCertificate::fromPath(certificates->filePath(QStringLiteral("cert.pem")));
        ASSERT_EQ(trusted.size(), 1) << "openssl made no certificate";
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(trusted);
        QSslConfiguration::setDefaultConfiguration(configuration);
        TarnAppTest::SetUp();
    }

    void pointAtHttpsServer()
    {
        pointAtServer();
        defaults->setBool(QStringLiteral("useHttps"), true);
        defaults->setBool(QStringLiteral("useHttpsForLogin"), true);
    }

    static inline QTemporaryDir* certificates = nullptr;
};

TEST_F(TarnAppHttpsTest, TheSignInStoredInThePreferencesSignsInAtTheNextStart)
{
    ASSERT_TRUE(server.baseUrl().startsWith(QStringLiteral("https://")));
    pointAtHttpsServer();
    start();
    EXPECT_FALSE(delegate->session().hasSession());
    EXPECT_EQ(loginWindow(), nullptr);

    PrefsController& prefs = *delegate->prefsController();
    prefs.userNameField()->setText(QStringLiteral("sample"));
    prefs.passwordField()->setText(QStringLiteral("sample"));
    prefs.confirmPasswordField()->setText(QStringLiteral("sample"));
    prefs.commitCredentials();
    ASSERT_EQ(alerts.alerts.size(), 1);
    ASSERT_EQ(alerts.alerts.first().messageKey, QStringLiteral("CredentialsSaved"));
    prefs.checkBox(QStringLiteral("tarnUseAutoLogin"))->click();
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("tarnUseAutoLogin")));
    prefs.close();
    // Without a session the quit asks nothing.
    EXPECT_TRUE(delegate->terminate());
    EXPECT_EQ(alerts.alerts.size(), 1);
    quit();

    // The next start signs in by itself: nobody fills the form.
    start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return delegate->session().hasSession(); }, 30000));
    EXPECT_EQ(delegate->session().loginInfo().value(QStringLiteral("contactName")).toString(), QStringLiteral("Sample Station"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() == nullptr; }, 10000));
    EXPECT_FALSE(delegate->session().isAutologinRequest());

    // A login opened later from the menu shows the form and offers nothing.
    alerts.answers = {0};
    menu().logoff();
    ASSERT_FALSE(delegate->session().hasSession());
    ASSERT_TRUE(openLoginPage());
    EXPECT_FALSE(loginWindow()->webWindow().url().toString().contains(QStringLiteral("AutoLoginToken")));
    EXPECT_TRUE(runInLoginPage(QStringLiteral("!!document.querySelector('input[name=password]')")).toBool());
    QTest::qWait(1000);
    EXPECT_FALSE(delegate->session().hasSession());
}

} // namespace
