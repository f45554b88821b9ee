#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "download/MediaAsset.h"
#include "download/StandardDownloadHandlers.h"
#include "download/TARNDownloadHandlerDelegate.h"
#include "service/TARNAgentServiceClient.h"

#include "support/AgentServiceCalls.h"
#include "support/DevServerProcess.h"
#include "support/RandomBytes.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <QRandomGenerator>
#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace {

// Keeps what a transport reports and ends the wait on its last word.
class RecordingDelegate : public TARNDownloadHandlerDelegate {
public:
    void downloadHandlerWasCancelledByUser(TARNDownloadHandler*) override { end("cancelled"); }
    void downloadHandlerDidFinish(TARNDownloadHandler*) override { end("finished"); }
    void downloadHandlerDidFailWithError(TARNDownloadHandler*, const UrlError& failure) override
    {
        error = failure;
        end("failed");
    }
    void downloadHandlerDidReceiveDataOfLength(TARNDownloadHandler* handler, quint64 length) override
    {
        received += length;
        if (onData)
            onData(handler);
    }

    // Runs the event loop until the transport's last word; answers it.
    QString wait()
    {
        if (outcomes.isEmpty()) {
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // A second last word would come from the event loop now.
        QCoreApplication::processEvents();
        EXPECT_LE(outcomes.size(), 1) << outcomes.join(' ').toStdString();
        return outcomes.value(0);
    }

    QStringList outcomes;
    UrlError error;
    quint64 received = 0;
    std::function<void(TARNDownloadHandler*)> onData;

private:
    void end(const QString& outcome)
    {
        outcomes << outcome;
        loop.quit();
    }
    QEventLoop loop;
};

class DownloadTransportsTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady());
        defaults.setString(QStringLiteral("tarnHost"), server.authority());
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("u"), client.sessionId());
        form.addQueryItem(QStringLiteral("username"), QStringLiteral("sample"));
        form.addQueryItem(QStringLiteral("password"), QStringLiteral("sample"));
        server.request(QStringLiteral("/TARN.WebApp.Public/Manager/Login/AgentLogin.aspx"),
                       form.query(QUrl::FullyEncoded).toUtf8());
        transports.setReconnectDelay(20);
    }

    // The asset the service offers next, as the engine reads it.
    std::shared_ptr<MediaAsset> poll()
    {
        const TARNServiceReply reply = sendAndWait(client, TARNAgentOperation::DownloadAsset);
        if (reply.failed() || reply.isRefused())
            return nullptr;
        auto asset = MediaAsset::mediaAssetWithContentOfDownloadXML(reply.root(), false, false);
        asset->temporaryDirectory = folder.filePath(QStringLiteral("tmp"));
        QDir().mkpath(asset->temporaryDirectory);
        return asset;
    }

    std::unique_ptr<TARNDownloadHandler> socketTransport(std::shared_ptr<MediaAsset> asset)
    {
        return transports.makeSocketDownloadHandler(std::move(asset), server.host(), server.downloadPort(),
                                                    client.sessionId(), &delegate);
    }

    QByteArray temporaryFile(const MediaAsset& asset) const
    {
        QFile file(asset.tempFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    QList<qint64> socketOffsets() const
    {
        QList<qint64> offsets;
        for (const QJsonValue& call : server.journal(QStringLiteral("download-calls")))
            if (call[QStringLiteral("operation")].toString() == QLatin1String("socket"))
                offsets << call[QStringLiteral("fileOffset")].toInteger();
        return offsets;
    }

    // The requests of the deliveries' file URLs, as the stand-in answered them.
    QJsonArray fileRequests() const { return server.journal(QStringLiteral("file-requests")); }

    QJsonObject lastSocketCall() const
    {
        QJsonObject last;
        for (const QJsonValue& call : server.journal(QStringLiteral("download-calls")))
            if (call[QStringLiteral("operation")].toString() == QLatin1String("socket"))
                last = call.toObject();
        return last;
    }

    // Leaves `bytes` in the asset's temporary file, as a transfer that was
    // killed would.
    static void hold(const MediaAsset& asset, const QByteArray& bytes)
    {
        DevServerProcess::writeFile(asset.tempFilePath(), bytes);
    }

    void complete(const MediaAsset& asset)
    {
        sendAndWait(client, TARNAgentOperation::DownloadAssetCompleted,
                    {{"mediaID", asset.mediaId}, {"mediaValueID", asset.mediaValueId}, {"releaseID", "-1"}});
    }

    DevServerProcess server;
    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.filePath(QStringLiteral("defaults"))};
    TARNAgentServiceClient client{defaults, ApplicationBundle(folder.path())};
    StandardDownloadHandlers transports{defaults};
    RecordingDelegate delegate;
};

} // namespace

