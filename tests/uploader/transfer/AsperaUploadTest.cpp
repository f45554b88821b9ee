#include "app/ResumeFile.h"
#include "app/TARNUpload_AppDelegate.h"
#include "app/UploadProgressView.h"
#include "app/UploadProgressWindowController.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "core/Defaults.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/SettingsKeys.h"
#include "transfer/FASPCallBackClass.h"
#include "transfer/FASPMangerController.h"
#include "transfer/TARNAsperaUploadController.h"
#include "transfer/fasp/JobOrder.h"
#include "transfer/fasp/Manager.h"

#include "support/DevServerProcess.h"
#include "support/HeadlessUploader.h"
#include "support/RandomBytes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <unistd.h>

namespace {

class RecordingView : public UploadProgressView {
public:
    void showAssetName(const QString& name) override { names << name; }
    void showAssetProgressText(const QString& text) override { assetTexts << text; }
    void showTotalProgressText(const QString& text) override { totalTexts << text; }
    void showAssetProgress(double percent, bool indeterminate) override
    {
        if (!indeterminate && percent > 0 && onProgress)
            onProgress(percent);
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
    std::function<void(double)> onProgress;
};

// The stand-in's one user uploads with Aspera, with a passphrase of this run.
QByteArray asperaConfig(const QString& passphrase)
{
    return QStringLiteral(R"({"users": [{"name": "sample", "password": "sample", "useAspera": true,
        "aspera": {"identity": "sample-aspera", "passphrase": "%1"}}]})")
        .arg(passphrase)
        .toUtf8();
}

