#include "service/LoginDocument.h"

#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/Localization.h"
#include "core/NotificationCenter.h"
#include "core/StringAdditions.h"
#include "core/XmlAdditions.h"
#include "service/CredentialStore.h"
#include "service/LoginPresenter.h"

#include "support/CannedHttpServer.h"
#include "support/DevServerProcess.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QString agentToken = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const QString host = QStringLiteral("tarn.example.net");
const QString account = QStringLiteral("ann@example.net");
// Every character that could end the token early, start another field or
// read as a space.
const QString password = QStringLiteral("p+w,d&x=1 %rd#");

struct Alert {
    QString messageKey;
    QString informativeKey;
    QStringList informativeArguments;
    QStringList buttonKeys;
};

class RecordingPresenter : public LoginPresenter {
public:
    void loadLoginPage(const QUrl& url) override { loadedPages.append(url); }
    void openInBrowser(const QUrl& url) override { browserPages.append(url); }
    void showAlert(const QString& messageKey, const QString& informativeKey, const QStringList& informativeArguments,
                   const QStringList& buttonKeys) override
    {
        alerts.push_back({messageKey, informativeKey, informativeArguments, buttonKeys});
    }

    QList<QUrl> loadedPages;
    QList<QUrl> browserPages;
    std::vector<Alert> alerts;
};

class MemoryCredentialStore : public CredentialStore {
public:
    QString passwordForAccount(const QString& service, const QString& forAccount) override
    {
        ++lookups;
        return items.value({service, forAccount});
    }
    bool storePassword(const QString& service, const QString& forAccount, const QString& secret) override
    {
        items.insert({service, forAccount}, secret);
        return true;
    }

    QMap<std::pair<QString, QString>, QString> items;
    int lookups = 0;
};

// The configuration reply with every required element, and `extra` after them.
QByteArray configurationReply(const QString& extra = QString(), const QString& omitted = QString())
{
    const std::vector<std::pair<QString, QString>> required{
        {"AsperaPublicKeyIdentity", "aspera-id"},
        {"AsperaPublicKeyPassphrase", "aspera-secret"},
        {"AsperaHost", "aspera.example.net"},
        {"DownloadSocketHost", "down.example.net"},
        {"DownloadSocketPort", "4100"},
        {"UploadSocketHost", "up.example.net"},
        {"UploadSocketPort", "4200"},
        {"UploadSocketHost2", "up2.example.net"},
        {"UploadSocketPort2", "4300"},
        {"ManagerLimeLightHostURl", "ll.example.net"},
        {"ContactID", "501"},
        {"ContactName", "Ann Example"},
        {"WebsiteHelpUrl", "/help"},
        {"AgentTokenTimeoutMinutes", "30"},
        {"ContactListID", "77"},
    };
    QString xml = QStringLiteral("<AgentConfiguration xmlns=\"http://tempuri.org/\">");
    for (const auto& [element, value] : required) {
        if (element != omitted)
            xml += QStringLiteral("<%1>%2</%1>").arg(element, value);
    }
    return (xml + extra + QStringLiteral("</AgentConfiguration>")).toUtf8();
}

// The session dictionary of configurationReply() without extras.
QVariantMap minimalLoginInfo()
{
    return {
        {"asperaIdentity", "aspera-id"},
        {"asperaPassphase", "aspera-secret"},
        {"asperaHost", "aspera.example.net"},
        {"downloadSocketHost", "down.example.net"},
        {"downloadSocketPort", "4100"},
        {"uploadSocketHost", "up.example.net"},
        {"uploadSocketPort", "4200"},
        {"uploadSocketHost2", "up2.example.net"},
        {"uploadSocketPort2", "4300"},
        {"limelightHost", "ll.example.net"},
        {"contactID", "501"},
        {"contactName", "Ann Example"},
        {"helpUrl", "/help"},
        {"timeout", "30"},
        {"contactListId", "77"},
        {"canDownload", true},
        {"canRelease", false},
        {"canUpload", false},
        {"useAspera", false},
        {"limelightLocationID", qlonglong(0)},
        {"productType", "4"},
        {"loginMenuItemText", "Log off Ann Example"},
        {"sessionId", agentToken},
    };
}

