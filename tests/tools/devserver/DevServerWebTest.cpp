#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/NotificationCenter.h"
#include "core/StringAdditions.h"
#include "download/MediaAsset.h"
#include "service/LoginDocument.h"
#include "service/LoginPresenter.h"
#include "service/TARNAgentServiceClient.h"

#include "PlainSocket.h"
#include "support/AgentServiceCalls.h"
#include "support/DevServerProcess.h"
#include "support/RandomBytes.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Serves both ways of signing in: requested with a query it shows the form or takes a stored
// sign-in, and requested with a body it receives the filled-in form.
const QString loginPage = QStringLiteral("/TARN.WebApp.Public/Manager/Login/AgentLogin.aspx");

// Takes the place of the user interface so that the login logic runs without windows. Page loads
// and browser requests do nothing, while alerts are kept for the test to inspect.
class SilentPresenter : public LoginPresenter {
public:
    void loadLoginPage(const QUrl&) override {}
    void openInBrowser(const QUrl&) override {}
    void showAlert(const QString& messageKey, const QString&, const QStringList& informativeArguments,
                   const QStringList&) override
    {
        // The key and its arguments become one string: key "K" with arguments "a" and "b" is
        // stored as "K:a|b", and without arguments as "K:". A test can then search one entry for
        // either part.
        alerts << messageKey + QLatin1Char(':') + informativeArguments.join(QLatin1Char('|'));
    }
    QStringList alerts;
};

// The agent's own client and login logic, pointed at the stand-in.
class DevServerWebTest : public testing::Test {
protected:
    // The client already exists here, because it is a member, so it works only because it looks up
    // tarnHost after this point. A fatal failure in SetUp makes the test framework skip the test
    // body.
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
        defaults.setString(QStringLiteral("tarnHost"), server.authority());
    }

    // A reply can end in three ways that tests must keep apart: failed() when no usable answer
    // came, isRefused() when the server answered with an error code, and otherwise content under
    // root().
    TARNServiceReply send(TARNAgentOperation operation, const QHash<QString, QString>& values = {})
    {
        return sendAndWait(client, operation, values);
    }

    // Signs the client's own token in through the login form.
    void signInClient(const QString& user = QStringLiteral("sample"),
                      const QString& password = QStringLiteral("sample"))
    {
        // The field "u" carries the token that is to be tied to the user. The page's answer is
        // dropped, so a rejected password goes unnoticed here and shows only in what later calls
        // return.
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("u"), client.sessionId());
        form.addQueryItem(QStringLiteral("username"), user);
        form.addQueryItem(QStringLiteral("password"), password);
        server.request(loginPage, form.query(QUrl::FullyEncoded).toUtf8());
    }

    // The session dictionary the agent's login logic builds from the
    // configuration reply for the client's token, or its alert.
    std::optional<QVariantMap> loadConfiguration(QStringList* alerts = nullptr)
    {
        NotificationCenter notifications;
        // The bus address points at a socket that does not exist, so the connection fails and the
        // test neither needs nor disturbs a real session bus.
        DistributedNotificationCenter unreachable(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=/nonexistent/tarn-bus"), QStringLiteral("tarn-devserver-none")));
        SilentPresenter presenter;
        LoginDocument document(defaults, notifications, unreachable, presenter);
        // The document must ask with the same token that signInClient() sent through the form,
        // otherwise the server would look up a token with no user.
        document.setSessionId(client.sessionId());
        // Reporting the network as present keeps the outcome dependent on the server's reply and
        // not on the state of the machine running the test.
        document.setNetworkCheck([] { return true; });
        const bool loaded = document.loadAgentConfiguration();
        // Copied before the result is looked at, so the caller gets the alerts of a refused load
        // as well as those of a successful one.
        if (alerts)
            *alerts = presenter.alerts;
        return loaded ? std::optional<QVariantMap>(document.loginInfo()) : std::nullopt;
    }

    // Returns null both when the call failed and when the server refused it, which includes an
    // empty outbox. A test that has to know which of them happened calls send() and reads the
    // error code.
    std::shared_ptr<MediaAsset> poll()
    {
        const TARNServiceReply reply = send(TARNAgentOperation::DownloadAsset);
        if (reply.failed() || reply.isRefused())
            return nullptr;
        return MediaAsset::mediaAssetWithContentOfDownloadXML(reply.root(), false, false);
    }

    // A web-service call made by hand, so that a test sees the HTTP status:
    // `service` is "AgentServices" or "AgentDownloadServices"; `fields`
    // follow the client's identity block.
    DevServerProcess::Answer call(const char* service, const QString& operation, const QString& fields = QString())
    {
        return server.request(
            QStringLiteral("/TARN.WebApp.Public/Services/%1.asmx/%2").arg(QLatin1String(service), operation),
            (QStringLiteral("contactInfoXML=") + escapedUTF8String(client.contactInfoXML()) + fields).toUtf8());
    }

    // The file an offered asset's URL serves.
    DevServerProcess::Answer fetch(const MediaAsset& asset) const
    {
        const QUrl url(asset.downloadUrl);
        return server.request(url.path(QUrl::FullyEncoded)
                              + (url.hasQuery() ? QLatin1Char('?') + url.query() : QString()));
    }

    // The order of these members matters: defaults needs the path of folder, and client needs
    // both. Destruction runs the other way, so the client goes first and the server last.
    DevServerProcess server;
    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.path()};
    TARNAgentServiceClient client{defaults, ApplicationBundle(folder.path())};
};

// Gives lower-case hexadecimal, the form in which the tests expect the server to announce a file's
// hash, so the two can be compared as plain bytes.
QByteArray md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

} // namespace

// Takes one token through the refusals first and the successful sign-in last. The order is needed
// because each refusal is only meaningful while the token is still tied to nobody.
TEST_F(DevServerWebTest, TheLoginPageTiesTheTokenToTheUserOnlyWithTheRightPassword)
{
    const QString token = client.sessionId();
    // The fields are joined with "+" and not "&", so an ordinary query parser would see a single
    // "u" holding the token and everything after it.
    const DevServerProcess::Answer form
        = server.request(loginPage + QStringLiteral("?u=%1+AgentVersion=2.4.311.0+AgentType=1").arg(token));
    EXPECT_TRUE(form.body.contains("<form method=\"post\"")) << form.body.toStdString();
    // The closing quote right after the token shows that the server cut the agent version and type
    // off before putting the token into the form.
    EXPECT_TRUE(form.body.contains("value=\"" + token.toUtf8() + "\""));
    EXPECT_TRUE(form.body.contains("ForgetPassword.aspx"));

    // The agent's login logic refuses the configuration until the page has
    // tied the token to a user.
    QStringList alerts;
    EXPECT_FALSE(loadConfiguration(&alerts));
    // Fatal, because constFirst() on the next line must not be called on an empty list.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.constFirst().contains(QStringLiteral("INVALID_TOKEN"))) << alerts.constFirst().toStdString();

    signInClient(QStringLiteral("sample"), QStringLiteral("wrong"));
    EXPECT_FALSE(loadConfiguration());
    signInClient(QStringLiteral("nobody"), QStringLiteral("sample"));
    EXPECT_FALSE(loadConfiguration());

    signInClient();
    EXPECT_TRUE(loadConfiguration());
}