// An uploader signed in to a stand-in of its own that serves Aspera uploads,
// whose catalogue the test fills and uploads through the progress window's
// logic with the Aspera transport.
class AsperaUploadTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
        // "asperaMaxUploadAttempts" among them.
        TARNUpload_AppDelegate::registerDefaults(defaults, application->bundle());
        ASSERT_FALSE(server.value(QStringLiteral("TARN_DEVSERVER_ASPERA_PORT")).isEmpty())
            << "the stand-in runs no Aspera server (rsync and stunnel are needed)";
        token = server.signIn();
        QVariantMap credentials = HeadlessUploader::credentials(token, server.host(), server.uploadPort());
        credentials.insert(QStringLiteral("useAspera"), true);
        credentials.insert(QStringLiteral("asperaHost"),
                           server.host() + QLatin1Char(':')
                               + server.value(QStringLiteral("TARN_DEVSERVER_ASPERA_PORT")));
        credentials.insert(QStringLiteral("asperaIdentity"), QStringLiteral("sample-aspera"));
        credentials.insert(QStringLiteral("asperaPassphase"), passphrase);
        application->handleLoginCredentials(credentials);
        defaults.setString(QStringLiteral("tarnHost"), server.authority());
        defaults.setString(SettingsKeys::asperaTrustedCertificates,
                           server.value(QStringLiteral("TARN_DEVSERVER_ASPERA_CERTIFICATE")));
        // Fast enough for a test's files; the rate rule has its own test.
        defaults.setInteger(SettingsKeys::asperaMaxRate, 1000000);
    }

    void TearDown() override { window.reset(); }

    Asset& addAsset(const QString& name, const QByteArray& content)
    {
        Asset& asset = uploader.addAsset(name, content);
        asset.setAlbum(QStringLiteral("Demo"));
        application->saveAction();
        return asset;
    }

    // Uploads the whole catalogue with the window's own choice of transport
    // and waits for the window to close.
    void upload(std::function<void(TARNAsperaUploadController&)> prepare = {})
    {
        window = std::make_unique<UploadProgressWindowController>(*application, view, uploader.alerts, notifications);
        window->setCurrentContactID(application->currentContactID());
        window->setUploadToken(application->uploadToken());
        window->setUploadingAssets(application->assetController().assets());
        window->setCurrentOrganization(application->selectedOrganization());
        UploadProgressWindowController::TransportFactory standard = window->transportFactory();
        window->setTransportFactory(
            [this, prepare, standard](UploadProgressWindowController& owner, const QList<Asset*>& assets, bool aspera) {
                std::unique_ptr<TARNUploadController> transport = standard(owner, assets, aspera);
                auto* asperaTransport = dynamic_cast<TARNAsperaUploadController*>(transport.get());
                EXPECT_NE(asperaTransport, nullptr) << "the credentials say useAspera";
                if (asperaTransport) {
                    asperaTransport->setResumeDelay(50);
                    if (prepare)
                        prepare(*asperaTransport);
                }
                QObject::connect(transport.get(), &TARNUploadController::assetFinished,
                                 [this](const QString& fileName, const QString&, bool committed, const QString&) {
                                     outcomes.push_back({fileName, committed});
                                 });
                return transport;
            });
        QEventLoop loop;
        QObject::connect(window.get(), &UploadProgressWindowController::closed, &loop, &QEventLoop::quit);
        QTimer::singleShot(90000, &loop, &QEventLoop::quit);
        window->windowDidLoad();
        if (!view.closed)
            loop.exec();
        EXPECT_TRUE(view.closed) << "the window did not close";
        QCoreApplication::processEvents();
    }

    QByteArray stored(const QString& assetToken, const QString& extension) const
    {
        QFile file(server.statePath(
            QStringLiteral("inbox/%1/%2/%2.%3").arg(application->uploadToken(), assetToken, extension)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    QStringList calls(const QString& assetToken = QString()) const
    {
        QStringList operations;
        for (const QJsonValue& call : server.journal(QStringLiteral("upload-calls")))
            if (assetToken.isEmpty() || call[QStringLiteral("assetToken")].toString() == assetToken)
                operations << call[QStringLiteral("operation")].toString();
        return operations;
    }

    // The stand-in's journal of the connections its Aspera server carried.
    QStringList alertsWhenTheServiceIsGone(bool beforeTheMetadata);

    QJsonArray transfers() const
    {
        QJsonArray entries;
        QFile file(server.statePath(QStringLiteral("aspera-transfers.jsonl")));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    entries.append(QJsonDocument::fromJson(line).object());
        return entries;
    }

    struct Outcome {
        QString fileName;
        bool committed;
    };

    QString passphrase = QUuid::createUuid().toString(QUuid::WithoutBraces);
    DevServerProcess server{{}, asperaConfig(passphrase)};
    HeadlessUploader uploader;
    std::unique_ptr<TARNUpload_AppDelegate>& application = uploader.application;
    Defaults& defaults = uploader.defaults;
    NotificationCenter& notifications = uploader.notifications;
    RecordingView view;
    std::unique_ptr<UploadProgressWindowController> window;
    QString token;
    std::vector<Outcome> outcomes;
};

const QStringList committedCalls{QStringLiteral("SaveAssetMetaData_Transitional"),
                                 QStringLiteral("CommitUploadNew_Transitional")};

} // namespace

TEST_F(AsperaUploadTest, TwoAssetsAreSentFromTheTemporaryFolderAsTheirTokenAndCommittedByteIdentical)
{
    const QByteArray song = randomBytes(3 * 1024 * 1024 + 17, 1);
    const QByteArray spot = randomBytes(200 * 1024, 2);
    Asset& first = addAsset(QStringLiteral("song.wav"), song);
    Asset& second = addAsset(QStringLiteral("spot.mp3"), spot);
    const QString firstToken = first.assetToken();
    const QString secondToken = second.assetToken();

    upload();

    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].committed);
    EXPECT_TRUE(outcomes[1].committed);
    // "U/T/T.wav": the session's token, the asset's token, and the asset's
    // token with the file's extension.
    EXPECT_TRUE(stored(firstToken, QStringLiteral("wav")) == song);
    EXPECT_TRUE(stored(secondToken, QStringLiteral("mp3")) == spot);
    EXPECT_TRUE(QFile::exists(QDir(application->tempDirectory()).filePath(firstToken + QStringLiteral(".wav"))));
    EXPECT_EQ(calls(firstToken), committedCalls);
    EXPECT_EQ(calls(secondToken), committedCalls);
    EXPECT_TRUE(QFile::exists(
        server.statePath(QStringLiteral("inbox/%1/%2/committed").arg(application->uploadToken(), firstToken))));
    EXPECT_FALSE(application->getPListData()->contains(QStringLiteral("song.wav")));
    // The window showed the job's rate and time left as it went.
    EXPECT_FALSE(view.totalTexts.filter(QStringLiteral("/s")).isEmpty()) << view.totalTexts.join('\n').toStdString();
}