void expectSameEntries(const QVariantMap& actual, const QVariantMap& expected, const std::string& label)
{
    EXPECT_EQ(actual.keys(), expected.keys()) << label;
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(actual.value(it.key()), it.value()) << label << ": " << it.key().toStdString();
}

class LoginDocumentTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The standard table plus the login keys, so that the shared table
        // other suites rely on keeps its entries.
        QFile strings(QStringLiteral(TARN_SOURCE_DIR "/resources/strings/en.strings"));
        ASSERT_TRUE(strings.open(QIODevice::ReadOnly));
        ASSERT_TRUE(Localization::shared().loadFromText(
            QString::fromUtf8(strings.readAll()) + QStringLiteral("\n\"LogoffMenuItemText\" = \"Log off %@\";\n")));
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        defaults.registerDefaults({{"tarnHost", host}});
        document = makeDocument(*unreachableBus);
    }

    std::unique_ptr<LoginDocument> makeDocument(DistributedNotificationCenter& distributed)
    {
        auto made = std::make_unique<LoginDocument>(defaults, notifications, distributed, presenter, &credentials);
        made->setSessionId(agentToken);
        made->setVersionString(QStringLiteral("2.1.57.0"));
        return made;
    }

    // The service stand-in answers the document's requests over plain http.
    void useServer(const CannedServer& server)
    {
        defaults.setString("tarnHost", server.authority());
        defaults.setBool("useHttps", false);
    }

    // From here on every in-process notification lands in `seen`, in order.
    void observeNotifications()
    {
        notifications.addObserverForName(QString(), nullptr, [this](const Notification& n) { seen.push_back(n); });
    }

    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.path()};
    NotificationCenter notifications;
    // A centre on no bus: these tests look at what stays in the process.
    std::unique_ptr<DistributedNotificationCenter> unreachableBus = std::make_unique<DistributedNotificationCenter>(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tarn-bus"), QStringLiteral("tarn-none")));
    RecordingPresenter presenter;
    MemoryCredentialStore credentials;
    std::unique_ptr<LoginDocument> document;
    std::vector<Notification> seen;
};

TEST_F(LoginDocumentTest, BuildsTheSessionDictionaryFromTheConfigurationReply)
{
    struct Case {
        const char* label;
        QString extra;
        QVariantMap changes;
    };
    const QVariantList northStar{QVariantMap{{"name", "North Star"}, {"id", "1234"}},
                                 QVariantMap{{"name", ""}, {"id", "5678"}}};
    const std::vector<Case> cases{
        {"only the required elements", {}, {}},
        {"genres",
         R"(<AudioGenre>Pop $amp; Rock,"Jazz"</AudioGenre><VideoGenre>Drama,,News</VideoGenre>)",
         {{"audioGenres", QStringList{"Pop & Rock", "Jazz"}}, {"videoGenres", QStringList{"Drama", "", "News"}}}},
        {"an empty genre list is one empty genre", "<AudioGenre/>", {{"audioGenres", QStringList{""}}}},
        {"upload permission alone",
         "<Permissions><PermissionID>80</PermissionID></Permissions>",
         {{"canUpload", true}}},
        {"all three permissions among others",
         "<Permissions><PermissionID>82</PermissionID><PermissionID>1</PermissionID>"
         "<PermissionID>78</PermissionID><PermissionID>80</PermissionID></Permissions>",
         {{"canUpload", true}, {"canRelease", true}, {"useAspera", true}}},
        {"permission text is taken whole", "<Permissions><PermissionID> 80</PermissionID></Permissions>", {}},
        {"only the first permissions element counts",
         "<Permissions/><Permissions><PermissionID>80</PermissionID></Permissions>",
         {}},
        {"organizations",
         "<ContactListIDs><ContactListDetails>North Star 1234</ContactListDetails>"
         "<Other>9</Other><ContactListDetails>5678</ContactListDetails></ContactListIDs>",
         {{"organizations", northStar}}},
        {"no organizations without details", "<ContactListIDs><Other>9</Other></ContactListIDs>", {}},
        {"location number",
         "<ManagerLimeLightLocationID>42</ManagerLimeLightLocationID>",
         {{"limelightLocationID", qlonglong(42)}}},
        {"location that is no number", "<ManagerLimeLightLocationID>12abc</ManagerLimeLightLocationID>", {}},
        {"location beyond any integer",
         "<ManagerLimeLightLocationID>99999999999999999999999</ManagerLimeLightLocationID>",
         {}},
        {"advertising product", "<ProductTypeID>3</ProductTypeID>", {{"productType", "3"}}},
        {"an empty product type stays empty", "<ProductTypeID/>", {{"productType", ""}}},
        {"repeated element: the first counts", "<AsperaHost>second.example.net</AsperaHost>", {}},
        {"text is taken whole, nested text included",
         "<AudioGenre> Folk<i>,Soul</i> </AudioGenre>",
         {{"audioGenres", QStringList{" Folk", "Soul "}}}},
    };

    for (const Case& c : cases) {
        const auto xml = tarnXmlDocumentWithContentsOfData(configurationReply(c.extra));
        ASSERT_TRUE(xml) << c.label;
        QString failure;
        const std::optional<QVariantMap> info
            = document->loadLoginInfofromXMLElement(xml->document_element(), &failure);
        ASSERT_TRUE(info.has_value()) << c.label << ": " << failure.toStdString();
        QVariantMap expected = minimalLoginInfo();
        expected.insert(c.changes);
        expectSameEntries(*info, expected, c.label);
    }
}

