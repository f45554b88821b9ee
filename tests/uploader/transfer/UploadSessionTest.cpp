#include "app/ImportSheetPresenter.h"
#include "app/ResumeFile.h"
#include "app/TARNUpload_AppDelegate.h"
#include "app/UploadProgressView.h"
#include "app/UploadProgressWindowController.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "catalogue/AssetDocuments.h"
#include "catalogue/ManagedObjectContext.h"
#include "core/DLMD5HashUtilities.h"
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/Localization.h"
#include "core/NotificationCenter.h"
#include "transfer/TARNSocketUploadController2.h"

#include "support/DevServerProcess.h"
#include "support/HeadlessUploader.h"
#include "support/RandomBytes.h"
#include "support/RecordingAlerts.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

class RecordingView : public UploadProgressView {
public:
    void showAssetName(const QString& name) override { names << name; }
    void showAssetProgressText(const QString& text) override
    {
        assetTexts << text;
        if (text.startsWith(QLatin1String("Connection lost")))
            percentsAtRetry << lastPercent;
    }
    void showTotalProgressText(const QString& text) override { totalTexts << text; }
    void showAssetProgress(double percent, bool indeterminate) override
    {
        lastPercent = indeterminate ? -1 : percent;
        if (!indeterminate && onDeterminateProgress)
            onDeterminateProgress(percent);
    }
    void showTotalProgress(double, bool) override {}
    void showQueuedAssets(const QStringList& shown) override { queued = shown; }
    void removeQueuedAsset(int index) override { queued.removeAt(index); }
    void close() override { closed = true; }

    QStringList names;
    QStringList assetTexts;
    QStringList totalTexts;
    QStringList queued;
    bool closed = false;
    std::function<void(double)> onDeterminateProgress;
    double lastPercent = -1;
    // The asset bar each time the wait before a retry was shown.
    QList<double> percentsAtRetry;
};

// An XML text written one way, so that two writings of one element compare.
std::string canonical(const QString& xml)
{
    pugi::xml_document document;
    const QByteArray text = xml.toUtf8();
    document.load_buffer(text.constData(), size_t(text.size()));
    std::ostringstream out;
    document.first_child().print(out, "", pugi::format_raw | pugi::format_no_declaration);
    return out.str();
}

struct Outcome {
    QString fileName;
    bool committed;
    QString message;
};