TEST_F(AsperaUploadTest, ADroppedTransferResumesWithOnlyTheMissingBytesOnTheWire)
{
    const qint64 size = 4 * 1024 * 1024;
    const qint64 dropAfter = 1536 * 1024;
    const QByteArray song = randomBytes(size, 3);
    Asset& asset = addAsset(QStringLiteral("song.wav"), song);
    ASSERT_TRUE(server.setFaults("asperaDropAfterBytes=" + QByteArray::number(dropAfter)));

    upload();

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].committed);
    EXPECT_TRUE(stored(asset.assetToken(), QStringLiteral("wav")) == song);
    // A connection's line is written when the server's side of it has ended,
    // which may be just after the client has gone on to the commit.
    ASSERT_TRUE(QTest::qWaitFor([this] { return transfers().size() >= 2; }, 10000));
    const QJsonArray moved = transfers();
    ASSERT_EQ(moved.size(), 2) << QJsonDocument(moved).toJson().toStdString();
    EXPECT_TRUE(moved[0][QStringLiteral("dropped")].toBool());
    EXPECT_EQ(moved[0][QStringLiteral("bytesReceived")].toInteger(), dropAfter);
    // The second connection carried the rest and rsync's few words, not the
    // file again.
    const qint64 resent = moved[1][QStringLiteral("bytesReceived")].toInteger();
    EXPECT_GE(resent, size - dropAfter - 256 * 1024);
    EXPECT_LT(resent, size - dropAfter + 256 * 1024);
    EXPECT_EQ(calls(asset.assetToken()), committedCalls);
}

TEST_F(AsperaUploadTest, SixResumesThenTheSeventhErrorAbortsTheAssetAndTheManagerGoes)
{
    Asset& asset = addAsset(QStringLiteral("song.wav"), randomBytes(64 * 1024, 4));
    ASSERT_TRUE(server.setFaults("asperaRefuseLogin=-1"));
    std::vector<int> attemptsAtErrors;
    upload([&](TARNAsperaUploadController& transport) {
        notifications.addObserver(
            &transport, FASPCallBackClass::uploadErrorNotification, nullptr,
            [&](const Notification&) { attemptsAtErrors.push_back(transport.uploadAttemptCount()); });
    });

    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].committed);
    ASSERT_TRUE(QTest::qWaitFor([this] { return transfers().size() >= 7; }, 10000)) << transfers().size();
    EXPECT_EQ(transfers().size(), 7);
    // The count each error met (the transport's observer ran first).
    EXPECT_EQ(attemptsAtErrors, (std::vector<int>{1, 2, 3, 4, 5, 6, 6}));
    EXPECT_EQ(calls(asset.assetToken()),
              (QStringList{QStringLiteral("SaveAssetMetaData_Transitional"), QStringLiteral("AbortUploadNew")}));
    QEventLoop later;
    QTimer::singleShot(TARNAsperaUploadController::destroyManagerDelayMilliseconds + 200, &later, &QEventLoop::quit);
    later.exec();
    EXPECT_FALSE(FASPMangerController::isJobRunning());
}