TEST_F(LoginDocumentTest, ABadReplyFailsTheLoginAndKeepsThePreviousSession)
{
    ASSERT_TRUE(document->loadAgentConfigurationFromData(configurationReply("<ProductTypeID>1</ProductTypeID>")));
    const QVariantMap previous = document->loginInfo();
    observeNotifications();

    struct Case {
        std::string label;
        QByteArray reply;
        QString message;
    };
    std::vector<Case> cases{
        {"no data", QByteArray(), "Error retrieving login XML"},
        {"not XML", "<html><body>Service Unavailable", "Error retrieving login XML"},
        {"error reply", "<Error><ErrorCode>INVALID_TOKEN</ErrorCode><Message>Sign in again.</Message></Error>",
         "INVALID_TOKEN\nSign in again."},
        {"error reply without its parts", "<Error/>", "\n"},
    };
    for (const char* element : {"AsperaPublicKeyIdentity", "AsperaPublicKeyPassphrase", "AsperaHost",
                                "DownloadSocketHost", "DownloadSocketPort", "UploadSocketHost", "UploadSocketPort",
                                "UploadSocketHost2", "UploadSocketPort2", "ManagerLimeLightHostURl", "ContactID",
                                "ContactName", "WebsiteHelpUrl", "AgentTokenTimeoutMinutes", "ContactListID"}) {
        cases.push_back({std::string("without ") + element, configurationReply({}, QLatin1String(element)),
                         QStringLiteral("Exception during login\r\tname: TARNLoginConfigurationException\r\treason: "
                                        "The agent configuration has no \"%1\" element.\r\tuserInfo: (null)")
                             .arg(QLatin1String(element))});
    }

    for (const Case& c : cases) {
        presenter.alerts.clear();
        bool announced = false;
        const auto connection
            = QObject::connect(document.get(), &LoginDocument::loginInfoLoaded, [&] { announced = true; });
        testing::internal::CaptureStderr();
        EXPECT_FALSE(document->loadAgentConfigurationFromData(c.reply)) << c.label;
        const std::string log = testing::internal::GetCapturedStderr();
        QObject::disconnect(connection);

        // The message's own line breaks (of the alert's text) are escaped in the
        // log, which keeps each line on one line.
        EXPECT_NE(log.find("Unexpected login error occurred: " + escapedControlCharacters(c.message).toStdString()),
                  std::string::npos)
            << c.label << "\n"
            << log;
        ASSERT_EQ(presenter.alerts.size(), 1u) << c.label;
        EXPECT_EQ(presenter.alerts[0].messageKey, "LoginErrorMessageText");
        EXPECT_EQ(presenter.alerts[0].informativeKey, "LoginErrorInformativeText");
        EXPECT_EQ(presenter.alerts[0].informativeArguments, QStringList{c.message}) << c.label;
        EXPECT_EQ(presenter.alerts[0].buttonKeys, QStringList{"OKButtonText"});
        EXPECT_FALSE(announced) << c.label;
        EXPECT_EQ(document->loginInfo(), previous) << c.label;
    }
    EXPECT_TRUE(seen.empty());
}