// An uploader of its own (home, caches and defaults in a temporary folder),
// signed in to a stand-in of its own, whose catalogue the test fills and
// uploads through the progress window's logic.
class UploadSessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
        token = server.signIn();
        application->handleLoginCredentials(HeadlessUploader::credentials(token, server.host(), server.uploadPort()));
        defaults.setString(QStringLiteral("tarnHost"), server.authority());
    }

    void TearDown() override { window.reset(); }

    QVariantMap credentials(quint16 uploadPort) const
    {
        return HeadlessUploader::credentials(token, server.host(), uploadPort);
    }

    Asset& addAsset(const QString& name, const QByteArray& content)
    {
        Asset& asset = uploader.addAsset(name, content);
        asset.setAlbum(QStringLiteral("Demo"));
        application->saveAction();
        return asset;
    }

    // Uploads the whole catalogue and waits for the window to close.
    void upload(std::function<void(TARNSocketUploadController2&)> prepare = {})
    {
        window = std::make_unique<UploadProgressWindowController>(*application, view, alerts, notifications);
        window->setCurrentContactID(application->currentContactID());
        window->setUploadToken(application->uploadToken());
        window->setUploadingAssets(application->assetController().assets());
        window->setCurrentOrganization(application->selectedOrganization());
        window->setTransportFactory([this, prepare](UploadProgressWindowController& owner, const QList<Asset*>& assets,
                                                    bool) {
            auto transport = std::make_unique<TARNSocketUploadController2>(
                owner, *application, assets, owner.currentOrganization(), owner.currentContactID(), QString());
            transport->setReconnectDelay(50);
            if (prepare)
                prepare(*transport);
            QObject::connect(transport.get(), &TARNUploadController::assetFinished,
                             [this](const QString& fileName, const QString&, bool committed, const QString& message) {
                                 outcomes.push_back({fileName, committed, message});
                             });
            return std::unique_ptr<TARNUploadController>(std::move(transport));
        });
        QEventLoop loop;
        QObject::connect(window.get(), &UploadProgressWindowController::closed, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        window->windowDidLoad();
        if (!view.closed)
            loop.exec();
        EXPECT_TRUE(view.closed) << "the window did not close";
        // The main context merges the window's save from the event loop.
        QCoreApplication::processEvents();
    }

    QByteArray stored(const QString& assetToken, const QString& extension) const
    {
        QFile file(server.statePath(
            QStringLiteral("inbox/%1/%2/%2.%3").arg(application->uploadToken(), assetToken, extension)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    QStringList socketCommands() const
    {
        QStringList commands;
        for (const QJsonValue& call : server.journal(QStringLiteral("upload-calls")))
            commands << call[QStringLiteral("operation")].toString();
        return commands;
    }

    // Uploads one asset while `faults` let nothing new reach the server;
    // answers the asset's failure message.
    QString uploadWithoutProgress(const QByteArray& faults)
    {
        addAsset("song.wav", randomBytes(300000, 9));
        EXPECT_TRUE(server.setFaults(faults));
        upload();
        EXPECT_EQ(outcomes.size(), 1u);
        if (outcomes.empty())
            return QString();
        EXPECT_FALSE(outcomes[0].committed);
        EXPECT_EQ(socketCommands().count(QStringLiteral("uploadAsset")), 6) << "six attempts, then the asset fails";
        EXPECT_TRUE(alertTexts().join(QLatin1Char('\n')).contains(outcomes[0].message)) << "the alert names the cause";
        return outcomes[0].message;
    }

    QStringList alertTexts() const
    {
        QStringList texts;
        for (const Alert& request : alerts.requests)
            texts << request.messageKey + QLatin1Char('|') + request.informativeArguments.join(QLatin1Char('|'));
        return texts;
    }

    DevServerProcess server;
    HeadlessUploader uploader;
    std::unique_ptr<TARNUpload_AppDelegate>& application = uploader.application;
    Defaults& defaults = uploader.defaults;
    NotificationCenter& notifications = uploader.notifications;
    RecordingAlerts& alerts = uploader.alerts;
    RecordingView view;
    std::unique_ptr<UploadProgressWindowController> window;
    QString token;
    std::vector<Outcome> outcomes;
};

} // namespace

TEST_F(UploadSessionTest, AssetsOfAnySizeAreCommittedWithTheirMetadataAndLeaveNoResumeRecord)
{
    struct File {
        QString name;
        QByteArray content;
        QString token;
        QString metadata;
    };
    std::vector<File> files{{"empty.wav", QByteArray(), {}, {}},
                            {"two-chunks.wav", randomBytes(131072, 1), {}, {}},
                            {"odd.mov", randomBytes(200001, 2), {}, {}}};
    for (File& file : files) {
        Asset& asset = addAsset(file.name, file.content);
        // Metadata long enough that the commit command runs over one frame.
        if (file.name == QLatin1String("odd.mov")) {
            asset.setLyrics(QString(6000, QLatin1Char('l')));
            application->saveAction();
        }
        file.token = asset.assetToken();
        file.metadata = compactXmlText(assetResourceXML2(asset, application->loginCredentials()).first_child());
    }
    upload();

    ASSERT_EQ(outcomes.size(), files.size());
    for (const File& file : files) {
        SCOPED_TRACE(file.name.toStdString());
        EXPECT_EQ(stored(file.token, QFileInfo(file.name).suffix()), file.content);
        QFile metadata(
            server.statePath(QStringLiteral("inbox/%1/%2/metadata.xml").arg(application->uploadToken(), file.token)));
        ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
        EXPECT_EQ(canonical(QString::fromUtf8(metadata.readAll())), canonical(file.metadata));
        EXPECT_FALSE(application->getPListData()->contains(file.name));
    }
    EXPECT_TRUE(alerts.requests.isEmpty()) << alertTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(window->uploadController(), nullptr) << "the session is released when the window closes";
    EXPECT_TRUE(application->assetController().assets().isEmpty()) << "committed assets leave the catalogue";
}

TEST_F(UploadSessionTest, FiveDroppedConnectionsResumeWhereTheServerLeftOff)
{
    const QByteArray content = randomBytes(700000, 3);
    const QString assetToken = addAsset("song.wav", content).assetToken();
    ASSERT_TRUE(server.setFaults("uploadDropAfterBytes=100000&uploadDropTimes=5"));
    upload();

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].committed) << outcomes[0].message.toStdString();
    EXPECT_EQ(stored(assetToken, "wav"), content);
    QList<qint64> received;
    for (const QJsonValue& call : server.journal(QStringLiteral("upload-calls")))
        if (call[QStringLiteral("operation")].toString() == QLatin1String("data"))
            received << call[QStringLiteral("received")].toInteger();
    EXPECT_EQ(received, (QList<qint64>{100000, 100000, 100000, 100000, 100000, 200006}))
        << "each connection sends only what the server does not have";
}