TEST_F(AsperaUploadTest, ACancelDuringTheTransferIsAUserCancelThatAbortsOnce)
{
    const QString fileName = QStringLiteral("song.wav");
    Asset& asset = addAsset(fileName, randomBytes(2 * 1024 * 1024, 5));
    const QString oldToken = asset.assetToken();
    // Slow enough to be caught moving.
    defaults.setInteger(SettingsKeys::asperaMaxRate, 2000);
    std::vector<uint> errorCodes;
    TARNAsperaUploadController* running = nullptr;
    bool cancelled = false;
    view.onProgress = [&](double) {
        if (!cancelled && running && running->controlState() == TARNUploadController::ControlMovingData) {
            cancelled = true;
            running->cancelUpload();
        }
    };
    upload([&](TARNAsperaUploadController& transport) {
        running = &transport;
        notifications.addObserver(
            &transport, FASPCallBackClass::uploadErrorNotification, nullptr, [&](const Notification& notification) {
                if (notification.userInfo.value("FASP_SessionErrorIsUserCanceled").toBool())
                    errorCodes.push_back(notification.userInfo.value("FASP_SessionErrorCode").toUInt());
            });
    });

    EXPECT_EQ(errorCodes, std::vector<uint>{28});
    EXPECT_EQ(calls(oldToken),
              (QStringList{QStringLiteral("SaveAssetMetaData_Transitional"), QStringLiteral("AbortUploadNew")}));
    EXPECT_FALSE(application->getPListData()->contains(fileName));
    EXPECT_FALSE(application->getPListData()->contains(QStringLiteral("currentOrganization")));
}

TEST_F(AsperaUploadTest, ACancelWhileAResumeIsWaitingAbortsAtOnceAndResumesNothing)
{
    Asset& asset = addAsset(QStringLiteral("song.wav"), randomBytes(64 * 1024, 8));
    const QString oldToken = asset.assetToken();
    ASSERT_TRUE(server.setFaults("asperaRefuseLogin=1"));
    upload([&](TARNAsperaUploadController& transport) {
        transport.setResumeDelay(5000);
        notifications.addObserver(&transport, FASPCallBackClass::uploadErrorNotification, nullptr,
                                  [&](const Notification&) {
                                      QMetaObject::invokeMethod(
                                          &transport, [&] { transport.cancelUpload(); }, Qt::QueuedConnection);
                                  });
    });

    ASSERT_TRUE(QTest::qWaitFor([this] { return transfers().size() >= 1; }, 10000));
    EXPECT_EQ(transfers().size(), 1);
    EXPECT_EQ(calls(oldToken),
              (QStringList{QStringLiteral("SaveAssetMetaData_Transitional"), QStringLiteral("AbortUploadNew")}));
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(AsperaUploadTest, AJobEndThatArrivesAfterTheCancelledAbortCommitsNothing)
{
    Asset& asset = addAsset(QStringLiteral("song.wav"), randomBytes(64 * 1024, 13));
    const QString oldToken = asset.assetToken();
    ASSERT_TRUE(server.setFaults("asperaRefuseLogin=1"));
    upload([&](TARNAsperaUploadController& transport) {
        transport.setResumeDelay(5000);
        notifications.addObserver(
            &transport, FASPCallBackClass::uploadErrorNotification, nullptr, [&](const Notification&) {
                QMetaObject::invokeMethod(
                    &transport,
                    [&] {
                        transport.cancelUpload();
                        // A job that completed just as the cancel came reports
                        // its end after the abort was asked for.
                        notifications.postNotification(
                            FASPCallBackClass::uploadProgressNotification, nullptr,
                            {{"FASP_EventCodeIsSessionStop", true}, {"FASP_TotalWrittenBytes", 64 * 1024}});
                    },
                    Qt::QueuedConnection);
            });
    });

    EXPECT_EQ(calls(oldToken),
              (QStringList{QStringLiteral("SaveAssetMetaData_Transitional"), QStringLiteral("AbortUploadNew")}));
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(AsperaUploadTest, APauseHoldsTheEngineWhereItIsAndACancelStillEndsIt)
{
    Asset& asset = addAsset(QStringLiteral("song.wav"), randomBytes(2 * 1024 * 1024, 9));
    const QString oldToken = asset.assetToken();
    defaults.setInteger(SettingsKeys::asperaMaxRate, 2000);
    // The engine's process: this process's child rsync, with its state.
    const auto engineStates = [] {
        QString states;
        QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            QFile stat(processes.next() + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (comm) state ppid ..."
            const QString text = QString::fromUtf8(stat.readAll());
            const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
            const QStringList fields = text.mid(close + 2).split(QLatin1Char(' '));
            if (text.contains(QLatin1String("(rsync)")) && fields.value(1).toLongLong() == ::getpid())
                states += fields.value(0);
        }
        return states;
    };
    QString pausedStates;
    TARNAsperaUploadController* running = nullptr;
    bool paused = false;
    view.onProgress = [&](double) {
        if (paused || !running || running->controlState() != TARNUploadController::ControlMovingData)
            return;
        paused = true;
        running->pauseUpload();
        QDeadlineTimer patience(5000);
        do
            pausedStates = engineStates();
        while (pausedStates != QLatin1String("T") && !patience.hasExpired());
        running->cancelUpload();
    };
    upload([&](TARNAsperaUploadController& transport) { running = &transport; });

    EXPECT_EQ(pausedStates, QStringLiteral("T")) << "the engine was not stopped";
    EXPECT_EQ(calls(oldToken),
              (QStringList{QStringLiteral("SaveAssetMetaData_Transitional"), QStringLiteral("AbortUploadNew")}));
    EXPECT_TRUE(engineStates().isEmpty()) << "the engine outlived its job";
}

TEST_F(AsperaUploadTest, ASessionStopWhileTheCommitIsPendingCommitsOnce)
{
    Asset& asset = addAsset(QStringLiteral("song.wav"), randomBytes(100 * 1024, 6));
    // The commit's answer comes late, so the repeated stop finds it pending.
    ASSERT_TRUE(server.setFaults("delayTarget=CommitUploadNew_Transitional&delayMilliseconds=1000"));
    std::atomic<int> repeated{0};
    upload([&](TARNAsperaUploadController& transport) {
        // Registered after the transport's own observer: by now it has taken
        // the stop and asked for the commit; the engine reports the stop again.
        notifications.addObserver(
            &transport, FASPCallBackClass::uploadProgressNotification, nullptr, [&](const Notification& notification) {
                if (notification.userInfo.contains("FASP_EventCodeIsSessionStop") && repeated++ == 0)
                    notifications.postNotification(notification);
            });
    });

    EXPECT_EQ(repeated.load(), 2);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].committed);
    EXPECT_EQ(calls(asset.assetToken()), committedCalls);
}