TEST_F(LoginDocumentTest, TheLoginPageCarriesTheStoredSignInOnlyOverHttpsAndOnlyAtStartUp)
{
    credentials.storePassword(CredentialStore::loginService, account, password);
    const QString page = QStringLiteral("://tarn.example.net/TARN.WebApp.Public/Manager/Login/AgentLogin.aspx?u=")
        + agentToken + QStringLiteral("+AgentVersion=2.1.57.0+AgentType=1");
    const QString token = QStringLiteral("+AutoLoginToken=ann%40example.net,p%2Bw%2Cd%26x%3D1%20%25rd%23");

    struct Case {
        const char* label;
        bool https;
        bool startUp;
        bool useAutoLogin;
        QString userName;
        QString expected;
    };
    const std::vector<Case> cases{
        {"https at start-up", true, true, true, account, "https" + page + token},
        {"plain http never carries it", false, true, true, account, "http" + page},
        {"a login from the menu", true, false, true, account, "https" + page},
        {"auto-login switched off", true, true, false, account, "https" + page},
        {"no user name", true, true, true, "", "https" + page},
        {"no stored password for the user", true, true, true, "bob", "https" + page},
        {"plain http from the menu", false, false, false, account, "http" + page},
    };

    for (const Case& c : cases) {
        defaults.setBool("useHttpsForLogin", c.https);
        defaults.setBool("tarnUseAutoLogin", c.useAutoLogin);
        defaults.setString("tarnManagerUsername", c.userName);
        document->setAutologinRequest(c.startUp);
        presenter.loadedPages.clear();
        credentials.lookups = 0;

        testing::internal::CaptureStderr();
        document->loadBioPasswordLoginForm();
        const std::string log = testing::internal::GetCapturedStderr();

        ASSERT_EQ(presenter.loadedPages.size(), 1) << c.label;
        const QUrl url = presenter.loadedPages.first();
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), c.expected) << c.label;
        if (!c.https) {
            EXPECT_EQ(credentials.lookups, 0) << c.label << ": the secret is not even read for plain http";
        }
        for (const QString& secret : {password, QString::fromLatin1(QUrl::toPercentEncoding(password))})
            EXPECT_EQ(log.find(secret.toStdString()), std::string::npos) << c.label << "\n" << log;
    }
}

TEST_F(LoginDocumentTest, TheStoredPasswordSurvivesTheTripThroughTheUrl)
{
    credentials.storePassword(CredentialStore::loginService, account, password);
    defaults.setBool("useHttpsForLogin", true);
    defaults.setBool("tarnUseAutoLogin", true);
    defaults.setString("tarnManagerUsername", account);
    document->setAutologinRequest(true);

    document->loadBioPasswordLoginForm();

    ASSERT_EQ(presenter.loadedPages.size(), 1);
    const QString query = presenter.loadedPages.first().query(QUrl::FullyEncoded);
    const QStringList fields = query.split('+');
    ASSERT_EQ(fields.size(), 4) << query.toStdString();
    ASSERT_TRUE(fields[3].startsWith("AutoLoginToken="));
    const QStringList parts = fields[3].mid(15).split(',');
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(QUrl::fromPercentEncoding(parts[0].toLatin1()), account);
    EXPECT_EQ(QUrl::fromPercentEncoding(parts[1].toLatin1()), password);
}

