#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/NotificationCenter.h"
#include "service/CredentialStore.h"
#include "service/LoginDocument.h"
#include "tarn-receive/LoginPagePresenter.h"

#include "support/DevServerProcess.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace {

// Its characters change meaning in a form or URL unless encoded: '+' must travel as %2B, for
// example. The same text stands in the server's user list below, so change both together.
const QString password = QStringLiteral("p+w,d&x=1 %rd#");

// A keyring holding one sign-in, counting how often it is asked.
class OneSignIn : public CredentialStore {
public:
    OneSignIn(QString account, QString password)
        : account(std::move(account))
        , password(std::move(password))
    {
    }
    // Counts before matching, so a lookup that finds nothing counts too. A null string means no
    // password, whether the names differ or the stored one is null.
    QString passwordForAccount(const QString& service, const QString& asked) override
    {
        ++asks;
        return service == loginService && asked == account ? password : QString();
    }
    bool storePassword(const QString&, const QString&, const QString&) override { return false; }

    QString account;
    QString password;
    int asks = 0;
};

// The agent's login logic with tarn-receive's login page presenter, against
// a stand-in that speaks https with a certificate of the test's own, trusted
// by this process only.
class StoredSignInTest : public testing::Test {
protected:
    // Runs before the first fixture is constructed, which matters because the server member's
    // initializer already reads the certificate paths.
    static void SetUpTestSuite()
    {
        certificates = new QTemporaryDir;
        // The address goes into subjectAltName as an IP entry, which TLS clients match when the
        // host is an address. With -nodes the key has no passphrase.
        QProcess openssl;
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", certificates->filePath("key.pem"), "-out",
                       certificates->filePath("cert.pem")});
        openssl.waitForFinished(60000);
        // Kept so that TearDownTestSuite can give the process its former defaults back.
        original = new QSslConfiguration(QSslConfiguration::defaultConfiguration());
        QSslConfiguration trusting = *original;
        trusting.addCaCertificates(certificates->filePath("cert.pem"));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }

    static void TearDownTestSuite()
    {
        QSslConfiguration::setDefaultConfiguration(*original);
        delete original;
        delete certificates;
    }

    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(certificates->filePath("cert.pem"))) << "openssl made no certificate";
        ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
        defaults.setString("tarnHost", server.authority());
        defaults.setBool("useHttps", true);
        defaults.setBool("useHttpsForLogin", true);
        defaults.setBool("tarnUseAutoLogin", true);
        defaults.setString("tarnManagerUsername", "ann@example.net");
    }

    struct Attempt {
        LoginPagePresenter::Outcome outcome;
        QString detail;
        bool configurationLoaded = false;
    };

    // The start-up login of a run: the login page with the stored sign-in,
    // then, when it closed itself, the configuration for the token.
    Attempt signIn(CredentialStore& keyring)
    {
        // login is built from the objects above it and declared after them, so it is destroyed
        // first.
        NotificationCenter notifications;
        // Nothing here opens a bus connection of this name, so the object stays unconnected and
        // notifications stay off the desktop's bus.
        DistributedNotificationCenter offBus(QDBusConnection(QStringLiteral("stored-sign-in-test-off-bus")));
        LoginPagePresenter presenter([this](const QString& line) { reported << line; });
        LoginDocument login(defaults, notifications, offBus, presenter, &keyring);
        login.setSessionId(QUuid::createUuid().toString(QUuid::WithoutBraces));
        login.setNetworkCheck([] { return true; });
        login.setAutologinRequest(true);
        QSignalSpy loaded(&presenter, &LoginPagePresenter::pageLoaded);
        login.loadBioPasswordLoginForm();
        // QSignalSpy::wait returns true only for a signal emitted while it waits.
        EXPECT_TRUE(loaded.wait(20000)) << "the page never answered";
        if (loaded.isEmpty())
            return {LoginPagePresenter::Outcome::Unreachable, QString()};
        Attempt attempt{loaded.constFirst().at(0).value<LoginPagePresenter::Outcome>(),
                        loaded.constFirst().at(1).toString()};
        if (attempt.outcome == LoginPagePresenter::Outcome::SignedIn)
            attempt.configurationLoaded = login.loadAgentConfiguration();
        return attempt;
    }

    static inline QTemporaryDir* certificates = nullptr;
    static inline QSslConfiguration* original = nullptr;
    DevServerProcess server{
        {"--tls-certificate", certificates->filePath("cert.pem"), "--tls-key", certificates->filePath("key.pem")},
        R"({"users": [{"name": "ann@example.net", "password": "p+w,d&x=1 %rd#"}]})"};
    QTemporaryDir folder;
    // Declared after folder because its initializer uses folder's path.
    Defaults defaults{"com.fenwhist.tarnapp", folder.path()};
    QStringList reported;
};

} // namespace

TEST_F(StoredSignInTest, TheLoginPageSignsTheTokenInWithTheStoredPasswordOverHttpsOnly)
{
    const struct {
        const char* label;
        QString storedPassword; // null: the keyring holds nothing
        bool loginOverHttps;
        LoginPagePresenter::Outcome outcome;
        int keyringAsks;
    } cases[] = {
        {"the right password", password, true, LoginPagePresenter::Outcome::SignedIn, 1},
        {"a password the service refuses", QStringLiteral("wrong"), true, LoginPagePresenter::Outcome::Refused, 1},
        {"nothing stored", QString(), true, LoginPagePresenter::Outcome::NoStoredSignIn, 1},
        {"a login page on http", password, false, LoginPagePresenter::Outcome::NotSecure, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // All rows share one fixture, so the report and the https setting are set anew for each.
        reported.clear();
        defaults.setBool("useHttpsForLogin", c.loginOverHttps);
        OneSignIn keyring(QStringLiteral("ann@example.net"), c.storedPassword);
        const Attempt attempt = signIn(keyring);
        EXPECT_EQ(attempt.outcome, c.outcome) << attempt.detail.toStdString();
        EXPECT_EQ(keyring.asks, c.keyringAsks) << "the password is read only for a page on https";
        EXPECT_EQ(attempt.configurationLoaded, c.outcome == LoginPagePresenter::Outcome::SignedIn)
            << reported.join('\n').toStdString();
        // Looks for the plain and the percent-encoded form, since a logged request would carry the
        // latter.
        for (const QString& text : reported + QStringList{attempt.detail})
            EXPECT_FALSE(text.contains(password) || text.contains(QUrl::toPercentEncoding(password)))
                << text.toStdString();
    }
}