TEST_F(UploadSessionTest, SixConnectionsInARowThatNeverConnectFailTheAsset)
{
    // A port nothing listens on: every attempt ends without a connection.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 closedPort = probe.serverPort();
    probe.close();
    application->handleLoginCredentials(credentials(closedPort));
    addAsset("song.wav", randomBytes(1000, 4));
    upload();

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].committed);
    // Never connected: the server cannot be reached, and the system says why.
    EXPECT_TRUE(outcomes[0].message.startsWith(tarnLocalizedString("Unable to connect to the upload server")))
        << outcomes[0].message.toStdString();
    EXPECT_TRUE(outcomes[0].message.contains(QLatin1String("Connection refused"))) << outcomes[0].message.toStdString();
    ASSERT_FALSE(alerts.requests.isEmpty());
    EXPECT_EQ(alerts.requests.constLast().messageArguments,
              QStringList{tarnLocalizedString("UploadAllFilesFailAlert")});
    EXPECT_EQ(application->assetController().assets().size(), 1) << "a failed asset stays in the catalogue";
}

TEST_F(UploadSessionTest, ARefusedOrCorruptedAssetFailsAndTheNextOneStillGoes)
{
    addAsset("a-refused.wav", randomBytes(5000, 5));
    addAsset("b-corrupted.wav", randomBytes(5000, 6));
    const QByteArray good = randomBytes(5000, 7);
    const QString goodToken = addAsset("c-good.wav", good).assetToken();
    // The first asset is refused before its data moves; the second is the
    // first to be verified, and its digest comes back wrong.
    ASSERT_TRUE(server.setFaults("uploadErrorCommand=uploadAsset&uploadErrorCode=53&corruptMD5=1"));
    upload();

    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_FALSE(outcomes[0].committed);
    EXPECT_EQ(outcomes[0].message,
              tarnLocalizedString("Unable to initiate upload session")
                  + " (The server does not have any available data ports, code 53)");
    EXPECT_FALSE(outcomes[1].committed);
    EXPECT_EQ(
        outcomes[1].message,
        tarnLocalizedString("This file may have been corrupted during the upload. (The MD5 hashes do not match.)"));
    EXPECT_TRUE(outcomes[2].committed);
    EXPECT_EQ(stored(goodToken, "wav"), good);
    EXPECT_TRUE(socketCommands().contains(QStringLiteral("cleanUpload"))) << "the server is told to clean up";

    const QStringList failedAlerts = {"The upload failed with an error|" + outcomes[0].message,
                                      "The upload failed with an error|" + outcomes[1].message};
    EXPECT_EQ(alertTexts().mid(0, 2), failedAlerts);
    EXPECT_EQ(alerts.requests.constLast().messageArguments,
              QStringList{tarnLocalizedString("UploadSomeFilesFailAlert")});
    EXPECT_EQ(window->uploadController(), nullptr);
}