TEST_F(AsperaUploadTest, ThePassphraseIsInNoProcessListNoOtherEnvironmentAndNoLog)
{
    const QString logPath = uploader.root.filePath(QStringLiteral("transfer.log"));
    const int savedError = ::dup(2);
    ASSERT_TRUE(redirectStandardErrorTo(logPath));
    addAsset(QStringLiteral("song.wav"), randomBytes(1024 * 1024, 7));
    defaults.setInteger(SettingsKeys::asperaMaxRate, 2000);
    const QByteArray secret = passphrase.toUtf8();
    QStringList exposedIn;
    int looked = 0;
    view.onProgress = [&](double) {
        if (looked++ > 0)
            return;
        // While the engine runs: every process's arguments and every
        // environment but this test's own, which holds the credentials.
        QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            const QString folder = processes.next();
            for (const char* name : {"/cmdline", "/environ"}) {
                QFile file(folder + QLatin1String(name));
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
                    exposedIn << file.fileName();
            }
        }
    };
    upload();
    std::fflush(stderr);
    ::dup2(savedError, 2);
    ::close(savedError);

    EXPECT_GT(looked, 0) << "the transfer was never seen moving";
    EXPECT_TRUE(exposedIn.isEmpty()) << exposedIn.join(' ').toStdString();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_TRUE(logged.contains("Job started")) << "the log was not captured";
    EXPECT_FALSE(logged.contains(secret));
    EXPECT_FALSE(server.standardError().contains(secret));
}