TEST_F(DevServerWebTest, TheStoredSignInInTheLoginQuerySignsInWithoutTheForm)
{
    // The agent appends the stored sign-in, each part percent-encoded, with
    // "+" between the fields.
    DevServerProcess withOddPassword({}, R"({"users": [{"name": "ann@example.net", "password": "p+w,d&x=1 %rd#"}]})");
    ASSERT_TRUE(withOddPassword.isReady());
    // The token is made up here and the server has not seen it before: the agent's side chooses
    // the token, and signing in is what makes it known.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // All three values go into one arg() call, which replaces the markers in a single pass. With
    // chained calls, an escape such as %20 in an inserted value could be taken for a marker. The
    // password contains the plus, comma and equals sign that also separate the query's fields, so
    // decoding the query before splitting it would break the password apart.
    const QString query = QStringLiteral("?u=%1+AgentVersion=2.4.311.0+AgentType=1+AutoLoginToken=%2,%3")
                              .arg(token, escapedUTF8String(QStringLiteral("ann@example.net")),
                                   escapedUTF8String(QStringLiteral("p+w,d&x=1 %rd#")));
    const DevServerProcess::Answer page = withOddPassword.request(loginPage + query);
    EXPECT_TRUE(page.body.contains("window.close()")) << page.body.toStdString();

    // The closing page alone does not prove that a session exists, so the same token is used for a
    // configuration request, which succeeds only for a token tied to a user.
    const DevServerProcess::Answer configuration = withOddPassword.request(
        QStringLiteral("/TARN.WebApp.Public/Services/AgentServices.asmx/GetAgentConfiguration_Transitional?"
                       "agentTokenID=")
        + token);
    EXPECT_TRUE(configuration.body.startsWith("<AgentConfiguration>")) << configuration.body.toStdString();
}

TEST_F(DevServerWebTest, TheSessionsControlIssuesATokenTiedToAKnownUserOnly)
{
    // This control takes just a user name, without a password, and answers with JSON that holds a
    // ready signed-in token.
    const DevServerProcess::Answer issued = server.request(QStringLiteral("/devserver/sessions"), "user=sample");
    ASSERT_EQ(issued.status, 200) << issued.body.toStdString();
    const QString token = QJsonDocument::fromJson(issued.body).object().value(QStringLiteral("token")).toString();
    // QUuid::fromString() gives a null UUID for malformed text, so this checks that the token is
    // well formed.
    EXPECT_FALSE(QUuid::fromString(token).isNull()) << token.toStdString();
    EXPECT_EQ(token, token.toLower());
    const DevServerProcess::Answer configuration = server.request(
        QStringLiteral("/TARN.WebApp.Public/Services/AgentServices.asmx/GetAgentConfiguration_Transitional?"
                       "agentTokenID=")
        + token);
    EXPECT_TRUE(configuration.body.startsWith("<AgentConfiguration>")) << configuration.body.toStdString();
    EXPECT_NE(server.request(QStringLiteral("/devserver/sessions"), "user=sample").body, issued.body)
        << "every call issues a token of its own";

    // An empty body differs from a null one: "" is still sent as a POST that names no user, while
    // QByteArray() turns the request into a GET.
    const struct {
        const char* label;
        QByteArray body; // null for a GET
    } refused[] = {
        {"an unknown user", "user=nobody"},
        {"no user", ""},
        {"a GET", QByteArray()},
    };
    for (const auto& c : refused) {
        const DevServerProcess::Answer answer = server.request(QStringLiteral("/devserver/sessions"), c.body);
        EXPECT_EQ(answer.status, 404) << c.label;
        EXPECT_TRUE(QJsonDocument::fromJson(answer.body).object().contains(QStringLiteral("error"))) << c.label;
    }
}

TEST_F(DevServerWebTest, TheConfigurationGivesTheAgentAWholeSessionPointingAtTheStandIn)
{
    DevServerProcess configured({}, R"({"users": [{
        "name": "ads", "password": "pw", "contactId": "C-9", "contactName": "Ad Agency", "contactListId": "L-1",
        "organizations": [{"name": "North Star", "id": "1234"}, {"name": "Blue", "id": "77"}],
        "canUpload": true, "canRelease": true, "useAspera": false, "productType": "3",
        "audioGenres": ["Pop & Rock", "Jazz"], "videoGenres": ["Spot"], "locationId": 42,
        "aspera": {"host": "aspera.local", "identity": "id-1", "passphrase": "secret"}}],
        "sessionMinutes": 90})");
    ASSERT_TRUE(configured.isReady());
    // From here the client and the login logic talk to the second server. The fixture's own server
    // keeps running but takes no further part in this test.
    defaults.setString(QStringLiteral("tarnHost"), configured.authority());
    // The form is filled in by hand because signInClient() posts to the fixture's server, which
    // does not know this user.
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("u"), client.sessionId());
    form.addQueryItem(QStringLiteral("username"), QStringLiteral("ads"));
    form.addQueryItem(QStringLiteral("password"), QStringLiteral("pw"));
    configured.request(loginPage, form.query(QUrl::FullyEncoded).toUtf8());

    const std::optional<QVariantMap> session = loadConfiguration();
    ASSERT_TRUE(session);
    const QString port = QString::number(configured.uploadPort());
    // The keys are those of the finished session dictionary and differ from the server's settings:
    // contactId "C-9" arrives as contactID, and sessionMinutes 90 as timeout "90". They are looked
    // up exactly as spelled here.
    const QVariantMap expected{
        {"contactID", "C-9"},
        {"contactName", "Ad Agency"},
        {"contactListId", "L-1"},
        {"productType", "3"},
        {"canUpload", true},
        {"canRelease", true},
        {"useAspera", false},
        {"audioGenres", QStringList{"Pop & Rock", "Jazz"}},
        {"videoGenres", QStringList{"Spot"}},
        {"limelightLocationID", 42},
        {"asperaHost", "aspera.local"},
        {"asperaIdentity", "id-1"},
        {"asperaPassphase", "secret"},
        {"uploadSocketHost2", "127.0.0.1"},
        {"uploadSocketPort2", port},
        {"downloadSocketHost", "127.0.0.1"},
        {"downloadSocketPort", QString::number(configured.downloadPort())},
        {"timeout", "90"},
        {"sessionId", client.sessionId()},
    };
    // Comparing as text lets a number or flag match whether it is stored as such or as a string,
    // so 42 equals "42". A string list converts to text only when it has exactly one entry:
    // videoGenres is really compared here, while the two audioGenres give an empty string on both
    // sides.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(session->value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    // Compares the two entries as a list, since the text comparison in the loop cannot see them.
    EXPECT_EQ(session->value("audioGenres").toStringList(), expected.value("audioGenres").toStringList());
    const QVariantList organizations = session->value("organizations").toList();
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(organizations.size(), 2);
    EXPECT_EQ(organizations[0].toMap().value("name").toString(), "North Star");
    EXPECT_EQ(organizations[0].toMap().value("id").toString(), "1234");

    // The help page the configuration names is served, and so is the one
    // the agent asks for, and the landing page greets the signed-in contact.
    const QUrl help(session->value("helpUrl").toString());
    EXPECT_EQ(configured.request(help.path()).status, 200);
    UrlError error;
    // The answer is a small XML document whose root element holds just the path, which has to
    // agree with the path of the full URL in the configuration.
    const std::shared_ptr<pugi::xml_document> helpPath = client.webRequestWithUrlString(
        pathForOperation(TARNAgentOperation::GetUnsecureWebsiteHelpUrl), QString(), &error);
    ASSERT_TRUE(helpPath);
    EXPECT_EQ(QString::fromUtf8(helpPath->document_element().text().as_string()), help.path());
    EXPECT_TRUE(configured
                    .request(QStringLiteral("/TARN.WebApp.Public/Manager/Agent/LaunchPage/AgentLaunchPage.aspx?"
                                            "agentTokenID=")
                             + client.sessionId())
                    .body.contains("Welcome, Ad Agency"));
}