TEST_F(LoginDocumentTest, ThePasswordResetPageOpensInTheBrowser)
{
    const QUrl reset(QStringLiteral("https://tarn.example.net/TARN.WebApp.Public/Manager/Login/ForgetPassword.aspx"));
    const QUrl other(QStringLiteral("https://tarn.example.net/TARN.WebApp.Public/Manager/Login/AgentLogin.aspx"));

    EXPECT_TRUE(document->acceptNavigationTo(other));
    EXPECT_TRUE(presenter.browserPages.isEmpty());
    EXPECT_FALSE(document->acceptNavigationTo(reset));
    EXPECT_EQ(presenter.browserPages, QList<QUrl>{reset});
}

TEST_F(LoginDocumentTest, TheConfigurationIsFetchedForTheTokenWithTheServiceScheme)
{
    defaults.setBool("useHttpsForLogin", true);
    EXPECT_EQ(document->agentConfigurationUrl().toString(),
              "http://tarn.example.net/TARN.WebApp.Public/Services/AgentServices.asmx/"
              "GetAgentConfiguration_Transitional?agentTokenID="
                  + agentToken);
    defaults.setBool("useHttps", true);
    defaults.setString("tarnHost", "127.0.0.1:8443");
    EXPECT_TRUE(document->agentConfigurationUrl().toString().startsWith("https://127.0.0.1:8443/"));
    document->loadBioPasswordLoginForm();
    ASSERT_EQ(presenter.loadedPages.size(), 1);
    EXPECT_TRUE(presenter.loadedPages.first().toString().startsWith("https://127.0.0.1:8443/"));
}

TEST_F(LoginDocumentTest, TheConfigurationIsFetchedWithAGetAndItsReplyDecidesTheLogin)
{
    ASSERT_TRUE(document->loadAgentConfigurationFromData(configurationReply("<ProductTypeID>1</ProductTypeID>")));
    const QVariantMap previous = document->loginInfo();
    int networkChecks = 0;
    document->setNetworkCheck([&] {
        ++networkChecks;
        return true;
    });
    defaults.setString("URLTimeoutInterval", "1");
    observeNotifications();

    const QByteArray errorReply
        = "<Error><ErrorCode>INVALID_TOKEN</ErrorCode><Message>Sign in again.</Message></Error>";
    const QString invalidToken = "INVALID_TOKEN\nSign in again.";
    const QString noDocument = "Error retrieving login XML";
    using Behaviour = CannedServer::Behaviour;
    struct Case {
        const char* label;
        QByteArray answer;
        Behaviour behaviour;
        // Null when the login succeeds.
        QString message;
    };
    const std::vector<Case> cases{
        {"an error reply", httpAnswer("200 OK", errorReply), Behaviour::Answer, invalidToken},
        {"an error reply with an error status", httpAnswer("500 Internal Server Error", errorReply), Behaviour::Answer,
         invalidToken},
        {"a failure page", httpAnswer("503 Service Unavailable", "<html><body>Down</body></html>"), Behaviour::Answer,
         noDocument},
        {"a configuration under an error status", httpAnswer("404 Not Found", configurationReply()), Behaviour::Answer,
         noDocument},
        {"an empty answer", httpAnswer("200 OK", ""), Behaviour::Answer, noDocument},
        {"a server that hangs up", {}, Behaviour::HangUp, noDocument},
        {"a server that never answers", {}, Behaviour::Silent, noDocument},
        {"the configuration", httpAnswer("200 OK", configurationReply()), Behaviour::Answer, {}},
    };

    for (const Case& c : cases) {
        CannedServer server(c.answer, c.behaviour);
        useServer(server);
        presenter.alerts.clear();
        seen.clear();
        bool announced = false;
        const auto connection
            = QObject::connect(document.get(), &LoginDocument::loginInfoLoaded, [&] { announced = true; });
        const int checksBefore = networkChecks;

        testing::internal::CaptureStderr();
        const bool succeeded = document->loadAgentConfiguration();
        const std::string log = testing::internal::GetCapturedStderr();
        QObject::disconnect(connection);

        EXPECT_EQ(networkChecks, checksBefore + 1) << c.label;
        // Qt sends a request once more when the connection closes before any
        // answer.
        const QByteArrayList requests = server.requests();
        ASSERT_FALSE(requests.isEmpty()) << c.label;
        for (const QByteArray& raw : requests) {
            const RecordedRequest request(raw);
            EXPECT_EQ(request.requestLine,
                      "GET /TARN.WebApp.Public/Services/AgentServices.asmx/"
                      "GetAgentConfiguration_Transitional?agentTokenID="
                          + agentToken.toLatin1() + " HTTP/1.1")
                << c.label;
            EXPECT_TRUE(request.body.isEmpty()) << c.label;
        }
        // The token is the agent's credential towards the service.
        EXPECT_EQ(log.find(agentToken.toStdString()), std::string::npos) << c.label << "\n" << log;

        EXPECT_EQ(succeeded, c.message.isNull()) << c.label;
        EXPECT_EQ(announced, c.message.isNull()) << c.label;
        if (c.message.isNull()) {
            expectSameEntries(document->loginInfo(), minimalLoginInfo(), c.label);
            EXPECT_TRUE(presenter.alerts.empty()) << c.label;
            ASSERT_EQ(seen.size(), 2u) << c.label;
            EXPECT_EQ(seen[0].name, "kTARNLoginCompleteNotification");
            EXPECT_EQ(seen[1].name, "kTARNAutoPollNowNotification");
        } else {
            EXPECT_EQ(document->loginInfo(), previous) << c.label;
            EXPECT_TRUE(seen.empty()) << c.label;
            ASSERT_EQ(presenter.alerts.size(), 1u) << c.label;
            EXPECT_EQ(presenter.alerts[0].messageKey, "LoginErrorMessageText") << c.label;
            EXPECT_EQ(presenter.alerts[0].informativeArguments, QStringList{c.message}) << c.label;
        }
    }
}

