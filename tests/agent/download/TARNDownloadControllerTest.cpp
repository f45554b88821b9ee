#include "download/TARNDownloadController.h"

#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/StringAdditions.h"
#include "download/DownloadJournal.h"
#include "download/DownloadViews.h"
#include "download/TARNDownloadError.h"
#include "download/TARNDownloadHandlerFactory.h"
#include "service/TARNAgentServiceClient.h"

#include "support/CannedHttpServer.h"
#include "support/RecordingDownloadWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kDownloadServices = QStringLiteral("/TARN.WebApp.Public/Services/AgentDownloadServices.asmx");

QByteArray infoFile(bool enableSD, bool forceSD)
{
    const auto flag = [](bool on) { return on ? QByteArrayLiteral("<true/>") : QByteArrayLiteral("<false/>"); };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleShortVersionString</key><string>2.4</string>"
           "<key>CFBundleVersion</key><string>311</string>"
           "<key>TARNEnableSD</key>"
        + flag(enableSD) + "<key>TARNForceSD</key>" + flag(forceSD) + "</dict></plist>\n";
}

QByteArray assetReply(const QByteArray& kind, const QByteArray& extra = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Download><" + kind
        + "><Title>Song</Title><Artist>Band</Artist><MediaID>11</MediaID><MediaValueID>12</MediaValueID>"
          "<TarnUrl>https://cdn.example.net/files/song.wav?sig=1</TarnUrl><FileSize>1000</FileSize>"
        + extra + "</" + kind + "><Release><Title>R</Title><Artist>A</Artist><ReleaseID>77</ReleaseID></Release>"
        + "</Download>";
}

QByteArray refusal(const QByteArray& code)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><ErrorCode>" + code
        + "</ErrorCode><Message>Some text</Message></Error>";
}

// The window and status item as the engine drives them: every call is
// written down in order.
// A transport that only says what it was made with and whether it started.
class FakeTransport : public TARNDownloadHandler {
public:
    FakeTransport(std::shared_ptr<MediaAsset> asset, TARNDownloadHandlerDelegate* delegate, bool starts, int* alive,
                  FakeTransport** last)
        : TARNDownloadHandler(std::move(asset), delegate)
        , starts(starts)
        , alive(alive)
        , last(last)
    {
        ++*alive;
        *last = this;
    }
    ~FakeTransport() override
    {
        --*alive;
        if (*last == this)
            *last = nullptr;
    }

    bool startDownload() override
    {
        active = starts;
        return starts;
    }
    void cancelDownload() override
    {
        active = false;
        delegate()->downloadHandlerWasCancelledByUser(this);
    }
    void clearDownload() override {}
    bool downloadIsActive() const override { return active; }

    const bool starts;
    bool active = false;
    int* const alive;
    FakeTransport** const last;
};

class FakeTransports : public TARNDownloadHandlerFactory {
public:
    std::unique_ptr<TARNDownloadHandler> makeSocketDownloadHandler(std::shared_ptr<MediaAsset> asset,
                                                                   const QString& serverHost, quint16 serverPort,
                                                                   const QString& agentToken,
                                                                   TARNDownloadHandlerDelegate* delegate) override
    {
        made << QStringLiteral("socket %1:%2 %3").arg(serverHost).arg(serverPort).arg(agentToken);
        return make(std::move(asset), delegate);
    }
    std::unique_ptr<TARNDownloadHandler> makeHTMLDownloadHandler(std::shared_ptr<MediaAsset> asset,
                                                                 TARNDownloadHandlerDelegate* delegate) override
    {
        made << QStringLiteral("html");
        return make(std::move(asset), delegate);
    }

    QStringList made;
    bool starts = true;
    int alive = 0;
    // The newest transport while it lives.
    FakeTransport* last = nullptr;

private:
    std::unique_ptr<TARNDownloadHandler> make(std::shared_ptr<MediaAsset> asset, TARNDownloadHandlerDelegate* delegate)
    {
        return std::make_unique<FakeTransport>(std::move(asset), delegate, starts, &alive, &last);
    }
};

// The request line and body of a recorded request.
QByteArray requestLine(const QByteArray& raw)
{
    return RecordedRequest(raw).requestLine;
}

class TARNDownloadControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        writeInfoFile(false, false);
        downloads = QDir(folder.path()).filePath(QStringLiteral("Downloads"));
        temporary = QDir(folder.path()).filePath(QStringLiteral("tarn"));
        ASSERT_TRUE(QDir().mkpath(downloads));
        ASSERT_TRUE(QDir().mkpath(temporary));
        defaults.setString(QStringLiteral("tarnHost"), server.authority());
        defaults.setString(QStringLiteral("networkReachabilityHost"), QStringLiteral("127.0.0.1"));
        defaults.setString(QStringLiteral("audioDownloadFolder"), downloads);
        defaults.setString(QStringLiteral("videoDownloadFolder"), downloads);
        client.setLoginInfo(session);
        engine.setTemporaryDirectory(temporary);
    }

    void writeInfoFile(bool enableSD, bool forceSD)
    {
        QFile info(QDir(folder.path()).filePath(QStringLiteral("Info.plist")));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly | QIODevice::Truncate));
        info.write(infoFile(enableSD, forceSD));
    }

    // Polls and waits until the engine is idle again or a transport runs.
    void pollAndSettle(bool isAdditional = false)
    {
        engine.downloadAssetXML(isAdditional);
        settle();
    }

    void settle()
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return !engine.downloadIsActive() || (transports.last && transports.last->active); }, 20000))
            << "the engine never came to rest";
    }

    // Waits until the server has seen `count` requests.
    bool waitForRequests(int count)
    {
        return QTest::qWaitFor([&] { return server.requests().size() >= count; }, 20000);
    }

    QTemporaryDir folder;
    QString downloads;
    QString temporary;
    CannedServer server;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.path()};
    TARNAgentServiceClient client{defaults, ApplicationBundle(folder.path())};
    QVariantMap session{{QStringLiteral("sessionId"), QStringLiteral("token-1")},
                        {QStringLiteral("canDownload"), true},
                        {QStringLiteral("productType"), QStringLiteral("4")},
                        {QStringLiteral("downloadSocketHost"), QStringLiteral("sock.example.net")},
                        {QStringLiteral("downloadSocketPort"), QStringLiteral("7000")}};
    RecordingWindow window;
    FakeTransports transports;
    TARNDownloadController engine{client, defaults, DownloadViews::of(window), transports};
};

} // namespace

TEST_F(TARNDownloadControllerTest, APollAsksTheDownloadServicesWithTheIdentityBlock)
{
    server.setAnswer(httpAnswer("200 OK", refusal("NO_ASSETS")));
    pollAndSettle();

    ASSERT_EQ(server.requests().size(), 1);
    const RecordedRequest request(server.requests().first());
    EXPECT_EQ(request.requestLine, "POST " + kDownloadServices.toUtf8() + "/DownloadAsset HTTP/1.1");
    EXPECT_EQ(request.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.body, "contactInfoXML=" + escapedUTF8String(client.contactInfoXML()).toUtf8());
}