TEST_F(DevServerWebTest, PollsOfferOneWaitingDeliveryAtATimeUntilItIsReportedCompleted)
{
    signInClient();
    // With a signed-in token and an empty outbox the poll is still a refusal, but under a code
    // other than the two token errors. That is how "nothing waiting" differs from "sign in again".
    const TARNServiceReply empty = send(TARNAgentOperation::DownloadAsset);
    EXPECT_TRUE(empty.isRefused());
    EXPECT_NE(empty.errorCode(), QStringLiteral("TOKEN_EXPIRED"));
    EXPECT_NE(empty.errorCode(), QStringLiteral("INVALID_TOKEN"));

    const QByteArray song(70000, 's');
    server.addDelivery(QStringLiteral("a-song.mp3"), song,
                       "<Download><Audio><Title>Song</Title><Artist>Ann</Artist><TrackNumber> 3 </TrackNumber>"
                       "</Audio><Release><Title>Debut</Title><Artist>Ann</Artist><ReleaseID>55</ReleaseID>"
                       "</Release></Download>");
    server.addDelivery(QStringLiteral("b-spot.mov"), QByteArray(1000, 'v'));
    // First in the order of names, but its sidecar is no "Download": passed over.
    server.addDelivery(QStringLiteral("0-broken.wav"), QByteArray(10, 'b'), "<Upload><Audio/></Upload>");

    // Files are offered in the order of their names, so a-song.mp3 comes before b-spot.mov once
    // 0-broken.wav has been passed over.
    const std::shared_ptr<MediaAsset> first = poll();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, QStringLiteral("Audio"));
    EXPECT_EQ(first->title, QStringLiteral("Song"));
    // The sidecar has " 3 " with blanks around the digit, so this also checks that they are
    // trimmed on the way.
    EXPECT_EQ(first->trackNumber, QStringLiteral("3"));
    EXPECT_EQ(first->releaseTitle, QStringLiteral("Debut"));
    EXPECT_EQ(first->releaseID, QStringLiteral("55"));
    EXPECT_EQ(first->expectedHash, QString::fromLatin1(md5(song)));
    EXPECT_EQ(first->assetFileSize, QStringLiteral("70000"));
    EXPECT_EQ(first->urlFileName(), QStringLiteral("a-song.mp3"));
    EXPECT_FALSE(first->isEncrypted);

    // The file URL serves the bytes; a URL with another ticket serves nothing.
    const QUrl url(first->downloadUrl);
    // The request needs the query as well as the path, because the ticket that opens the file is
    // in the query.
    EXPECT_EQ(server.request(url.path() + QLatin1Char('?') + url.query()).body, song);
    EXPECT_EQ(server.request(url.path() + QStringLiteral("?ticket=forged")).status, 404);

    // Offered again until the agent reports it; the sidecar asks work meanwhile.
    EXPECT_EQ(poll()->mediaValueId, first->mediaValueId);
    // These IDs come from the poll's answer and identify the delivery in later calls, both when
    // asking for its description and when reporting its outcome.
    const QHash<QString, QString> ids{{"mediaID", first->mediaId},
                                      {"mediaValueID", first->mediaValueId},
                                      {"metaTypeID", first->metaTypeId},
                                      {"releaseID", first->releaseID}};
    const TARNServiceReply description = send(TARNAgentOperation::GetAssetXml, ids);
    ASSERT_FALSE(description.failed());
    EXPECT_FALSE(description.isRefused());
    EXPECT_STREQ(description.root().child("Audio").child_value("Title"), "Song");

    // Reporting completion moves the file from the outbox to the delivered folder, which is what
    // lets the next poll go on to the second file.
    EXPECT_FALSE(send(TARNAgentOperation::DownloadAssetCompleted, ids).failed());
    EXPECT_FALSE(QFileInfo::exists(server.statePath(QStringLiteral("outbox/a-song.mp3"))));
    EXPECT_TRUE(QFileInfo::exists(server.statePath(QStringLiteral("delivered/a-song.mp3"))));

    // This delivery was added without a sidecar, so its details come from the file: b-spot.mov
    // gives the type Video and the title b-spot, and the release ID is -1.
    const std::shared_ptr<MediaAsset> second = poll();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->type, QStringLiteral("Video"));
    EXPECT_EQ(second->title, QStringLiteral("b-spot"));
    EXPECT_EQ(second->releaseID, QStringLiteral("-1"));

    const QJsonArray calls = server.journal(QStringLiteral("download-calls"));
    QStringList completed;
    for (const QJsonValue& call : calls)
        if (call[QStringLiteral("operation")].toString() == QLatin1String("DownloadAsset_Completed"))
            completed << call[QStringLiteral("mediaValueID")].toString() + QLatin1Char('/')
                    + call[QStringLiteral("releaseID")].toString();
    // Each completed call is noted as "mediaValueID/releaseID". Comparing with a one-entry list
    // checks both the IDs and that completion was recorded exactly once.
    EXPECT_EQ(completed, QStringList{first->mediaValueId + QStringLiteral("/55")});
}