TEST_F(LoginDocumentTest, AConfigurationLargerThanTheReplyBoundFailsTheLoginAndTheLogSaysWhy)
{
    DevServerProcess server;
    ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
    const QString token = server.signIn();
    ASSERT_FALSE(token.isEmpty());
    document->setSessionId(token);
    document->setNetworkCheck([] { return true; });
    defaults.setString("tarnHost", server.authority());
    defaults.setBool("useHttps", false);
    const qint64 size
        = server.request(document->agentConfigurationUrl().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority))
              .body.size();
    ASSERT_GT(size, 500);

    struct Case {
        qint64 bound;
        bool succeeds;
    };
    for (const Case& c : {Case{size - 1, false}, Case{size, true}}) {
        SCOPED_TRACE(c.bound);
        defaults.setString("maximumServiceReplySize", QString::number(c.bound));
        presenter.alerts.clear();
        testing::internal::CaptureStderr();
        EXPECT_EQ(document->loadAgentConfiguration(), c.succeeds);
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.succeeds) {
            EXPECT_TRUE(presenter.alerts.empty());
            EXPECT_EQ(document->loginInfo().value("sessionId"), token);
            continue;
        }
        ASSERT_EQ(presenter.alerts.size(), 1u);
        EXPECT_EQ(presenter.alerts[0].informativeArguments, QStringList{"Error retrieving login XML"});
        const std::string reason
            = QStringLiteral("The service's reply is larger than %1 bytes").arg(c.bound).toStdString();
        EXPECT_NE(log.find(reason), std::string::npos) << log;
        EXPECT_EQ(log.find(token.toStdString()), std::string::npos) << log;
    }
}

TEST_F(LoginDocumentTest, WithoutAUsableNetworkTheNetworkAlertShowsAndNothingIsSent)
{
    ASSERT_TRUE(document->loadAgentConfigurationFromData(configurationReply("<ProductTypeID>1</ProductTypeID>")));
    const QVariantMap previous = document->loginInfo();
    observeNotifications();

    struct Case {
        const char* label;
        LoginDocument::NetworkCheck check;
    };
    const std::vector<Case> cases{
        {"the network is down", [] { return false; }},
        {"nobody gave a network check", nullptr},
    };
    for (const Case& c : cases) {
        CannedServer server(httpAnswer("200 OK", configurationReply()));
        useServer(server);
        document->setNetworkCheck(c.check);
        presenter.alerts.clear();

        testing::internal::CaptureStderr();
        EXPECT_FALSE(document->loadAgentConfiguration()) << c.label;
        testing::internal::GetCapturedStderr();

        EXPECT_TRUE(server.requests().isEmpty()) << c.label;
        ASSERT_EQ(presenter.alerts.size(), 1u) << c.label;
        EXPECT_EQ(presenter.alerts[0].messageKey, "NetworkUnavailableMessageText") << c.label;
        EXPECT_EQ(presenter.alerts[0].informativeKey, "NetworkUnavailableInformativeText") << c.label;
        EXPECT_TRUE(presenter.alerts[0].informativeArguments.isEmpty()) << c.label;
        EXPECT_EQ(presenter.alerts[0].buttonKeys, QStringList{"OKButtonText"}) << c.label;
        EXPECT_EQ(document->loginInfo(), previous) << c.label;
    }
    EXPECT_TRUE(seen.empty());
}