TEST_F(DownloadTransportsTest, TheSocketTransportResumesAfterADropAndEndsByteIdentical)
{
    const QByteArray content = randomBytes(300000, 1);
    server.addDelivery(QStringLiteral("clip.mov"), content);
    ASSERT_TRUE(server.setFaults("downloadDropAfterBytes=10"));
    const std::shared_ptr<MediaAsset> asset = poll();
    ASSERT_TRUE(asset);
    const std::unique_ptr<TARNDownloadHandler> transport = socketTransport(asset);
    ASSERT_TRUE(transport->startDownload());
    EXPECT_TRUE(transport->downloadIsActive());
    EXPECT_EQ(delegate.wait(), "finished");
    EXPECT_FALSE(transport->downloadIsActive());
    EXPECT_EQ(temporaryFile(*asset), content);
    EXPECT_EQ(delegate.received, quint64(content.size()));
    EXPECT_EQ(socketOffsets(), (QList<qint64>{0, 10})) << "the second request carries fileOffset 10";
}

TEST_F(DownloadTransportsTest, SixBrokenConnectionsFailTheTransferWithTheLastError)
{
    server.addDelivery(QStringLiteral("clip.mov"), randomBytes(300000, 2));
    ASSERT_TRUE(server.setFaults("downloadDropAfterBytes=10&downloadDropTimes=6"));
    const std::shared_ptr<MediaAsset> asset = poll();
    const std::unique_ptr<TARNDownloadHandler> transport = socketTransport(asset);
    ASSERT_TRUE(transport->startDownload());
    EXPECT_EQ(delegate.wait(), "failed");
    EXPECT_TRUE(delegate.error.description.contains(QStringLiteral("after 60 of 300000 bytes")))
        << delegate.error.description.toStdString();
    EXPECT_EQ(socketOffsets(), (QList<qint64>{0, 10, 20, 30, 40, 50}));
}

TEST_F(DownloadTransportsTest, ACancelledTransferIsReportedCancelledNeverFailed)
{
    server.addDelivery(QStringLiteral("a-clip.mov"), randomBytes(32 << 20, 3));
    server.addDelivery(QStringLiteral("b-song.mp3"), randomBytes(32 << 20, 4),
                       "<Download url=\"plain\"><Audio/></Download>");
    delegate.onData = [](TARNDownloadHandler* handler) { handler->cancelDownload(); };

    const std::shared_ptr<MediaAsset> clip = poll();
    std::unique_ptr<TARNDownloadHandler> transport = socketTransport(clip);
    ASSERT_TRUE(transport->startDownload());
    EXPECT_EQ(delegate.wait(), "cancelled");
    sendAndWait(client, TARNAgentOperation::DownloadAssetCompleted,
                {{"mediaID", clip->mediaId}, {"mediaValueID", clip->mediaValueId}, {"releaseID", "-1"}});

    delegate.outcomes.clear();
    const std::shared_ptr<MediaAsset> song = poll();
    transport = transports.makeHTMLDownloadHandler(song, &delegate);
    ASSERT_TRUE(transport->startDownload());
    EXPECT_EQ(delegate.wait(), "cancelled");
}