TEST_F(TARNDownloadControllerTest, AnAssetWaitingStartsItsTransferWithTheRecordReadFromTheReply)
{
    server.setAnswer(httpAnswer("200 OK", assetReply("Audio")));
    pollAndSettle();

    ASSERT_TRUE(engine.currentAsset());
    const MediaAsset& asset = *engine.currentAsset();
    EXPECT_EQ(asset.title, QStringLiteral("Song"));
    EXPECT_EQ(asset.releaseID, QStringLiteral("77"));
    // The partial file is named after the delivery's identity, so that the
    // same delivery offered again finds it.
    EXPECT_EQ(asset.tempFilePath(), QDir(temporary).filePath(DownloadJournal::keyFor(asset) + QStringLiteral(".wav")));
    EXPECT_EQ(transports.made, QStringList{QStringLiteral("html")});
    EXPECT_EQ(window.calls,
              (QStringList{QStringLiteral("state busy"), QStringLiteral("status busy 0"), QStringLiteral("show"),
                           QStringLiteral("bytes reset"), QStringLiteral("asset name Band Song.wav"),
                           QStringLiteral("state processing")}));
    // The transfer keeps the engine busy: a second poll asks nothing.
    EXPECT_TRUE(engine.downloadIsActive());
    engine.downloadAssetXML(false);
    QTest::qWait(200);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(TARNDownloadControllerTest, ChoosesTheSocketTransportOnlyWhereItIsEnabledAndConfigured)
{
    struct Case {
        bool enableSD, forceSD, sessionHasSocket;
        QByteArray kind;
        QString port;
        QString made;
    };
    const Case cases[] = {
        {true, false, true, "Video", QStringLiteral("7000"),
         QStringLiteral("socket sock.example.net:7000 ") + client.sessionId()},
        {true, false, true, "Audio", QStringLiteral("7000"), QStringLiteral("html")},
        {true, true, true, "Audio", QStringLiteral("7000"),
         QStringLiteral("socket sock.example.net:7000 ") + client.sessionId()},
        {false, true, true, "Video", QStringLiteral("7000"), QStringLiteral("html")},
        {true, true, false, "Video", QStringLiteral("7000"), QStringLiteral("html")},
        // The port is cut to 16 bits.
        {true, false, true, "Video", QStringLiteral("70000"),
         QStringLiteral("socket sock.example.net:4464 ") + client.sessionId()},
    };
    for (const Case& c : cases) {
        writeInfoFile(c.enableSD, c.forceSD);
        QVariantMap info = session;
        info.insert(QStringLiteral("downloadSocketPort"), c.port);
        if (!c.sessionHasSocket)
            info.remove(QStringLiteral("downloadSocketHost"));
        client.setLoginInfo(info);
        transports.made.clear();
        server.setAnswer(httpAnswer("200 OK", assetReply(c.kind)));
        pollAndSettle();
        EXPECT_EQ(transports.made, QStringList{c.made}) << c.kind.constData() << c.enableSD << c.forceSD;
        // Ends the transfer so that the next case can poll, and waits for the
        // cancellation's reply, which drops the transport.
        ASSERT_TRUE(transports.last);
        transports.last->active = false;
        engine.downloadHandlerWasCancelledByUser(transports.last);
        ASSERT_TRUE(QTest::qWaitFor([this] { return transports.alive == 0; }, 20000));
    }
}

TEST_F(TARNDownloadControllerTest, NothingWaitingEndsIdleWithTheStateForTheKindOfPoll)
{
    struct Case {
        QByteArray reply;
        bool visible, isAdditional;
        QStringList calls;
    };
    const QByteArray emptyDownload = "<?xml version=\"1.0\"?><Download>\n</Download>";
    // A "Download" whose only asset is nested deeper names nothing to fetch.
    const QByteArray nestedAsset = "<Download><Wrapper><Audio><Title>T</Title><TarnUrl>https://h/t.wav?x</TarnUrl>"
                                   "</Audio></Wrapper></Download>";
    const Case cases[] = {
        {refusal("NO_ASSETS"),
         true,
         false,
         {QStringLiteral("state busy"), QStringLiteral("state noTracks"), QStringLiteral("status busy 0")}},
        {refusal("NO_ASSETS"),
         true,
         true,
         {QStringLiteral("state busy"), QStringLiteral("state downnloadComplete"), QStringLiteral("status busy 0")}},
        {refusal("NO_ASSETS"), false, false, {QStringLiteral("state busy"), QStringLiteral("status busy 0")}},
        {emptyDownload,
         true,
         false,
         {QStringLiteral("state busy"), QStringLiteral("state noTracks"), QStringLiteral("status busy 0")}},
        {nestedAsset,
         true,
         false,
         {QStringLiteral("state busy"), QStringLiteral("state noTracks"), QStringLiteral("status busy 0")}},
        {"<?xml version=\"1.0\"?><Error><Message>no code</Message></Error>",
         true,
         false,
         {QStringLiteral("state busy"), QStringLiteral("state noTracks"), QStringLiteral("status busy 0")}},
    };
    for (const Case& c : cases) {
        window.calls.clear();
        window.visible = c.visible;
        server.setAnswer(httpAnswer("200 OK", c.reply));
        pollAndSettle(c.isAdditional);
        EXPECT_EQ(window.calls, c.calls) << c.reply.constData();
        EXPECT_FALSE(engine.downloadIsActive());
        EXPECT_TRUE(transports.made.isEmpty());
    }
}

TEST_F(TARNDownloadControllerTest, AnExpiredOrInvalidTokenEndsTheSessionAndBadgesTheStatusItem)
{
    for (const QByteArray& code : {QByteArrayLiteral("TOKEN_EXPIRED"), QByteArrayLiteral("INVALID_TOKEN")}) {
        window.calls.clear();
        window.visible = true;
        server.setAnswer(httpAnswer("200 OK", refusal(code)));
        pollAndSettle();
        EXPECT_EQ(window.calls,
                  (QStringList{QStringLiteral("state busy"), QStringLiteral("reset for logoff"),
                               QStringLiteral("status badged 1"),
                               QStringLiteral("tool tip ")
                                   + tarnLocalizedString(QStringLiteral("TARNMenuSessionExpiryErrorInToolTip"))}))
            << code.constData();
        EXPECT_FALSE(engine.downloadIsActive());
    }
}

TEST_F(TARNDownloadControllerTest, AFailedPollEndsIdleWithPollingFailed)
{
    struct Case {
        const char* what;
        QByteArray answer;
        CannedServer::Behaviour behaviour;
    };
    // Deeply nested garbage and a reply of many megabytes must neither crash
    // nor wedge the engine.
    const QByteArray deep = QByteArray("<a>").repeated(100000);
    const Case cases[] = {
        {"empty body", httpAnswer("200 OK", ""), CannedServer::Behaviour::Answer},
        {"not XML", httpAnswer("200 OK", "<html><body>Service Unavailable"), CannedServer::Behaviour::Answer},
        {"server error without body", httpAnswer("500 Internal Server Error", ""), CannedServer::Behaviour::Answer},
        {"unclosed nesting", httpAnswer("200 OK", deep), CannedServer::Behaviour::Answer},
        {"hang-up", QByteArray(), CannedServer::Behaviour::HangUp},
        {"never answers", QByteArray(), CannedServer::Behaviour::Silent},
    };
    client.setTimeoutInterval(1);
    for (const Case& c : cases) {
        CannedServer failing(c.answer, c.behaviour);
        defaults.setString(QStringLiteral("tarnHost"), failing.authority());
        window.calls.clear();
        window.visible = true;
        pollAndSettle();
        EXPECT_EQ(window.calls,
                  (QStringList{QStringLiteral("state busy"), QStringLiteral("status busy 0"),
                               QStringLiteral("state pollingFailed")}))
            << c.what;
        EXPECT_FALSE(engine.downloadIsActive()) << c.what;
    }
}

TEST_F(TARNDownloadControllerTest, AHugeReplyWithRepeatedAssetsTakesTheFirst)
{
    QByteArray reply = "<?xml version=\"1.0\"?><Download><Video><Title>First</Title>"
                       "<TarnUrl>https://cdn.example.net/f.mov?x</TarnUrl></Video>";
    const QByteArray repeated = "<Audio><Title>Later</Title></Audio>";
    reply += repeated.repeated(16 * 1024 * 1024 / repeated.size()) + "</Download>";
    // Past the few megabytes a reply may hold unless a setting allows more.
    defaults.setString(QStringLiteral("maximumServiceReplySize"), QString::number(32 * 1024 * 1024));
    server.setAnswer(httpAnswer("200 OK", reply));
    pollAndSettle();
    ASSERT_TRUE(engine.currentAsset());
    EXPECT_EQ(engine.currentAsset()->title, QStringLiteral("First"));
    EXPECT_EQ(transports.made.size(), 1);
}

TEST_F(TARNDownloadControllerTest, AnUnusableNetworkSkipsThePollSilently)
{
    defaults.setString(QStringLiteral("networkReachabilityHost"), QStringLiteral("tarn-test.invalid"));
    engine.downloadAssetXML(false);
    QTest::qWait(300);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_FALSE(engine.downloadIsActive());
}

TEST_F(TARNDownloadControllerTest, TwoPollsInARowAskOnce)
{
    server.setAnswer(httpAnswer("200 OK", refusal("NO_ASSETS")));
    engine.downloadAssetXML(false);
    engine.downloadAssetXML(false);
    settle();
    QTest::qWait(200);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(TARNDownloadControllerTest, AFailedDestinationCheckLeavesTheAssetForTheNextPoll)
{
    struct Case {
        const char* what;
        QString folder;
        QByteArray size;
        QString alert;
    };
    const QString missing = QDir(folder.path()).filePath(QStringLiteral("Gone"));
    const Case cases[] = {
        {"missing folder", missing, "1000", QStringLiteral("alert folder missing ") + missing},
        {"no room", downloads, "9000000000000000000", QStringLiteral("alert boot volume")},
    };
    for (const Case& c : cases) {
        defaults.setString(QStringLiteral("audioDownloadFolder"), c.folder);
        window.calls.clear();
        server.setAnswer(httpAnswer("200 OK",
                                    "<Download><Audio><Title>T</Title><FileSize>" + c.size
                                        + "</FileSize><TarnUrl>https://h/t.wav?x</TarnUrl></Audio></Download>"));
        const int before = server.requests().size();
        pollAndSettle();
        EXPECT_EQ(window.calls,
                  (QStringList{QStringLiteral("state busy"), QStringLiteral("status busy 0"), c.alert,
                               QStringLiteral("close after delay")}))
            << c.what;
        EXPECT_TRUE(transports.made.isEmpty()) << c.what;
        EXPECT_FALSE(engine.downloadIsActive()) << c.what;
        // No status call follows.
        QTest::qWait(200);
        EXPECT_EQ(server.requests().size(), before + 1) << c.what;
    }
}

TEST_F(TARNDownloadControllerTest, ATransportThatCannotStartIsReportedFailedAndLeavesTheNextPollToTheTimer)
{
    // The service would offer the same asset again at once: polling back to
    // back would never end.
    transports.starts = false;
    server.setResponder([this](const QByteArray&) {
        return CannedServer::Answer{
            httpAnswer("200 OK", server.requests().size() == 1 ? assetReply("Audio") : QByteArray("<ok/>"))};
    });
    window.visible = true;
    engine.downloadAssetXML(false);
    ASSERT_TRUE(waitForRequests(2));
    settle();
    QTest::qWait(200);
    const QByteArrayList requests = server.requests();
    ASSERT_EQ(requests.size(), 2) << "no further poll";
    EXPECT_TRUE(requestLine(requests[1]).contains("/DownloadAsset_Failed ")) << requestLine(requests[1]).constData();
    EXPECT_TRUE(window.calls.contains(QStringLiteral("download error")));
    EXPECT_FALSE(engine.downloadIsActive());
}

TEST_F(TARNDownloadControllerTest, ATransferThatFailsIsReportedAndFollowedByOnePoll)
{
    server.setResponder([this](const QByteArray& request) {
        const bool poll = requestLine(request).contains("/DownloadAsset ");
        const bool first = server.requests().size() == 1;
        return CannedServer::Answer{
            httpAnswer("200 OK", poll ? (first ? assetReply("Audio") : refusal("NO_ASSETS")) : QByteArray("<ok/>"))};
    });
    pollAndSettle();
    ASSERT_TRUE(transports.last);
    engine.downloadHandlerDidReceiveDataOfLength(transports.last, 512);
    transports.last->active = false;
    engine.downloadHandlerDidFailWithError(
        transports.last, UrlError{QStringLiteral("QNetworkReply"), 2, QStringLiteral("Connection closed")});
    ASSERT_TRUE(waitForRequests(3));
    settle();

    const QByteArrayList requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    const RecordedRequest failed(requests[1]);
    EXPECT_EQ(failed.requestLine, "POST " + kDownloadServices.toUtf8() + "/DownloadAsset_Failed HTTP/1.1");
    EXPECT_TRUE(failed.body.endsWith("&mediaValueID=12&releaseID=77")) << failed.body.constData();
    EXPECT_EQ(requestLine(requests[2]), "POST " + kDownloadServices.toUtf8() + "/DownloadAsset HTTP/1.1");

    ASSERT_EQ(window.errors.size(), 1u);
    EXPECT_EQ(window.errors[0].type, QStringLiteral("download"));
    EXPECT_EQ(window.errors[0].description, QStringLiteral("Connection closed"));
    EXPECT_EQ(window.errors[0].reason, tarnLocalizedString(QStringLiteral("DownloadErrorMessageText")));
    EXPECT_TRUE(window.calls.contains(QStringLiteral("bytes 512 of Song")));
    EXPECT_TRUE(window.calls.contains(QStringLiteral("download error")));
    EXPECT_EQ(transports.alive, 0) << "the failed transport is dropped";
    EXPECT_FALSE(engine.downloadIsActive());
}

TEST_F(TARNDownloadControllerTest, AFailureReportThatCannotBeSentIsRecordedAndStillEndsTheAsset)
{
    server.setResponder([this](const QByteArray& request) {
        const bool poll = requestLine(request).contains("/DownloadAsset ");
        const bool first = server.requests().size() == 1;
        // A status call gets no answer at all: the connection is closed.
        return CannedServer::Answer{poll ? httpAnswer("200 OK", first ? assetReply("Audio") : refusal("NO_ASSETS"))
                                         : QByteArray()};
    });
    pollAndSettle();
    ASSERT_TRUE(transports.last);
    transports.last->active = false;
    engine.downloadHandlerDidFailWithError(transports.last,
                                           UrlError{QStringLiteral("QNetworkReply"), 5, QStringLiteral("Cancelled")});
    ASSERT_TRUE(waitForRequests(3));
    settle();
    ASSERT_EQ(window.errors.size(), 2u);
    EXPECT_EQ(window.errors[1].reason,
              tarnLocalizedString(QStringLiteral("Fatal error occured calling DownloadAsset_Failed")));
    EXPECT_FALSE(engine.downloadIsActive());
}

TEST_F(TARNDownloadControllerTest, ACancelledTransferIsReportedAndPollsNoMore)
{
    server.setResponder([](const QByteArray& request) {
        const bool poll = requestLine(request).contains("/DownloadAsset ");
        return CannedServer::Answer{httpAnswer("200 OK", poll ? assetReply("Audio") : QByteArray("<ok/>"))};
    });
    pollAndSettle();
    ASSERT_TRUE(transports.last);
    engine.cancelDownload();
    EXPECT_FALSE(engine.downloadIsActive()) << "the engine is idle as soon as the cancellation is reported";
    ASSERT_TRUE(waitForRequests(2));
    EXPECT_TRUE(QTest::qWaitFor([this] { return transports.alive == 0; }, 5000));
    QTest::qWait(300);

    const QByteArrayList requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    const RecordedRequest cancelled(requests[1]);
    EXPECT_EQ(cancelled.requestLine, "POST " + kDownloadServices.toUtf8() + "/DownloadAsset_Cancelled HTTP/1.1");
    EXPECT_TRUE(cancelled.body.endsWith("&mediaValueID=12&releaseID=77"));
    EXPECT_EQ(transports.alive, 0);
}

TEST_F(TARNDownloadControllerTest, ALateCancellationReplyLeavesTheNextAssetsTransportRunning)
{
    // The cancellation's reply comes only after the next asset has started:
    // the connection closes without an answer, so that its arrival shows as
    // a recorded error.
    server.setResponder([](const QByteArray& request) {
        const bool poll = requestLine(request).contains("/DownloadAsset ");
        return poll ? CannedServer::Answer{httpAnswer("200 OK", assetReply("Audio"))}
                    : CannedServer::Answer{QByteArray(), 1500};
    });
    pollAndSettle();
    engine.cancelDownload();
    pollAndSettle();
    ASSERT_EQ(transports.made.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window.errors.empty(); }, 20000));
    EXPECT_EQ(window.errors[0].reason,
              tarnLocalizedString(QStringLiteral("Fatal error occured calling DownloadAsset_Cancelled")));
    ASSERT_TRUE(transports.last);
    EXPECT_EQ(engine.downloadHandler(), transports.last);
    EXPECT_TRUE(engine.downloadIsActive());
}