TEST_F(AsperaUploadTest, AStalledServerEndsTheJobWithASessionErrorOnceNothingMoves)
{
    using namespace Aspera::FaspManager;
    ASSERT_TRUE(server.setFaults("asperaStall=1"));
    const QString source = uploader.root.filePath(QStringLiteral("T.wav"));
    DevServerProcess::writeFile(source, randomBytes(64 * 1024, 10));
    Location from = Location::CreateLocal();
    from.AddFilepath(source);
    Location to = Location::CreateRemote(server.host() + QLatin1Char(':')
                                             + server.value(QStringLiteral("TARN_DEVSERVER_ASPERA_PORT")),
                                         QStringLiteral("tarnAspera"), passphrase);
    to.AddFilepath(QStringLiteral("nowhere/T.wav"));
    XferParams params = FASPMangerController::transferParameters(0);
    params.trustedCertificates = server.value(QStringLiteral("TARN_DEVSERVER_ASPERA_CERTIFICATE"));
    params.ioTimeoutSeconds = 1;

    std::vector<QVariantMap> errors;
    QEventLoop loop;
    NotificationCenter center;
    center.addObserverForName(FASPCallBackClass::uploadErrorNotification, nullptr,
                              [&](const Notification& notification) {
                                  QMetaObject::invokeMethod(
                                      &loop,
                                      [&, info = notification.userInfo] {
                                          errors.push_back(info);
                                          loop.quit();
                                      },
                                      Qt::BlockingQueuedConnection);
                              });
    Manager::GetInstance()->LaunchJob(
        JobOrder(from, to, params),
        std::make_shared<CallbackFunctor<FASPCallBackClass>>(std::make_shared<FASPCallBackClass>(center),
                                                             &FASPCallBackClass::ReceiveCallback));
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    Manager::Destroy();

    ASSERT_EQ(errors.size(), 1u) << "no end came";
    EXPECT_TRUE(errors[0].value("FASP_EventCodeIsSessionError").toBool());
    EXPECT_FALSE(errors[0].value("FASP_SessionErrorIsUserCanceled").toBool());
    // The stand-in journals the connection once stunnel has closed it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return transfers().size() == 1; }, 10000));
    EXPECT_TRUE(transfers()[0][QStringLiteral("stalled")].toBool());
}

// Two assets uploaded while the service cannot be reached from the moment
// named: the alerts the session ended with.
QStringList AsperaUploadTest::alertsWhenTheServiceIsGone(bool beforeTheMetadata)
{
    // Nothing listens on this port.
    QTcpServer closed;
    EXPECT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString deadHost = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    addAsset(QStringLiteral("song.wav"), randomBytes(64 * 1024, 11));
    addAsset(QStringLiteral("spot.wav"), randomBytes(64 * 1024, 12));
    if (beforeTheMetadata)
        defaults.setString(QStringLiteral("tarnHost"), deadHost);
    upload([&](TARNAsperaUploadController& transport) {
        // Once the data moves, the service is gone for the commit.
        notifications.addObserver(
            &transport, FASPCallBackClass::uploadProgressNotification, nullptr, [&](const Notification& notification) {
                if (notification.userInfo.value("FASP_EventCodeIsSessionStart").toBool())
                    QMetaObject::invokeMethod(
                        &transport, [&] { defaults.setString(QStringLiteral("tarnHost"), deadHost); },
                        Qt::BlockingQueuedConnection);
            });
    });
    QStringList shown;
    for (const Alert& alert : uploader.alerts.requests)
        shown << alert.messageArguments.join(QLatin1Char(' '));
    return shown;
}

TEST_F(AsperaUploadTest, AMetadataCallThatCannotConnectEndsTheSessionWithItsError)
{
    const QStringList shown = alertsWhenTheServiceIsGone(true);
    EXPECT_TRUE(shown.contains(tarnLocalizedString(QStringLiteral("UploadFailedAlert"))))
        << shown.join(' ').toStdString();
    EXPECT_TRUE(transfers().isEmpty());
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(AsperaUploadTest, ACommitThatCannotConnectFailsEveryQueuedAssetAndEndsTheSession)
{
    const QStringList shown = alertsWhenTheServiceIsGone(false);
    EXPECT_TRUE(shown.contains(tarnLocalizedString(QStringLiteral("UploadAllFilesFailAlert"))))
        << shown.join(' ').toStdString();
    EXPECT_EQ(calls(), QStringList{QStringLiteral("SaveAssetMetaData_Transitional")});
    EXPECT_TRUE(outcomes.empty());
}