TEST_F(DownloadTransportsTest, TheUrlTransportFetchesWithAndWithoutAQueryAndFailsOnARefusal)
{
    struct Case {
        const char* file;
        QByteArray sidecar;
        const char* temporaryName;
    };
    const Case cases[] = {
        {"with-query.mp3", "<Download><Audio/></Download>", "with-query.mp3"},
        {"without-query.mp3", "<Download url=\"plain\"><Audio/></Download>", "download.tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        delegate.outcomes.clear();
        const QByteArray content = randomBytes(200000, 5);
        server.addDelivery(QString::fromLatin1(c.file), content, c.sidecar);
        const std::shared_ptr<MediaAsset> asset = poll();
        ASSERT_TRUE(asset);
        EXPECT_TRUE(asset->tempFilePath().endsWith(QLatin1Char('/') + QLatin1String(c.temporaryName)));
        const std::unique_ptr<TARNDownloadHandler> transport = transports.makeHTMLDownloadHandler(asset, &delegate);
        ASSERT_TRUE(transport->startDownload());
        EXPECT_TRUE(transport->downloadIsActive());
        EXPECT_EQ(delegate.wait(), "finished");
        EXPECT_EQ(temporaryFile(*asset), content);
        transport->clearDownload();
        EXPECT_FALSE(transport->downloadIsActive());
        sendAndWait(client, TARNAgentOperation::DownloadAssetCompleted,
                    {{"mediaID", asset->mediaId}, {"mediaValueID", asset->mediaValueId}, {"releaseID", "-1"}});
    }

    // A URL the server does not serve, and one that is no URL at all.
    delegate.outcomes.clear();
    server.addDelivery(QStringLiteral("gone.mp3"), QByteArray(100, 'g'));
    std::shared_ptr<MediaAsset> gone = poll();
    gone->downloadUrl.replace(QStringLiteral("ticket="), QStringLiteral("ticket=forged"));
    std::unique_ptr<TARNDownloadHandler> transport = transports.makeHTMLDownloadHandler(gone, &delegate);
    ASSERT_TRUE(transport->startDownload());
    EXPECT_EQ(delegate.wait(), "failed");
    gone->downloadUrl.clear();
    EXPECT_FALSE(transports.makeHTMLDownloadHandler(gone, &delegate)->startDownload());
}

TEST_F(DownloadTransportsTest, AServerThatSendsMoreOrLessThanAnnouncedFailsTheTransfer)
{
    // The sidecar announces a size the file does not have.
    struct Case {
        const char* label;
        const char* announced;
        bool socket;
        const char* failure;
    };
    const Case cases[] = {
        {"more over the socket", "1000", true, "more than the file's 1000 bytes"},
        {"more over the URL", "1000", false, "more than the file's 1000 bytes"},
        {"less over the socket", "9000", true, "after 5000 of 9000 bytes"},
        {"less over the URL", "9000", false, "after 5000 of 9000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        delegate.outcomes.clear();
        server.addDelivery(QStringLiteral("a.mov"), randomBytes(5000, 6),
                           QByteArray("<Download><Video><FileSize>") + c.announced + "</FileSize></Video></Download>");
        const std::shared_ptr<MediaAsset> asset = poll();
        ASSERT_TRUE(asset);
        const std::unique_ptr<TARNDownloadHandler> transport
            = c.socket ? socketTransport(asset) : transports.makeHTMLDownloadHandler(asset, &delegate);
        ASSERT_TRUE(transport->startDownload());
        EXPECT_EQ(delegate.wait(), "failed");
        EXPECT_TRUE(delegate.error.description.contains(QLatin1String(c.failure)))
            << delegate.error.description.toStdString();
    }
}

TEST_F(DownloadTransportsTest, AFullDiskFailsTheTransferAtOnceWithoutRetrying)
{
    // A file-size limit stands in for a full disk: writes past it fail.
    server.addDelivery(QStringLiteral("clip.mov"), randomBytes(300000, 8));
    server.addDelivery(QStringLiteral("song.mp3"), randomBytes(300000, 9));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{100000, saved.rlim_max};
    for (const bool socket : {true, false}) {
        SCOPED_TRACE(socket ? "socket" : "URL");
        delegate.outcomes.clear();
        const std::shared_ptr<MediaAsset> asset = poll();
        ASSERT_TRUE(asset);
        const std::unique_ptr<TARNDownloadHandler> transport
            = socket ? socketTransport(asset) : transports.makeHTMLDownloadHandler(asset, &delegate);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool started = transport->startDownload();
        const QString outcome = started ? delegate.wait() : QString();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ASSERT_TRUE(started);
        EXPECT_EQ(outcome, "failed");
        EXPECT_TRUE(delegate.error.description.startsWith(QStringLiteral("Cannot write")))
            << delegate.error.description.toStdString();
        sendAndWait(client, TARNAgentOperation::DownloadAssetCompleted,
                    {{"mediaID", asset->mediaId}, {"mediaValueID", asset->mediaValueId}, {"releaseID", "-1"}});
    }
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(socketOffsets(), QList<qint64>{0}) << "no reconnection after a write failure";
}

TEST_F(DownloadTransportsTest, ATransferTakesUpTheBytesAnEarlierOneLeftAndFetchesOnlyTheRest)
{
    const QByteArray content = randomBytes(300000, 20);
    struct Case {
        const char* file;
        bool socket;
        qint64 held;
    };
    const Case cases[] = {
        {"a-socket-part.mov", true, 120000},
        {"b-socket-whole.mov", true, 300000},
        {"c-url-part.mp3", false, 120000},
        {"d-url-whole.mp3", false, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        delegate.outcomes.clear();
        delegate.received = 0;
        server.addDelivery(QString::fromLatin1(c.file), content);
        const std::shared_ptr<MediaAsset> asset = poll();
        ASSERT_TRUE(asset);
        hold(*asset, content.left(c.held));
        const std::unique_ptr<TARNDownloadHandler> transport
            = c.socket ? socketTransport(asset) : transports.makeHTMLDownloadHandler(asset, &delegate);
        ASSERT_TRUE(transport->startDownload());
        EXPECT_EQ(delegate.wait(), "finished");
        EXPECT_EQ(temporaryFile(*asset), content);
        EXPECT_EQ(delegate.received, quint64(content.size() - c.held)) << "only this transfer's bytes count";
        EXPECT_EQ(asset->resumedFromOffset, quint64(c.held));
        if (c.socket) {
            const QJsonObject call = lastSocketCall();
            EXPECT_EQ(call[QStringLiteral("fileOffset")].toInteger(), c.held);
            EXPECT_EQ(call[QStringLiteral("sent")].toInteger(), content.size() - c.held);
        } else {
            const QJsonObject request = fileRequests().last().toObject();
            EXPECT_EQ(request[QStringLiteral("range")].toString(), QStringLiteral("bytes=%1-").arg(c.held));
            EXPECT_EQ(request[QStringLiteral("status")].toInt(), c.held < content.size() ? 206 : 416);
            EXPECT_EQ(request[QStringLiteral("length")].toInteger(), content.size() - c.held);
        }
        complete(*asset);
    }
}

TEST_F(DownloadTransportsTest, AServerThatSendsTheWrongPartOrTheWholeFileHasTheFileStartedOver)
{
    const QByteArray content = randomBytes(300000, 21);
    struct Case {
        const char* file;
        QByteArray sidecar;
        QList<int> statuses; // of the file requests made
    };
    const Case cases[] = {
        {"a-ignores.mp3", R"(<Download ranges="ignore"><Audio/></Download>)", {200}},
        {"b-from-start.mp3", R"(<Download ranges="fromStart"><Audio/></Download>)", {206, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        delegate.outcomes.clear();
        delegate.received = 0;
        const qsizetype before = fileRequests().size();
        server.addDelivery(QString::fromLatin1(c.file), content, c.sidecar);
        const std::shared_ptr<MediaAsset> asset = poll();
        ASSERT_TRUE(asset);
        // Bytes that are not the file's: appending to them would show.
        hold(*asset, QByteArray(120000, 'x'));
        const std::unique_ptr<TARNDownloadHandler> transport = transports.makeHTMLDownloadHandler(asset, &delegate);
        ASSERT_TRUE(transport->startDownload());
        EXPECT_EQ(delegate.wait(), "finished");
        EXPECT_EQ(temporaryFile(*asset), content);
        EXPECT_EQ(delegate.received, quint64(content.size()));
        EXPECT_EQ(asset->resumedFromOffset, 0u);
        QList<int> statuses;
        const QJsonArray requests = fileRequests();
        for (qsizetype i = before; i < requests.size(); ++i)
            statuses << requests[i][QStringLiteral("status")].toInt();
        EXPECT_EQ(statuses, c.statuses);
        complete(*asset);
    }
}

TEST_F(DownloadTransportsTest, AHeldFileThatCannotBeTheAssetsBeginningIsFetchedAgainWhole)
{
    const QByteArray content = randomBytes(5000, 22);
    struct Case {
        const char* file;
        bool socket;
        QByteArray sidecar;
        qint64 held;
    };
    const Case cases[] = {
        {"a-larger.mov", true, "", 6000},
        {"b-larger.mp3", false, "", 6000},
        {"c-no-size.mov", true, "<Download><Video><FileSize/></Video></Download>", 1000},
        {"d-no-size.mp3", false, "<Download><Audio><FileSize/></Audio></Download>", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        delegate.outcomes.clear();
        delegate.received = 0;
        server.addDelivery(QString::fromLatin1(c.file), content, c.sidecar);
        const std::shared_ptr<MediaAsset> asset = poll();
        ASSERT_TRUE(asset);
        hold(*asset, QByteArray(c.held, 'x'));
        const std::unique_ptr<TARNDownloadHandler> transport
            = c.socket ? socketTransport(asset) : transports.makeHTMLDownloadHandler(asset, &delegate);
        ASSERT_TRUE(transport->startDownload());
        EXPECT_EQ(delegate.wait(), "finished");
        EXPECT_EQ(temporaryFile(*asset), content);
        EXPECT_EQ(delegate.received, quint64(content.size()));
        EXPECT_EQ(asset->resumedFromOffset, 0u);
        if (c.socket)
            EXPECT_EQ(lastSocketCall()[QStringLiteral("fileOffset")].toInteger(), 0);
        else
            EXPECT_FALSE(fileRequests().last().toObject().contains(QStringLiteral("range")));
        complete(*asset);
    }
}

TEST_F(DownloadTransportsTest, TheUrlTransportFetchesOnlyHttpAndHttpsRedirectsIncluded)
{
    // A local file a hostile service would like to have filed as a delivery.
    const QByteArray secret = "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n";
    const QString secretPath = folder.filePath(QStringLiteral("home/.ssh/id_rsa"));
    DevServerProcess::writeFile(secretPath, secret);
    const QByteArray fileUrl = QUrl::fromLocalFile(secretPath).toEncoded();
    const QByteArray content = randomBytes(5000, 23);
    struct Case {
        const char* file;
        QByteArray sidecar;
        const char* failure; // none: it is fetched
    };
    const Case cases[] = {
        {"a-file.mp3", "<Download><Audio><FileSize/><TarnUrl>" + fileUrl + "?x=1</TarnUrl></Audio></Download>",
         R"(The download URL has the scheme "file")"},
        {"b-data.mp3",
         "<Download><Audio><FileSize/><TarnUrl>data:text/plain;base64,c2VjcmV0?x=1</TarnUrl></Audio></Download>",
         R"(The download URL has the scheme "data")"},
        {"c-ftp.mp3", "<Download><Audio><TarnUrl>ftp://127.0.0.1/x.mp3?x=1</TarnUrl></Audio></Download>",
         R"(The download URL has the scheme "ftp")"},
        {"d-relative.mp3", "<Download><Audio><TarnUrl>files/x.mp3?x=1</TarnUrl></Audio></Download>",
         "The download URL has no scheme"},
        {"e-to-file.mp3", R"(<Download redirectTo=")" + fileUrl + R"("><Audio/></Download>)",
         R"(The download was redirected to a URL with the scheme "file")"},
        {"f-too-often.mp3", R"(<Download redirects="6"><Audio/></Download>)",
         "The download was redirected more than 5 times"},
        {"g-five-hops.mp3", R"(<Download redirects="5"><Audio/></Download>)", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        delegate.outcomes.clear();
        delegate.received = 0;
        server.addDelivery(QString::fromLatin1(c.file), content, c.sidecar);
        const std::shared_ptr<MediaAsset> asset = poll();
        ASSERT_TRUE(asset);
        const std::unique_ptr<TARNDownloadHandler> transport = transports.makeHTMLDownloadHandler(asset, &delegate);
        ASSERT_TRUE(transport->startDownload());
        if (!c.failure) {
            EXPECT_EQ(delegate.wait(), "finished");
            EXPECT_EQ(temporaryFile(*asset), content);
        } else {
            EXPECT_EQ(delegate.wait(), "failed");
            EXPECT_TRUE(delegate.error.description.startsWith(QLatin1String(c.failure)))
                << delegate.error.description.toStdString();
            EXPECT_EQ(delegate.received, 0u);
            EXPECT_FALSE(temporaryFile(*asset).contains("secret"));
        }
        complete(*asset);
    }
}