TEST_F(DevServerWebTest, AFailedOrCancelledDeliveryIsHeldBackAndStaysInTheOutbox)
{
    signInClient();
    server.addDelivery(QStringLiteral("one.wav"), QByteArray(100, '1'));
    server.addDelivery(QStringLiteral("two.wav"), QByteArray(100, '2'));
    const std::shared_ptr<MediaAsset> first = poll();
    ASSERT_TRUE(first);
    // Unlike a completion, this report leaves the file where it is; the server only stops offering
    // it.
    send(TARNAgentOperation::DownloadAssetFailed,
         {{"mediaValueID", first->mediaValueId}, {"releaseID", first->releaseID}});
    const std::shared_ptr<MediaAsset> second = poll();
    ASSERT_TRUE(second);
    // The first file is still in the outbox, so a different ID shows that the failure report is
    // holding it back.
    EXPECT_NE(second->mediaValueId, first->mediaValueId);
    send(TARNAgentOperation::DownloadAssetCancelled,
         {{"mediaValueID", second->mediaValueId}, {"releaseID", second->releaseID}});
    // Both files are now held back, one after a failure and one after a cancellation, so the poll
    // finds nothing although the outbox is not empty.
    EXPECT_FALSE(poll());
    EXPECT_TRUE(QFileInfo::exists(server.statePath(QStringLiteral("outbox/one.wav"))));
    EXPECT_TRUE(QFileInfo::exists(server.statePath(QStringLiteral("outbox/two.wav"))));
}

TEST_F(DevServerWebTest, DeliveryUrlsComeWithOrWithoutAQueryAndEncryptedOnesAsTheAgentRecognisesThem)
{
    signInClient();
    struct Case {
        const char* file;
        QByteArray sidecar;
        const char* urlFileName;
        bool encrypted;
    };
    // Each sidecar leads to a different kind of URL: "plain" gives the agent no file name, so it
    // falls back to download.tmp, "limelight" keeps the name, and an encrypted file gets .tarn
    // added to it.
    const Case cases[] = {
        {"plain.mp3", "<Download url=\"plain\"><Audio/></Download>", "download.tmp", false},
        {"lime.mp3", "<Download url=\"limelight\"><Audio/></Download>", "lime.mp3", false},
        {"secret.mp3", "<Download encrypted=\"true\"><Audio/></Download>", "secret.mp3.tarn", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        server.addDelivery(QString::fromLatin1(c.file), QByteArray(5000, 'x'), c.sidecar);
        const std::shared_ptr<MediaAsset> asset = poll();
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->urlFileName(), QString::fromLatin1(c.urlFileName));
        EXPECT_EQ(asset->isEncrypted, c.encrypted);
        const QUrl url(asset->downloadUrl);
        // The question mark is added only when there is a query, because one of the URL forms
        // under test has none.
        const QByteArray served
            = server
                  .request(url.path(QUrl::FullyEncoded) + (url.hasQuery() ? QLatin1Char('?') + url.query() : QString()))
                  .body;
        // The announced hash and size describe the bytes as served. For the encrypted file that
        // means the encrypted content, not the 5000 bytes put into the outbox.
        EXPECT_EQ(md5(served), asset->expectedHash.toLatin1());
        EXPECT_EQ(served.size(), asset->assetFileSize.toLongLong());
        // Both sides are booleans: the served bytes must equal the original exactly when the case
        // is not an encrypted one.
        EXPECT_EQ(served == QByteArray(5000, 'x'), !c.encrypted);
        // Completing the delivery clears the way for the next case. Without it the next poll would
        // offer this file again.
        send(TARNAgentOperation::DownloadAssetCompleted,
             {{"mediaID", asset->mediaId}, {"mediaValueID", asset->mediaValueId}, {"releaseID", asset->releaseID}});
    }
}

namespace {

// One GET of a file URL with an optional "Range" header, redirects not
// followed, as the client sees it.
struct FileAnswer {
    int status = 0;
    QByteArray contentRange;
    QByteArray location;
    QByteArray body;
};

FileAnswer fetchFile(const QString& url, const QByteArray& range)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    FileAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      reply->rawHeader("Content-Range"), reply->rawHeader("Location"), reply->readAll()};
    delete reply;
    return answer;
}

} // namespace

TEST_F(DevServerWebTest, FileUrlsServeTheRangeAskedForAndRefuseOneThatStartsPastTheEnd)
{
    signInClient();
    const QByteArray content = randomBytes(1000, 11);
    server.addDelivery(QStringLiteral("song.mp3"), content);
    const std::shared_ptr<MediaAsset> asset = poll();
    ASSERT_TRUE(asset);
    const struct {
        QByteArray range;
        int status;
        QByteArray contentRange;
        QByteArray body;
    } cases[] = {
        {"", 200, "", content},
        {"bytes=100-", 206, "bytes 100-999/1000", content.mid(100)},
        {"bytes=100-199", 206, "bytes 100-199/1000", content.mid(100, 100)},
        {"bytes=900-5000", 206, "bytes 900-999/1000", content.mid(900)},
        {"bytes=-10", 206, "bytes 990-999/1000", content.mid(990)},
        {"bytes=0-", 206, "bytes 0-999/1000", content},
        {"bytes=1000-", 416, "bytes */1000", ""},
        {"bytes=5000-6000", 416, "bytes */1000", ""},
        // Headers it does not read are ignored, as a server may.
        {"bytes=0-1,5-6", 200, "", content},
        {"bytes=9-3", 200, "", content},
        {"items=1-", 200, "", content},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.toStdString());
        const FileAnswer answer = fetchFile(asset->downloadUrl, c.range);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.contentRange, c.contentRange);
        EXPECT_EQ(answer.body, c.body);
    }
    const QJsonArray requests = server.journal(QStringLiteral("file-requests"));
    ASSERT_EQ(requests.size(), qsizetype(std::size(cases)));
    EXPECT_EQ(requests[1][QStringLiteral("range")].toString(), QStringLiteral("bytes=100-"));
    EXPECT_EQ(requests[1][QStringLiteral("status")].toInt(), 206);
    EXPECT_EQ(requests[1][QStringLiteral("offset")].toInteger(), 100);
    EXPECT_EQ(requests[1][QStringLiteral("length")].toInteger(), 900);
    EXPECT_FALSE(requests[0].toObject().contains(QStringLiteral("range")));

    // What each answer handed over, once its connection went: the whole file,
    // then the part from byte 100.
    const auto handedOver = [this] { return server.journal(QStringLiteral("file-transfers")); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver().size() >= 2; }, 5000));
    EXPECT_EQ(handedOver()[0][QStringLiteral("sent")].toInteger(), 1000);
    EXPECT_EQ(handedOver()[0][QStringLiteral("offset")].toInteger(), 0);
    EXPECT_EQ(handedOver()[1][QStringLiteral("sent")].toInteger(), 900);
    EXPECT_EQ(handedOver()[1][QStringLiteral("offset")].toInteger(), 100);
    EXPECT_EQ(handedOver()[1][QStringLiteral("file")].toString(), QStringLiteral("song.mp3"));
}