TEST_F(UploadSessionTest, ACancelDuringTheDataSendsCancelAndLeavesFreshTokensAndNoResumeRecords)
{
    addAsset("big.wav", randomBytes(8 << 20, 8));
    addAsset("next.wav", randomBytes(1000, 9));
    QStringList tokensBefore;
    for (const Asset* asset : application->assetController().assets())
        tokensBefore << asset->assetToken();
    // The cancel comes as a click would, from the event loop, once the first
    // chunk has gone.
    bool cancelled = false;
    view.onDeterminateProgress = [this, &cancelled](double) {
        if (!cancelled) {
            cancelled = true;
            QTimer::singleShot(0, window.get(), [this] { window->cancelUpload(); });
        }
    };
    upload();

    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(socketCommands().contains(QStringLiteral("cancelUpload"))) << socketCommands().join(' ').toStdString();
    EXPECT_EQ(alerts.requests.constFirst().messageKey, QStringLiteral("CancelUploadsWarning"));
    const QVariantMap data = application->getPListData().value_or(QVariantMap());
    EXPECT_FALSE(data.contains("big.wav"));
    EXPECT_FALSE(data.contains("next.wav"));
    EXPECT_FALSE(data.contains(ResumeFile::currentOrganizationKey));
    for (const Asset* asset : window->uploadingAssets())
        EXPECT_FALSE(tokensBefore.contains(asset->assetToken()));
}

TEST_F(UploadSessionTest, AnAssetOverFourGibibytesResumesPastTheThirtyTwoBitMark)
{
    // A sparse file of 4 GiB and a tail, of which the server already holds
    // the first 4 GiB: only the tail travels, and the offsets must not wrap.
    constexpr qint64 head = qint64(1) << 32;
    const QByteArray tail = randomBytes(70000, 10);
    const QString path = application->cachesDirectory() + QStringLiteral("/long.mov");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(head));
        ASSERT_TRUE(file.seek(head));
        ASSERT_EQ(file.write(tail), tail.size());
    }
    Asset* asset = Asset::insertInManagedObjectContext(application->managedObjectContext(), path, QStringLiteral("4"),
                                                       *application);
    asset->setAssetHash(DLMD5HashUtilities().calculateMD5ForFile(path, 1 << 20));
    asset->setArtist(QStringLiteral("Ann"));
    application->saveAction();
    const QString assetToken = asset->assetToken();
    {
        QFile partial(server.statePath(QStringLiteral("partial/%1.mov").arg(assetToken)));
        ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
        ASSERT_TRUE(partial.resize(head));
    }
    upload();

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].committed) << outcomes[0].message.toStdString();
    QFile stored(server.statePath(QStringLiteral("inbox/%1/%2/%2.mov").arg(application->uploadToken(), assetToken)));
    EXPECT_EQ(stored.size(), head + tail.size());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly) && stored.seek(head));
    EXPECT_EQ(stored.readAll(), tail);
    QList<qint64> received;
    for (const QJsonValue& call : server.journal(QStringLiteral("upload-calls")))
        if (call[QStringLiteral("operation")].toString() == QLatin1String("data"))
            received << call[QStringLiteral("received")].toInteger();
    EXPECT_EQ(received, QList<qint64>{tail.size() + 6});
}

