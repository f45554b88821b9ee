#include "completion/PrimaryGraphicFetcher.h"

#include "completion/TARNTagLibHelper.h"
#include "core/Defaults.h"

#include "support/CannedHttpServer.h"
#include "support/DevServerProcess.h"

#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QString imagesPath = QStringLiteral("/TARN.WebApp.Public/Images/");

class PrimaryGraphicFetcherTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.isReady());
        setServiceHost(server.authority());

        // A real PNG, made as the service would store it.
        QDir().mkpath(server.statePath(QStringLiteral("images")));
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("color=c=blue:s=8x8"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                      server.statePath(QStringLiteral("images/cover.png"))});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0) << ffmpeg.readAll().toStdString();
        QFile png(server.statePath(QStringLiteral("images/cover.png")));
        ASSERT_TRUE(png.open(QIODevice::ReadOnly));
        cover = png.readAll();
        ASSERT_TRUE(cover.startsWith("\x89PNG"));

        DevServerProcess::writeFile(server.statePath(QStringLiteral("images/limit.jpg")), limit);
        DevServerProcess::writeFile(server.statePath(QStringLiteral("images/huge.jpg")), limit + 'x');
    }

    void setServiceHost(const QString& host) { defaults.registerDefaults({{QStringLiteral("tarnHost"), host}}); }

    // What the fetcher hands back for `reference`, once it has.
    std::optional<QByteArray> fetch(const QString& reference)
    {
        bool completed = false;
        std::optional<QByteArray> result;
        QEventLoop loop;
        fetcher.fetch(reference, [&](std::optional<QByteArray> picture) {
            EXPECT_FALSE(completed) << "completed twice";
            completed = true;
            result = std::move(picture);
            loop.quit();
        });
        EXPECT_FALSE(completed) << "completed before returning";
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(completed) << "never completed";
        return result;
    }

    QString onServer(const QString& name) const { return server.baseUrl() + imagesPath + name; }

    const QByteArray limit = QByteArray("\xFF\xD8\xFF") + QByteArray(TARNTagLibHelper::maximumPictureSize - 3, '\x5A');
    QByteArray cover;
    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.path()};
    DevServerProcess server;
    PrimaryGraphicFetcher fetcher{defaults};
};

TEST_F(PrimaryGraphicFetcherTest, FetchesThePictureTheServiceHostServes)
{
    const struct {
        const char* name;
        QString reference;
        const QByteArray& expected;
    } cases[] = {
        {"an address on the service host", onServer(QStringLiteral("cover.png")), cover},
        {"a path on the service host", imagesPath + QStringLiteral("cover.png"), cover},
        {"a picture of exactly 4 MiB", imagesPath + QStringLiteral("limit.jpg"), limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> picture = fetch(c.reference);
        ASSERT_TRUE(picture.has_value());
        EXPECT_TRUE(*picture == c.expected) << picture->size() << " bytes";
    }
}

TEST_F(PrimaryGraphicFetcherTest, FetchesNothingButAPictureOfAtMostFourMebibytesFromTheServiceHost)
{
    // Every refused reference names a picture the server would hand out.
    const QString elsewhere = QStringLiteral("http://localhost:%1").arg(server.httpPort()) + imagesPath;
    const struct {
        const char* name;
        QString reference;
        QString serviceHost; // null: the server's
    } cases[] = {
        {"another host name", elsewhere + QStringLiteral("cover.png"), QString()},
        {"a scheme-relative address of another host", elsewhere.mid(5) + QStringLiteral("cover.png"), QString()},
        {"the service host on another port", onServer(QStringLiteral("cover.png")),
         QStringLiteral("127.0.0.1:%1").arg(server.httpPort() == 1 ? 2 : 1)},
        {"a path not from the root", imagesPath.mid(1) + QStringLiteral("cover.png"), QString()},
        {"another scheme", QStringLiteral("ftp://%1%2cover.png").arg(server.authority(), imagesPath), QString()},
        {"a local file", QUrl::fromLocalFile(server.statePath(QStringLiteral("images/cover.png"))).toString(),
         QString()},
        {"a picture the server does not have", imagesPath + QStringLiteral("missing.png"), QString()},
        {"a picture over 4 MiB", imagesPath + QStringLiteral("huge.jpg"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setServiceHost(c.serviceHost.isNull() ? server.authority() : c.serviceHost);
        EXPECT_FALSE(fetch(c.reference).has_value());
    }
}

TEST_F(PrimaryGraphicFetcherTest, AbandonsARedirectAwayAnOverlongBodyAndASilentServer)
{
    const QByteArray redirect
        = "HTTP/1.1 302 Found\r\nLocation: http://localhost:" + QByteArray::number(server.httpPort())
        + imagesPath.toUtf8() + "cover.png\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // No length to go by: only counting the bytes finds the end too far.
    const QByteArray overlong
        = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nConnection: close\r\n\r\n" + limit + 'x';
    const struct {
        const char* name;
        QByteArray answer;
        CannedServer::Behaviour behaviour;
    } cases[] = {
        {"a redirect to another host", redirect, CannedServer::Behaviour::Answer},
        {"a body beyond 4 MiB without a length", overlong, CannedServer::Behaviour::Answer},
        {"no answer", QByteArray(), CannedServer::Behaviour::Silent},
    };
    fetcher.setTimeoutMilliseconds(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer service(c.answer, c.behaviour);
        setServiceHost(service.authority());
        EXPECT_FALSE(fetch(imagesPath + QStringLiteral("cover.jpg")).has_value());
        EXPECT_EQ(service.requests().size(), 1);
    }
}

} // namespace