TEST_F(DevServerWebTest, ADeliveryCanIgnoreRangesMisplaceThemOrRedirect)
{
    signInClient();
    const QByteArray content = randomBytes(1000, 12);
    struct Case {
        const char* file;
        QByteArray sidecar;
        int status;
        QByteArray contentRange;
        QByteArray location; // a pattern of it
        QByteArray body;
    };
    const Case cases[] = {
        {"a-ignore.mp3", R"(<Download ranges="ignore"><Audio/></Download>)", 200, "", "", content},
        {"b-start.mp3", R"(<Download ranges="fromStart"><Audio/></Download>)", 206, "bytes 0-999/1000", "", content},
        {"c-hops.mp3", R"(<Download redirects="2"><Audio/></Download>)", 302, "", "hop=1", ""},
        {"d-away.mp3", R"(<Download redirectTo="file:///etc/passwd"><Audio/></Download>)", 302, "",
         "file:///etc/passwd", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        server.addDelivery(QString::fromLatin1(c.file), content, c.sidecar);
        const std::shared_ptr<MediaAsset> asset = poll();
        ASSERT_TRUE(asset);
        const FileAnswer answer = fetchFile(asset->downloadUrl, "bytes=500-");
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.contentRange, c.contentRange);
        EXPECT_TRUE(answer.location.contains(c.location)) << answer.location.toStdString();
        EXPECT_EQ(answer.body, c.body);
        send(TARNAgentOperation::DownloadAssetCompleted,
             {{"mediaID", asset->mediaId}, {"mediaValueID", asset->mediaValueId}, {"releaseID", asset->releaseID}});
    }
}

TEST_F(DevServerWebTest, TheDecryptToolOpensWhatTheStandInEncrypted)
{
    signInClient();
    QByteArray original;
    // The values run 0, 7, 14 and so on, wrap at 251 (i = 36 gives 252 % 251 = 1) and repeat every
    // 251 bytes. That length does not line up with block sizes that are powers of two, so lost or
    // swapped blocks would show in the comparison.
    for (int i = 0; i < 300000; ++i)
        original.append(char(i * 7 % 251));
    server.addDelivery(QStringLiteral("enc.wav"), original, "<Download encrypted=\"true\"><Audio/></Download>");
    const std::shared_ptr<MediaAsset> asset = poll();
    ASSERT_TRUE(asset);
    ASSERT_TRUE(asset->isEncrypted);
    const QUrl url(asset->downloadUrl);
    // The offered name ends in .tarn, so the encrypted file and the decrypted enc.wav can lie in
    // the same folder without overwriting each other.
    const QString encrypted = folder.filePath(asset->urlFileName());
    DevServerProcess::writeFile(encrypted, server.request(url.path() + QLatin1Char('?') + url.query()).body);

    // The tool finds the key where the stand-in made it, in the user's
    // configuration folder.
    QProcess tool;
    tool.setProcessEnvironment(server.environment());
    const QString decrypted = folder.filePath(QStringLiteral("enc.wav"));
    tool.start(QStringLiteral(TARNDECRYPT_PATH), {"-in:" + encrypted, "-out:" + decrypted});
    // The exit code means something only once the tool has ended, so running out of time stops the
    // test here.
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardOutput().toStdString();
    QFile file(decrypted);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
}

TEST_F(DevServerWebTest, AnExpiredSessionIsRefusedWithTokenExpired)
{
    signInClient();
    // Shows that the session was good beforehand, so that the code seen after the next step can be
    // put down to the expiry.
    EXPECT_NE(send(TARNAgentOperation::DownloadAsset).errorCode(), QStringLiteral("TOKEN_EXPIRED"));
    // Sessions are ended by user name, so the client's token is hit without being named.
    ASSERT_EQ(server.request(QStringLiteral("/devserver/expire-tokens"), "user=sample").status, 200);
    EXPECT_EQ(send(TARNAgentOperation::DownloadAsset).errorCode(), QStringLiteral("TOKEN_EXPIRED"));

    client.clearSessionId();
    // The server distinguishes a token it knows but has ended, TOKEN_EXPIRED, from one that is
    // tied to no user, INVALID_TOKEN.
    EXPECT_EQ(send(TARNAgentOperation::DownloadAsset).errorCode(), QStringLiteral("INVALID_TOKEN"));

    // Sessions also end by themselves after the configured time.
    DevServerProcess shortLived({}, R"({"sessionMinutes": 0})");
    // With a session length of 0 minutes the session is over as soon as it begins, so the test
    // need not wait.
    defaults.setString(QStringLiteral("tarnHost"), shortLived.authority());
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("u"), client.sessionId());
    form.addQueryItem(QStringLiteral("username"), QStringLiteral("sample"));
    form.addQueryItem(QStringLiteral("password"), QStringLiteral("sample"));
    shortLived.request(loginPage, form.query(QUrl::FullyEncoded).toUtf8());
    // TOKEN_EXPIRED and not INVALID_TOKEN shows that the sign-in was accepted and the session then
    // ran out.
    EXPECT_EQ(send(TARNAgentOperation::DownloadAsset).errorCode(), QStringLiteral("TOKEN_EXPIRED"));
}

TEST_F(DevServerWebTest, AHeldBackAnswerStillComes)
{
    signInClient();
    // Set only after signing in, and limited to DownloadAsset, so the sign-in itself is not slowed
    // down.
    ASSERT_TRUE(server.setFaults("delayTarget=DownloadAsset&delayMilliseconds=1500"));
    QElapsedTimer clock;
    clock.start();
    const TARNServiceReply reply = send(TARNAgentOperation::DownloadAsset);
    EXPECT_FALSE(reply.failed());
    // The outbox is empty, so a refusal is the normal answer. What counts is that it arrived late
    // instead of the call failing.
    EXPECT_TRUE(reply.isRefused());
    // The bound lies 100 ms below the delay to allow for timer differences. There is no upper
    // bound, so a slow machine does not fail the test.
    EXPECT_GE(clock.elapsed(), 1400);
}

TEST_F(DevServerWebTest, AnAnswerCanBeReplacedByAnHttpErrorAsOftenAsAsked)
{
    // A status of 200 is no error, so the server turns the setting down and setFaults() returns
    // false.
    EXPECT_FALSE(server.setFaults("errorStatus=200"));
    // The error is used up by matching requests: with errorTimes=2 the first two requests for the
    // login page get 503 and the third gets the real page.
    ASSERT_TRUE(server.setFaults("errorTarget=AgentLogin&errorStatus=503&errorTimes=2"));
    const QString page = loginPage + QStringLiteral("?u=%1+AgentVersion=2.4.311.0+AgentType=1").arg(client.sessionId());
    EXPECT_EQ(server.request(page).status, 503);
    EXPECT_EQ(server.request(page).status, 503);
    const DevServerProcess::Answer third = server.request(page);
    EXPECT_EQ(third.status, 200);
    EXPECT_TRUE(third.body.contains("<form method=\"post\"")) << third.body.toStdString();
}