TEST_F(LoginDocumentTest, ASuccessfulLoadStoresTheSessionThenAnnouncesTheLogin)
{
    std::optional<QVariantMap> stored;
    QObject::connect(document.get(), &LoginDocument::loginInfoLoaded, [&](const QVariantMap& info) {
        EXPECT_TRUE(seen.empty()) << "stored before anyone hears of the login";
        stored = info;
    });
    observeNotifications();

    ASSERT_TRUE(document->loadAgentConfigurationFromData(configurationReply()));

    expectSameEntries(document->loginInfo(), minimalLoginInfo(), "session");
    EXPECT_EQ(stored, document->loginInfo());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "kTARNLoginCompleteNotification");
    EXPECT_EQ(seen[0].sender, document.get());
    EXPECT_EQ(seen[0].userInfo, document->loginInfo());
    EXPECT_EQ(seen[1].name, "kTARNAutoPollNowNotification");
    EXPECT_EQ(seen[1].sender, document.get());
}

TEST_F(LoginDocumentTest, WithAutomaticDownloadsTheLoginCompletesWhenAutoDownloadAnswersWhateverItSays)
{
    defaults.setBool("enableAutoDownload", true);
    LoginDocument::ReplyHandler pending;
    document->setAutoDownloadSender([&](LoginDocument::ReplyHandler handler) { pending = std::move(handler); });
    observeNotifications();

    ASSERT_TRUE(document->loadAgentConfigurationFromData(configurationReply()));
    ASSERT_TRUE(pending);
    EXPECT_TRUE(seen.empty()) << "nothing is announced before the reply";
    const QVariantMap session = document->loginInfo();

    // The window closes before a slow reply comes back.
    document.reset();
    testing::internal::CaptureStderr();
    pending("<Error><ErrorCode>DENIED</ErrorCode></Error>", QStringLiteral("Host unreachable"));
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find("Raw response: <Error><ErrorCode>DENIED</ErrorCode></Error>, Host unreachable"),
              std::string::npos)
        << log;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].name, "kTARNLoginCompleteNotification");
    EXPECT_EQ(seen[0].userInfo, session);
    EXPECT_EQ(seen[1].name, "kTARNAutoPollNowNotification");
}

TEST_F(LoginDocumentTest, TheUploaderReceivesTheSessionOverTheBus)
{
    PrivateSessionBus bus;
    if (!bus.isInstalled())
        GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_FALSE(bus.address().isEmpty());
    {
        const QString name = QStringLiteral("tarn-login-test");
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), name);
        ASSERT_TRUE(connection.isConnected());
        DistributedNotificationCenter distributed(connection);
        QObject uploader;
        std::optional<QVariantMap> received;
        distributed.addObserver(&uploader, QStringLiteral("kTARNLoginCredentialsNotification"),
                                [&](const QString&, const QVariantMap& info) { received = info; });
        document = makeDocument(distributed);

        ASSERT_TRUE(document->loadAgentConfigurationFromData(
            configurationReply("<AudioGenre>Pop,Rock</AudioGenre><ContactListIDs><ContactListDetails>North Star "
                               "1234</ContactListDetails></ContactListIDs>")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.has_value(); }, 10000));

        EXPECT_EQ(*received, document->loginInfo());
        document.reset();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tarn-login-test"));
}

} // namespace
