#include "TarnAppFixture.h"

#include "app/DownloadService.h"
#include "core/Localization.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadController.h"
#include "service/CredentialStore.h"
#include "service/SecretServiceCredentialStore.h"
#include "service/StoredSignIn.h"
#include "support/RecordingNotificationServer.h"
#include "ui/PrefsController.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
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
        // The address stands in subjectAltName because clients compare an IP address with the IP
        // entries there. "-nodes" leaves the key unencrypted, so the server needs no passphrase.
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

    // The base class receives the paths while it is being constructed, so `certificates` must
    // already be set by SetUpTestSuite.
    TarnAppHttpsTest()
        : TarnAppTest({QStringLiteral("--tls-certificate"), certificates->filePath(QStringLiteral("cert.pem")),
                       QStringLiteral("--tls-key"), certificates->filePath(QStringLiteral("key.pem"))})
    {
    }

    void SetUp() override
    {
        const QList<QSslCertificate> trusted
            = QSslCertificate::fromPath(certificates->filePath(QStringLiteral("cert.pem")));
        // fromPath gives an empty list for a file that is missing or unreadable, so a failed
        // openssl run surfaces here.
        ASSERT_EQ(trusted.size(), 1) << "openssl made no certificate";
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(trusted);
        // defaultConfiguration returned a copy; the added authority counts only once the copy is
        // set back, and then for the whole process.
        QSslConfiguration::setDefaultConfiguration(configuration);
        TarnAppTest::SetUp();
    }

    void pointAtHttpsServer()
    {
        pointAtServer();
        defaults->setBool(QStringLiteral("useHttps"), true);
        defaults->setBool(QStringLiteral("useHttpsForLogin"), true);
    }

    // The sign-in "sample" kept in the test's keyring, automatic login on.
    void storeSignIn()
    {
        SecretServiceCredentialStore keyring;
        ASSERT_TRUE(
            StoredSignIn::store(*defaults, keyring, QStringLiteral("sample"), QStringLiteral("sample")).isNull());
        defaults->setBool(QStringLiteral("tarnUseAutoLogin"), true);
    }

    static inline QTemporaryDir* certificates = nullptr;
};

TEST_F(TarnAppHttpsTest, AStartUpSignInThatDidNotCompleteLeavesLaterLoginsWithoutTheStoredSignIn)
{
    pointAtHttpsServer();
    // The keyring holds a password the service refuses: the page shows its
    // form, and the person closes the window.
    SecretServiceCredentialStore keyring;
    ASSERT_TRUE(StoredSignIn::store(*defaults, keyring, QStringLiteral("sample"), QStringLiteral("wrong")).isNull());
    defaults->setBool(QStringLiteral("tarnUseAutoLogin"), true);
    start();
    ASSERT_NE(loginWindow(), nullptr);
    QSignalSpy loaded(loginWindow(), &LoginWindow::pageLoaded);
    ASSERT_TRUE(loaded.wait(30000));
    EXPECT_TRUE(loginWindow()->webWindow().url().toString().contains(QStringLiteral("AutoLoginToken")));
    loginWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() == nullptr; }, 10000));
    ASSERT_FALSE(delegate->session().hasSession());

    ASSERT_TRUE(openLoginPage());
    EXPECT_FALSE(loginWindow()->webWindow().url().toString().contains(QStringLiteral("AutoLoginToken")));
    EXPECT_FALSE(delegate->session().isAutologinRequest());
}

// The stand-in ends the session at its next poll; what follows depends on
// how many times it does.
class TarnAppSessionRenewalTest : public TarnAppHttpsTest {
protected:
    void SetUp() override
    {
        TarnAppHttpsTest::SetUp();
        notifications = std::make_unique<RecordingNotificationServer>(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(notifications->isRegistered());
        pointAtHttpsServer();
        storeSignIn();
        start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return delegate->session().hasSession(); }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() == nullptr; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !downloadWindow().downloads().downloadIsActive(); }, 30000));
        firstToken = delegate->session().sessionId();
        QObject::connect(&downloadWindow().downloads().engine(), &TARNDownloadController::assetEnded,
                         [this](std::shared_ptr<MediaAsset>, bool completed, const QString& finalPath, const QString&) {
                             if (completed)
                                 filed << finalPath;
                         });
    }

    void TearDown() override
    {
        TarnAppHttpsTest::TearDown();
        notifications.reset();
    }

    int sessionExpiredNotices() const
    {
        const QString title = tarnLocalizedString(QStringLiteral("SessionExpiredNotificationTitle"));
        return int(std::count_if(notifications->calls.begin(), notifications->calls.end(),
                                 [&](const RecordingNotificationServer::Call& call) { return call.summary == title; }));
    }

    int refusedPolls() const
    {
        int refused = 0;
        for (const QJsonValue& call : server.journal(QStringLiteral("download-calls")))
            refused += call[QStringLiteral("operation")].toString() == QLatin1String("DownloadAsset")
                && call[QStringLiteral("refused")].toBool();
        return refused;
    }

    std::unique_ptr<RecordingNotificationServer> notifications;
    QString firstToken;
    QStringList filed;
};

TEST_F(TarnAppSessionRenewalTest, AnExpiredSessionSignsInAgainByItselfAndTheWaitingDeliveryArrives)
{
    server.addDelivery(QStringLiteral("renewed-notes.pdf"), QByteArray(32 * 1024, 'r'));
    ASSERT_TRUE(server.setFaults("expireTokenAt=DownloadAsset"));
    downloadWindow().showDownloadsWindow();

    ASSERT_TRUE(QTest::qWaitFor([this] { return !filed.isEmpty(); }, 60000)) << "the waiting delivery never arrived";
    EXPECT_EQ(QFileInfo(filed.first()).fileName(), QStringLiteral("renewed-notes.pdf"));
    EXPECT_TRUE(delegate->session().hasSession());
    EXPECT_NE(delegate->session().sessionId(), firstToken);
    EXPECT_FALSE(delegate->session().isAutologinRequest());
    EXPECT_EQ(sessionExpiredNotices(), 0);
    EXPECT_EQ(refusedPolls(), 1);
    EXPECT_FALSE(alerts.contains(QStringLiteral("LoginErrorMessageText")));
}

TEST_F(TarnAppSessionRenewalTest, ASecondExpiryRightAfterTheRenewalAsksTheUserOnce)
{
    // The renewed session's first poll is refused too.
    ASSERT_TRUE(server.setFaults("expireTokenAt=DownloadAsset&expireTokenTimes=2"));
    downloadWindow().showDownloadsWindow();

    ASSERT_TRUE(QTest::qWaitFor([this] { return sessionExpiredNotices() > 0; }, 60000)) << "the user was not asked";
    ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() == nullptr; }, 10000));
    EXPECT_FALSE(delegate->session().hasSession());
    EXPECT_EQ(sessionExpiredNotices(), 1);
    // One sign-in was made by itself: the first token and the renewed one
    // were each refused once, and nothing polled after.
    EXPECT_EQ(refusedPolls(), 2);
    EXPECT_FALSE(delegate->session().isAutologinRequest());
}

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
    EXPECT_EQ(delegate->session().loginInfo().value(QStringLiteral("contactName")).toString(),
              QStringLiteral("Sample Station"));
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