TEST_F(UploadSessionTest, DataConnectionsThatBringNothingNewCountTowardTheLimitAndNameTheirCause)
{
    const QString message = uploadWithoutProgress("uploadDropAfterBytes=0&uploadDropTimes=-1");
    EXPECT_TRUE(message.startsWith(tarnLocalizedString("Connection dropped too many times"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QLatin1String("the connection broke"))) << message.toStdString();
}

TEST_F(UploadSessionTest, ADataPortNeverGivenCountsTowardTheLimitAndNamesItsCause)
{
    const QString message = uploadWithoutProgress("uploadNoDataPort=-1");
    EXPECT_TRUE(message.contains(tarnLocalizedString("the server closed the connection without a data port")))
        << message.toStdString();
}

TEST_F(UploadSessionTest, ADataPortThatDoesNotAnswerCountsTowardTheLimitAndNamesItsCause)
{
    const QString message = uploadWithoutProgress("refuseDataPort=-1");
    EXPECT_TRUE(message.contains(QLatin1String("did not answer"))) << message.toStdString();
}

TEST_F(UploadSessionTest, AfterDropsAtTheFirstByteTheServersOffsetDecidesAndTheFileArrivesWhole)
{
    const QByteArray content = randomBytes(3 << 20, 10);
    const QString assetToken = addAsset("song.wav", content).assetToken();
    ASSERT_TRUE(server.setFaults("uploadDropAfterBytes=0&uploadDropTimes=3"));
    upload();

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].committed) << outcomes[0].message.toStdString();
    EXPECT_EQ(stored(assetToken, "wav"), content);
}

TEST_F(UploadSessionTest, TheWaitBeforeARetrySaysSoAndKeepsWhatTheServerHolds)
{
    addAsset("song.wav", randomBytes(700000, 11));
    ASSERT_TRUE(server.setFaults("uploadDropAfterBytes=350000"));
    upload();

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].committed) << outcomes[0].message.toStdString();
    EXPECT_TRUE(view.assetTexts.contains(QStringLiteral("Connection lost, retrying in 1 s")))
        << view.assetTexts.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(view.percentsAtRetry.size(), 1);
    EXPECT_GT(view.percentsAtRetry[0], 0) << "the bar keeps the bytes sent before the drop";
    // 700000 bytes are 683.59 KiB: the unit is named as it is counted.
    EXPECT_TRUE(view.totalTexts.join(QLatin1Char('\n')).contains(QLatin1String("of 683.59 KiB")))
        << view.totalTexts.join(QLatin1Char('\n')).toStdString();
}

TEST_F(UploadSessionTest, ASessionThatExpiresWithNoFreshSignInFailsTheAssetSayingSo)
{
    // No agent answers here: the one request for fresh credentials goes
    // unanswered, and the retry with the old token is refused again.
    addAsset("song.wav", randomBytes(200000, 12));
    ASSERT_TRUE(server.setFaults("expireTokenAt=fileVerification"));
    upload();

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].committed);
    EXPECT_TRUE(outcomes[0].message.contains(
        tarnLocalizedString("the session expired and no fresh sign-in came from Tarn App")))
        << outcomes[0].message.toStdString();
    // The retry's upload command was the one refused again.
    EXPECT_TRUE(outcomes[0].message.startsWith(tarnLocalizedString("Unable to initiate upload session")))
        << outcomes[0].message.toStdString();
    EXPECT_TRUE(view.assetTexts.contains(QStringLiteral("Session expired, signing in again; retrying in 1 s")));
}

TEST_F(UploadSessionTest, AnUploadHostWhoseNameDoesNotResolveFailsSayingSo)
{
    application->handleLoginCredentials(
        HeadlessUploader::credentials(token, QStringLiteral("no-such-host.invalid"), server.uploadPort()));
    addAsset("song.wav", randomBytes(1000, 13));
    upload();

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].committed);
    EXPECT_TRUE(outcomes[0].message.startsWith(tarnLocalizedString("Unable to connect to the upload server")))
        << outcomes[0].message.toStdString();
    EXPECT_TRUE(outcomes[0].message.contains(QLatin1String("no-such-host.invalid")))
        << outcomes[0].message.toStdString();
    EXPECT_TRUE(outcomes[0].message.contains(QLatin1String("not found"), Qt::CaseInsensitive))
        << outcomes[0].message.toStdString();
}