TEST_F(DevServerWebTest, TheErrorSwitchReachesTheFileUrlsAsOftenAsAsked)
{
    signInClient();
    const QByteArray data = randomBytes(40000, 21);
    server.addDelivery(QStringLiteral("tune.mp3"), data);
    const std::shared_ptr<MediaAsset> asset = poll();
    ASSERT_TRUE(asset);

    const struct {
        const char* faults;
        QList<int> statuses; // of the file URL, one request after another
    } cases[] = {
        {"errorTarget=files&errorStatus=503&errorTimes=2", {503, 503, 200}},
        {"errorTarget=*&errorStatus=500", {500, 200}},
        {"errorTarget=DownloadAsset&errorStatus=500", {200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        ASSERT_TRUE(server.setFaults(c.faults));
        for (const int status : c.statuses) {
            const DevServerProcess::Answer answer = fetch(*asset);
            EXPECT_EQ(answer.status, status);
            EXPECT_EQ(answer.body == data, status == 200);
        }
        server.request(QStringLiteral("/devserver/faults"), "clear=1");
    }
}

TEST_F(DevServerWebTest, ACallAnsweredWithAnErrorChangesNothingAndIsJournalledWithItsStatus)
{
    signInClient();
    const QString otherToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto ids = [](const MediaAsset& asset) {
        return QStringLiteral("&mediaID=%1&mediaValueID=%2&releaseID=%3")
            .arg(asset.mediaId, asset.mediaValueId, asset.releaseID);
    };
    const QString upload = QStringLiteral("&uploadToken=up-7&UploadGuid=as-7");
    const auto offered = [this](const QString& name) {
        const std::shared_ptr<MediaAsset> asset = poll();
        return asset && asset->originalFileName == name;
    };
    struct Case {
        const char* target;
        QString name; // the delivery the case works on, if any
        std::function<DevServerProcess::Answer(const MediaAsset*)> make;
        // Whether what the call would change is still as it was before.
        std::function<bool()> unchanged;
    };
    const Case cases[] = {
        {"DownloadAsset_Completed", QStringLiteral("a.wav"),
         [&](const MediaAsset* a) { return call("AgentDownloadServices", "DownloadAsset_Completed", ids(*a)); },
         [&] { return QFileInfo::exists(server.statePath("outbox/a.wav")) && offered("a.wav"); }},
        {"DownloadAsset_Failed", QStringLiteral("b.wav"),
         [&](const MediaAsset* a) { return call("AgentDownloadServices", "DownloadAsset_Failed", ids(*a)); },
         [&] { return offered("b.wav"); }},
        {"DownloadAsset_Cancelled", QStringLiteral("c.wav"),
         [&](const MediaAsset* a) { return call("AgentDownloadServices", "DownloadAsset_Cancelled", ids(*a)); },
         [&] { return offered("c.wav"); }},
        {"SaveAssetMetaData_Transitional", QString(),
         [&](const MediaAsset*) {
             return call("AgentServices", "SaveAssetMetaData_Transitional",
                         "&uploadToken=up-7&assetToken=as-7&assetMetaDataXML=%3CUpload%2F%3E");
         },
         [&] { return !QFileInfo::exists(server.statePath("inbox/up-7/as-7/metadata.xml")); }},
        {"CommitUploadNew_Transitional", QString(),
         [&](const MediaAsset*) { return call("AgentServices", "CommitUploadNew_Transitional", upload); },
         [&] { return !QFileInfo::exists(server.statePath("inbox/up-7/as-7/committed")); }},
        {"AbortUploadNew", QString(),
         [&](const MediaAsset*) { return call("AgentServices", "AbortUploadNew", upload); },
         [&] { return !QFileInfo::exists(server.statePath("inbox/up-7/as-7/aborted")); }},
        {"AgentLogin", QString(),
         [&](const MediaAsset*) {
             return server.request(loginPage, "u=" + otherToken.toUtf8() + "&username=sample&password=sample");
         },
         [&] {
             return server
                 .request("/TARN.WebApp.Public/Services/AgentServices.asmx/GetAgentConfiguration_Transitional?"
                          "agentTokenID="
                          + otherToken)
                 .body.contains("INVALID_TOKEN");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::shared_ptr<MediaAsset> asset;
        if (!c.name.isEmpty()) {
            server.addDelivery(c.name, randomBytes(3000, 8));
            asset = poll();
            ASSERT_TRUE(asset);
            ASSERT_EQ(asset->originalFileName, c.name);
        }
        ASSERT_TRUE(server.setFaults("errorTarget=" + QByteArray(c.target) + "&errorStatus=500"));
        EXPECT_EQ(c.make(asset.get()).status, 500);
        EXPECT_TRUE(c.unchanged()) << "the error answer changed the state";
        // The switch is spent: the same call now does what it does.
        EXPECT_EQ(c.make(asset.get()).status, 200);
        EXPECT_FALSE(c.unchanged()) << "the call that went through changed nothing";
    }

    // The calls answered with an error are in the journals, marked so.
    const auto journalled = [this](const QString& journal) {
        QStringList calls;
        for (const QJsonValue& entry : server.journal(journal)) {
            const QString operation = entry[QStringLiteral("operation")].toString();
            if (operation.startsWith(QLatin1String("DownloadAsset_")) || journal == QLatin1String("upload-calls"))
                calls << operation + QLatin1Char(':') + QString::number(entry[QStringLiteral("errorStatus")].toInt());
        }
        return calls.join(QLatin1Char(' ')).toStdString();
    };
    EXPECT_EQ(journalled(QStringLiteral("download-calls")),
              "DownloadAsset_Completed:500 DownloadAsset_Completed:0 DownloadAsset_Failed:500 DownloadAsset_Failed:0 "
              "DownloadAsset_Cancelled:500 DownloadAsset_Cancelled:0");
    EXPECT_EQ(journalled(QStringLiteral("upload-calls")),
              "SaveAssetMetaData_Transitional:500 SaveAssetMetaData_Transitional:0 CommitUploadNew_Transitional:500 "
              "CommitUploadNew_Transitional:0 AbortUploadNew:500 AbortUploadNew:0");
    const QJsonArray calls = server.journal(QStringLiteral("download-calls"));
    const auto failedCompletion = std::find_if(calls.begin(), calls.end(), [](const QJsonValue& entry) {
        return entry[QStringLiteral("errorStatus")].toInt() == 500;
    });
    ASSERT_NE(failedCompletion, calls.end());
    EXPECT_FALSE((*failedCompletion)[QStringLiteral("mediaValueID")].toString().isEmpty())
        << "a journalled error names the delivery it was about";
}

TEST_F(DevServerWebTest, TheCorruptDigestSwitchGivesAnOfferAWrongMD5ForTheFileItServes)
{
    signInClient();
    ASSERT_TRUE(server.setFaults("corruptMD5=1"));
    EXPECT_FALSE(poll()) << "nothing waits";

    const QByteArray data = randomBytes(60000, 9);
    // A sidecar's own digest is replaced too, so that the offer never
    // matches what is served.
    server.addDelivery(QStringLiteral("clip.mov"), data,
                       "<Download><Video><CRCCheck>" + md5(data).toUpper() + "</CRCCheck></Video></Download>");
    const std::shared_ptr<MediaAsset> corrupted = poll();
    ASSERT_TRUE(corrupted);
    const DevServerProcess::Answer served = fetch(*corrupted);
    EXPECT_EQ(served.body, data) << "the bytes themselves are served whole";
    EXPECT_EQ(corrupted->expectedHash.size(), 32);
    EXPECT_NE(corrupted->expectedHash.toLower().toStdString(), md5(served.body).toStdString());

    const std::shared_ptr<MediaAsset> honest = poll();
    ASSERT_TRUE(honest);
    EXPECT_EQ(honest->expectedHash.toLower().toStdString(), md5(fetch(*honest).body).toStdString());
}

TEST_F(DevServerWebTest, TheExpireTokenSwitchEndsTheSessionAtTheNamedCallWhichChangesNothing)
{
    signInClient();
    server.addDelivery(QStringLiteral("song.wav"), randomBytes(2000, 12));
    const std::shared_ptr<MediaAsset> asset = poll();
    ASSERT_TRUE(asset);
    const QHash<QString, QString> ids{
        {"mediaID", asset->mediaId}, {"mediaValueID", asset->mediaValueId}, {"releaseID", asset->releaseID}};

    ASSERT_TRUE(server.setFaults("expireTokenAt=DownloadAsset_Completed"));
    ASSERT_TRUE(poll()) << "another call is answered as ever";
    EXPECT_EQ(send(TARNAgentOperation::DownloadAssetCompleted, ids).errorCode(), QStringLiteral("TOKEN_EXPIRED"));
    EXPECT_TRUE(QFileInfo::exists(server.statePath(QStringLiteral("outbox/song.wav")))) << "nothing was completed";
    EXPECT_EQ(send(TARNAgentOperation::DownloadAsset).errorCode(), QStringLiteral("TOKEN_EXPIRED"))
        << "the session has ended for every call";

    // Signed in again, the same delivery is offered and its completion is
    // taken: the switch was spent.
    client.clearSessionId();
    signInClient();
    const std::shared_ptr<MediaAsset> again = poll();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->mediaValueId, asset->mediaValueId);
    const TARNServiceReply completed = send(TARNAgentOperation::DownloadAssetCompleted, ids);
    EXPECT_FALSE(completed.failed());
    EXPECT_FALSE(completed.isRefused()) << completed.errorCode().toStdString();
    EXPECT_TRUE(QFileInfo::exists(server.statePath(QStringLiteral("delivered/song.wav"))));

    // The configuration call can be the one too, and "*" names any call.
    const QString configuration = QStringLiteral(
        "/TARN.WebApp.Public/Services/AgentServices.asmx/GetAgentConfiguration_Transitional?agentTokenID=");
    for (const char* target : {"GetAgentConfiguration_Transitional", "*"}) {
        SCOPED_TRACE(target);
        const QString token = server.signIn();
        ASSERT_TRUE(server.setFaults(QByteArray("expireTokenAt=") + target));
        EXPECT_TRUE(server.request(configuration + token).body.contains("TOKEN_EXPIRED"));
        const QString fresh = server.signIn();
        EXPECT_TRUE(server.request(configuration + fresh).body.startsWith("<AgentConfiguration>"));
    }
}

TEST_F(DevServerWebTest, TheTruncateSwitchEndsAFileAnswerShortOfItsLengthAsOftenAsAsked)
{
    signInClient();
    const QByteArray data = randomBytes(300000, 14);
    server.addDelivery(QStringLiteral("long.mp3"), data);
    const std::shared_ptr<MediaAsset> asset = poll();
    ASSERT_TRUE(asset);
    const QUrl url(asset->downloadUrl);
    // The answer as it comes off the wire: its announced length and its body.
    const auto raw = [&] {
        PlainSocket socket(server.host(), server.httpPort());
        socket.send("GET " + url.path(QUrl::FullyEncoded).toUtf8() + '?' + url.query(QUrl::FullyEncoded).toUtf8()
                    + " HTTP/1.1\r\nHost: " + server.authority().toUtf8() + "\r\n\r\n");
        const QByteArray answer = socket.receive();
        const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
        const QRegularExpression length(QStringLiteral("Content-Length: (\\d+)"));
        return std::pair{length.match(QString::fromLatin1(answer.left(headerEnd))).captured(1).toLongLong(),
                         answer.mid(headerEnd + 4)};
    };

    ASSERT_TRUE(server.setFaults("truncateFileAt=100000&truncateFileTimes=2"));
    for (int cut = 0; cut < 2; ++cut) {
        SCOPED_TRACE(cut);
        const auto [announced, body] = raw();
        EXPECT_EQ(announced, data.size());
        EXPECT_EQ(body, data.left(100000));
    }
    const auto [announced, body] = raw();
    EXPECT_EQ(announced, data.size());
    EXPECT_EQ(body, data);

    // An HTTP client takes the short answer for a broken transfer: an error,
    // or (as Qt may report a close that lands with the last bytes read) a
    // body short of the length announced, never the whole file.
    ASSERT_TRUE(server.setFaults("truncateFileAt=5000"));
    const DevServerProcess::Answer cut = fetch(*asset);
    EXPECT_TRUE(cut.error != QNetworkReply::NoError || cut.body.size() < data.size())
        << cut.error << " with " << cut.body.size() << " bytes";
    EXPECT_LE(cut.body.size(), 5000);
    const DevServerProcess::Answer whole = fetch(*asset);
    EXPECT_EQ(whole.error, QNetworkReply::NoError);
    EXPECT_EQ(whole.body, data);
}

TEST_F(DevServerWebTest, UploadCallsAreReadAsTheUploaderEncodesThemAndKeptInTheInbox)
{
    const QString token = server.signIn();
    ASSERT_FALSE(token.isEmpty());
    // The upload calls carry the token inside this XML and not as a field of its own, so the
    // server has to decode and parse the XML to know who is calling.
    const QString contact = QStringLiteral("<ContactSchema><SchemaVersion>1</SchemaVersion><AgentVersion>3.1.9.0"
                                           "</AgentVersion><AgentType>1</AgentType><AgentTokenID>%1</AgentTokenID>"
                                           "<ContactID>1001</ContactID><ContactListID>2001</ContactListID>"
                                           "</ContactSchema>")
                                .arg(token);
    // The title contains an ampersand entity, a plus, an equals sign and a percent sign, each of
    // which would be changed by missing escaping or by decoding twice.
    const QString metadata = QStringLiteral("<Upload><Version>1</Version><Audio><Title>Rock &amp; Roll + "
                                            "Blues = 100%</Title></Audio></Upload>");
    // Puts the contact XML first in every body, so the fields passed in have to begin with "&".
    const auto call = [&](const QString& operation, const QString& fields) {
        return server.request(QStringLiteral("/TARN.WebApp.Public/Services/AgentServices.asmx/") + operation,
                              (QStringLiteral("contactInfoXML=") + escapedUTF8String(contact) + fields).toUtf8());
    };
    const DevServerProcess::Answer saved
        = call(QStringLiteral("SaveAssetMetaData_Transitional"),
               QStringLiteral("&uploadToken=up-1&assetToken=as-1&assetMetaDataXML=%1&assetHash=abc&assetTotalChunks=0")
                   .arg(escapedUTF8String(metadata)));
    EXPECT_EQ(saved.body, "<Success>true</Success>");
    // The folders come from the call: uploadToken up-1 and assetToken as-1 lead to
    // inbox/up-1/as-1.
    QFile stored(server.statePath(QStringLiteral("inbox/up-1/as-1/metadata.xml")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().contains("Rock &amp; Roll + Blues = 100%"));

    // UploadGuid takes the asset token under which metadata was saved. as-1 is known and gets a
    // media ID, while as-2 was not saved and gets an error.
    EXPECT_TRUE(
        call(QStringLiteral("CommitUploadNew_Transitional"), QStringLiteral("&uploadToken=up-1&UploadGuid=as-1"))
            .body.startsWith("<MediaID>"));
    EXPECT_TRUE(
        call(QStringLiteral("CommitUploadNew_Transitional"), QStringLiteral("&uploadToken=up-1&UploadGuid=as-2"))
            .body.startsWith("<Error>"));

    // A token that would leave the inbox is refused and nothing is written.
    EXPECT_TRUE(
        call(QStringLiteral("SaveAssetMetaData_Transitional"),
             QStringLiteral("&uploadToken=..&assetToken=escape&assetMetaDataXML=%1").arg(escapedUTF8String(metadata)))
            .body.startsWith("<Error>"));
    // Joined to the inbox path, ".." and "escape" would lead to a folder beside the inbox. The
    // next check covers the case where the ".." is merely dropped.
    EXPECT_FALSE(QFileInfo::exists(server.statePath(QStringLiteral("escape"))));
    EXPECT_FALSE(QFileInfo::exists(server.statePath(QStringLiteral("inbox/escape"))));

    // replace() changes the string it is called on, so it works on a copy. The XML stays the same
    // apart from the token, which makes the token the only reason for the refusal.
    const QString stranger = QString(contact).replace(token, QStringLiteral("not-signed-in"));
    EXPECT_TRUE(server
                    .request(QStringLiteral("/TARN.WebApp.Public/Services/AgentServices.asmx/AbortUploadNew"),
                             (QStringLiteral("contactInfoXML=") + escapedUTF8String(stranger)
                              + QStringLiteral("&uploadToken=up-1&UploadGuid=as-1"))
                                 .toUtf8())
                    .body.contains("INVALID_TOKEN"));
}

TEST_F(DevServerWebTest, TheQAReportPageShowsTheParametersItReceived)
{
    // The fileName value decodes to a script element, with %2F as the slash of its closing tag, so
    // the page has to escape it before showing it.
    const DevServerProcess::Answer page = server.request(QStringLiteral(
        "/TARN.WebApp.Public/Manager/Agent/VideoUpload/VideoQA2.aspx?videoQALevel=1&videoQAComplete=1&top=125"
        "&fileName=%3Cscript%3Ealert(1)%3C%2Fscript%3E"));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("<th>videoQALevel</th><td>1</td>"));
    EXPECT_TRUE(page.body.contains("<th>top</th><td>125</td>"));
    EXPECT_FALSE(page.body.contains("<script>alert")) << "parameters are shown as text";
}

TEST(DevServerProcessTest, StopsCleanlyOnAnInterruptAndRefusesWrongUsage)
{
    DevServerProcess server;
    ASSERT_TRUE(server.isReady());
    // stop() hands back the exit code of the server, and 0 means that it shut down in an orderly
    // way.
    EXPECT_EQ(server.stop(), 0);

    struct Case {
        const char* label;
        QStringList arguments;
    };
    // Apart from the first, each case names a state folder and makes one mistake, so the refusal
    // can have only that cause. Port 70000, for example, lies above the highest possible port,
    // 65535.
    const Case cases[] = {
        {"no state folder", {}},
        {"unknown option", {"--state", "/tmp/x", "--frobnicate"}},
        {"bad port", {"--state", "/tmp/x", "--http-port", "70000"}},
        {"bad host", {"--state", "/tmp/x", "--host", "localhost.invalid"}},
        {"unknown fault", {"--state", "/tmp/x", "--fault", "explode=1"}},
        {"certificate without key", {"--state", "/tmp/x", "--tls-certificate", "/tmp/c.pem"}},
    };
    for (const Case& c : cases) {
        QProcess process;
        process.start(QStringLiteral(TARN_DEVSERVER_PATH), c.arguments);
        // A server that accepted the arguments would go on running, so the time limit also catches
        // a mistake that went unnoticed.
        ASSERT_TRUE(process.waitForFinished(10000)) << c.label;
        EXPECT_EQ(process.exitCode(), 2) << c.label;
    }
}

TEST(DevServerTlsTest, ServesHttpsThatClientsAcceptOnlyWhenTheyTrustTheCertificate)
{
    QTemporaryDir folder;
    const QString certificate = folder.filePath(QStringLiteral("cert.pem"));
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    // Needs the openssl program on the search path. The key is written without a passphrase so
    // that the server can load it unattended, and the address is given as an alternative name
    // because the client connects to an IP address and checks the certificate against it.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

    DevServerProcess server({"--tls-certificate", certificate, "--tls-key", key});
    ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
    EXPECT_TRUE(server.baseUrl().startsWith(QStringLiteral("https://")));

    QTemporaryDir home;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), home.path()};
    defaults.setString(QStringLiteral("tarnHost"), server.authority());
    // Makes the client use HTTPS, since tarnHost holds only the host and port.
    defaults.setBool(QStringLiteral("useHttps"), true);
    TARNAgentServiceClient client{defaults, ApplicationBundle(home.path())};
    const auto poll = [&client] { return sendAndWait(client, TARNAgentOperation::DownloadAsset); };

    EXPECT_TRUE(poll().failed()) << "a certificate nobody vouches for is refused";

    // The default TLS configuration applies to the whole process. It is saved here and put back
    // right after the one trusting request, before the checks, so that other tests do not inherit
    // the extra certificate.
    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = original;
    trusting.addCaCertificates(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);
    const TARNServiceReply trusted = poll();
    QSslConfiguration::setDefaultConfiguration(original);
    EXPECT_FALSE(trusted.failed());
    // Nobody signed in, so INVALID_TOKEN is the expected answer, and it shows that the request got
    // through the encrypted connection to the service itself.
    EXPECT_EQ(trusted.errorCode(), QStringLiteral("INVALID_TOKEN"));
}
