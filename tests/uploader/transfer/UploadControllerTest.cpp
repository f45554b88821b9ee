#include "app/ImportSheetPresenter.h"
#include "app/TARNUpload_AppDelegate.h"
#include "app/UploadProgressView.h"
#include "app/UploadProgressWindowController.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/Localization.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/StringAdditions.h"
#include "transfer/CallingAnAbstractMethodException.h"
#include "transfer/TARNSocketUploadController2.h"

#include "support/DevServerProcess.h"
#include "support/HeadlessUploader.h"
#include "support/RecordingAlerts.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

namespace {

class QuietView : public UploadProgressView {
public:
    void showAssetName(const QString&) override {}
    void showAssetProgressText(const QString&) override {}
    void showTotalProgressText(const QString&) override {}
    void showAssetProgress(double, bool indeterminate) override
    {
        if (!indeterminate && onProgress)
            onProgress();
    }
    void showTotalProgress(double, bool) override {}
    void showQueuedAssets(const QStringList&) override {}
    void removeQueuedAsset(int) override {}
    void close() override { closed = true; }
    bool closed = false;
    std::function<void()> onProgress;
};

// The session's service calls, made the way a transport that registers,
// commits and aborts through the web service makes them.
class WebServiceTransport : public TARNUploadController {
public:
    using TARNUploadController::TARNUploadController;
    void uploadAllAssets() override
    {
        beginSession(true);
        handleAssetXMLUpload();
    }
    void handleAssetXMLUpload() override { callSaveAssetMetadataIncludeChunkCount(false); }
    void handleAssetUpload(bool) override { callCommitUploadNew(); }
    void handleControlConnectionFailure(const QString&) override
    {
        m_errorState = MetadataCallFailed;
        saveAndClose();
    }
};

class UploadControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady());
        signIn(server.signIn());
        defaults.setString(QStringLiteral("tarnHost"), server.authority());
    }

    void TearDown() override { window.reset(); }

    void signIn(const QString& token)
    {
        application->handleLoginCredentials(HeadlessUploader::credentials(token, server.host(), server.uploadPort()));
    }

    Asset& addAsset(const QString& name, const QByteArray& content) { return uploader.addAsset(name, content); }

    void openWindow(
        std::function<std::unique_ptr<TARNUploadController>(UploadProgressWindowController&, const QList<Asset*>&)> make
        = {})
    {
        window = std::make_unique<UploadProgressWindowController>(*application, view, alerts, notifications);
        window->setCurrentContactID(application->currentContactID());
        window->setUploadToken(application->uploadToken());
        window->setUploadingAssets(application->assetController().assets());
        window->setCurrentOrganization(application->selectedOrganization());
        if (make)
            window->setTransportFactory([make](UploadProgressWindowController& owner, const QList<Asset*>& assets,
                                               bool) { return make(owner, assets); });
    }

    void runUntilClosed()
    {
        QEventLoop loop;
        QObject::connect(window.get(), &UploadProgressWindowController::closed, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        if (!view.closed)
            loop.exec();
        EXPECT_TRUE(view.closed);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TARNUploadController> webTransport(UploadProgressWindowController& owner,
                                                       const QList<Asset*>& assets)
    {
        return std::make_unique<WebServiceTransport>(owner, *application, assets, owner.currentOrganization(),
                                                     owner.currentContactID(), QString());
    }

    DevServerProcess server;
    HeadlessUploader uploader;
    std::unique_ptr<TARNUpload_AppDelegate>& application = uploader.application;
    Defaults& defaults = uploader.defaults;
    NotificationCenter& notifications = uploader.notifications;
    RecordingAlerts& alerts = uploader.alerts;
    QuietView view;
    std::unique_ptr<UploadProgressWindowController> window;
};

} // namespace

TEST(UploadProgressTexts, FormatsTimesAndProgressAsTheWindowShowsThem)
{
    const std::pair<double, const char*> times[]
        = {{0, "00:00"},       {59.9, "00:59"},      {60, "01:00"}, {3600, "01:00:00"},
           {3725, "01:02:05"}, {7322.5, "02:02:02"}, {-4, "00:00"}, {360000, "100:00:00"}};
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(TARNUploadController::formattedTimeValue(seconds), QLatin1String(text)) << seconds;

    const QString reply = QStringLiteral(" ACK: Success, FileOffset - 1048576 ,DynamicPort - 40123ENDMSG");
    EXPECT_EQ(TARNSocketUploadController2::successField(reply, 1, "FileOffset - "), "1048576");
    EXPECT_EQ(TARNSocketUploadController2::successField(reply, 2, "DynamicPort - "), "40123");
    EXPECT_TRUE(TARNSocketUploadController2::successField(reply, 3, "X").isNull());
    EXPECT_EQ(TARNSocketUploadController2::parseErrorResponse("ACK: ERROR, Code - 53ENDMSG"), "53");
    EXPECT_EQ(TARNSocketUploadController2::mapErrorCode("53"), "The server does not have any available data ports");
    EXPECT_TRUE(TARNSocketUploadController2::parseErrorResponse("ACK: ERRORENDMSG").isEmpty());
    EXPECT_TRUE(TARNSocketUploadController2::mapErrorCode("99").isEmpty());
}

TEST_F(UploadControllerTest, TheServiceCallsRegisterAndCommitAnAssetAsTheServiceReadsThem)
{
    const QString token = addAsset("song.wav", QByteArray(100, 's')).assetToken();
    openWindow([this](UploadProgressWindowController& owner, const QList<Asset*>& assets) {
        return webTransport(owner, assets);
    });
    window->windowDidLoad();
    runUntilClosed();

    EXPECT_TRUE(alerts.requests.isEmpty());
    QStringList operations;
    for (const QJsonValue& call : server.journal("upload-calls")) {
        operations << call["operation"].toString();
        EXPECT_EQ(call["uploadToken"].toString(), application->uploadToken());
        EXPECT_EQ(call["assetToken"].toString(), token);
        if (call["operation"].toString() == "SaveAssetMetaData_Transitional") {
            EXPECT_EQ(call["assetHash"].toString(),
                      QCryptographicHash::hash(QByteArray(100, 's'), QCryptographicHash::Md5).toHex());
            EXPECT_EQ(call["assetTotalChunks"].toString(), "0");
        }
    }
    EXPECT_EQ(operations, (QStringList{"SaveAssetMetaData_Transitional", "CommitUploadNew_Transitional"}));
    QFile metadata(server.statePath(QStringLiteral("inbox/%1/%2/metadata.xml").arg(application->uploadToken(), token)));
    ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
    const QByteArray text = metadata.readAll();
    EXPECT_TRUE(text.contains("<Upload>\n  <Version>1</Version>")) << text.toStdString();
    EXPECT_TRUE(text.contains("<Artist>Ann</Artist>")) << text.toStdString();
    EXPECT_TRUE(application->assetController().assets().isEmpty());
}

TEST_F(UploadControllerTest, ARefusedOrUnreachableServiceFailsWithItsMessage)
{
    addAsset("song.wav", QByteArray(100, 's'));
    // The service refuses a token nobody signed in with; its message is
    // shown as it is, percent signs and all.
    signIn(QStringLiteral("nobody-signed-in"));
    openWindow([this](UploadProgressWindowController& owner, const QList<Asset*>& assets) {
        return webTransport(owner, assets);
    });
    window->windowDidLoad();
    runUntilClosed();
    ASSERT_EQ(alerts.requests.size(), 2);
    EXPECT_EQ(alerts.requests[0].messageKey, "The upload failed with an error");
    EXPECT_EQ(alerts.requests[0].informativeArguments, QStringList{"The agent token is not signed in."});
    EXPECT_EQ(alerts.requests[1].messageArguments, QStringList{tarnLocalizedString("UploadAllFilesFailAlert")});
    EXPECT_EQ(application->assetController().assets().size(), 1) << "the failed asset stays";

    // Nothing listens: the connection failure is the transport's to handle.
    alerts.requests.clear();
    view.closed = false;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    defaults.setString(QStringLiteral("tarnHost"), QStringLiteral("127.0.0.1:%1").arg(probe.serverPort()));
    probe.close();
    openWindow([this](UploadProgressWindowController& owner, const QList<Asset*>& assets) {
        return webTransport(owner, assets);
    });
    window->windowDidLoad();
    runUntilClosed();
    ASSERT_EQ(alerts.requests.size(), 1);
    EXPECT_EQ(alerts.requests[0].messageArguments, QStringList{tarnLocalizedString("UploadFailedAlert")});
    EXPECT_TRUE(alerts.requests[0].informativeArguments.value(0).startsWith(
        tarnLocalizedString("Connection encountered an error. \nError: %@").section("%@", 0, 0)))
        << alerts.requests[0].informativeArguments.value(0).toStdString();
}

TEST_F(UploadControllerTest, AReplyLargerThanTheReplyBoundFailsTheAssetAndTheLogSaysWhy)
{
    addAsset("song.wav", QByteArray(100, 's'));
    addAsset("other.wav", QByteArray(100, 'o'));
    // Every answer of the stand-in is longer than this.
    defaults.setString(QStringLiteral("maximumServiceReplySize"), QStringLiteral("8"));
    openWindow([this](UploadProgressWindowController& owner, const QList<Asset*>& assets) {
        return webTransport(owner, assets);
    });
    testing::internal::CaptureStderr();
    window->windowDidLoad();
    runUntilClosed();
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find("The service's reply is larger than 8 bytes"), std::string::npos) << log;
    // Each asset fails at its first call, and the session goes on to the next.
    QStringList operations;
    for (const QJsonValue& call : server.journal("upload-calls"))
        operations << call["operation"].toString();
    EXPECT_EQ(operations, (QStringList{"SaveAssetMetaData_Transitional", "SaveAssetMetaData_Transitional"}));
    ASSERT_EQ(alerts.requests.size(), 3);
    EXPECT_EQ(alerts.requests[0].messageKey, "The upload failed with an error");
    EXPECT_EQ(alerts.requests[1].messageKey, "The upload failed with an error");
    EXPECT_EQ(alerts.requests[2].messageArguments, QStringList{tarnLocalizedString("UploadAllFilesFailAlert")});
    EXPECT_EQ(application->assetController().assets().size(), 2) << "the failed assets stay";
}

TEST_F(UploadControllerTest, TheWindowAsksBeforeCancellingFollowsAForcedQuitAndCannotPause)
{
    addAsset("big.wav", QByteArray(16 << 20, 'b'));
    openWindow();
    // "No" to the question leaves the upload running to its end.
    alerts.answers = {1};
    bool asked = false;
    view.onProgress = [this, &asked] {
        if (!asked) {
            asked = true;
            QTimer::singleShot(0, window.get(), [this] {
                window->cancelUpload();
                window->pauseUpload(); // the socket transport has no pause: nothing happens
            });
        }
    };
    window->windowDidLoad();
    runUntilClosed();
    ASSERT_TRUE(asked);
    EXPECT_EQ(alerts.requests.value(0).messageKey, "CancelUploadsWarning");
    EXPECT_TRUE(application->assetController().assets().isEmpty()) << "the upload went on and committed";

    // A forced quit with assets listed cancels without a question.
    alerts.requests.clear();
    view.closed = false;
    addAsset("again.wav", QByteArray(16 << 20, 'a'));
    openWindow();
    bool terminated = false;
    QObject::connect(window.get(), &UploadProgressWindowController::terminateRequested, [&] { terminated = true; });
    bool forced = false;
    view.onProgress = [this, &forced] {
        if (!forced) {
            forced = true;
            QTimer::singleShot(0, [this] { notifications.postNotification(NotificationNames::forceUploadQuit); });
        }
    };
    window->windowDidLoad();
    runUntilClosed();
    EXPECT_TRUE(forced);
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(alerts.requests.isEmpty());
    EXPECT_EQ(application->assetController().assets().size(), 1) << "the cancelled asset stays";

    // With nothing listed a forced quit closes the window at once, and a
    // session with nothing queued ends as it starts.
    for (const bool started : {false, true}) {
        view.closed = false;
        terminated = false;
        openWindow();
        QObject::connect(window.get(), &UploadProgressWindowController::terminateRequested, [&] { terminated = true; });
        window->setUploadingAssets({});
        if (started)
            window->windowDidLoad();
        else
            window->handleForceQuiteNotification();
        EXPECT_TRUE(view.closed) << started;
        EXPECT_EQ(terminated, !started);
    }
}

TEST_F(UploadControllerTest, FailureAlertsShowTheMessageAsItIs)
{
    openWindow();
    window->showUploadFailedAlert(QString());
    window->showUploadFailedAlert(QStringLiteral("Quota 100% used %@ %1"));
    ASSERT_EQ(alerts.requests.size(), 2);
    EXPECT_EQ(filledFormat(alerts.requests[0].informativeKey, alerts.requests[0].informativeArguments),
              tarnLocalizedString("No Error Available"));
    EXPECT_EQ(filledFormat(alerts.requests[1].informativeKey, alerts.requests[1].informativeArguments),
              "Quota 100% used %@ %1");
}

TEST_F(UploadControllerTest, OperationsATransportMustProvideRaiseWithTheirNames)
{
    struct Probe : TARNUploadController {
        using TARNUploadController::TARNUploadController;
    };
    struct Silent : UploadProgressController {
        void setAssetNameString(const QString&) override {}
        void setAssetProgressString(const QString&) override {}
        void setTotalProgressString(const QString&) override {}
        void setAssetProgressValue(double, bool) override {}
        void setTotalProgressValue(double, bool) override {}
        void removeAssetControllerObjectAtIndex(int) override {}
        bool showUploadFailedAlert(const QString&) override { return true; }
        bool showFailureAlertWithMessage(const QString&, const QString&) override { return true; }
        void saveAndClose() override {}
    } progress;
    Probe probe(progress, *application, {}, {}, {}, {});
    const std::pair<std::function<void()>, const char*> calls[] = {
        {[&] { probe.pauseUpload(); }, "Called: -(void)pauseUpload"},
        {[&] { probe.cancelUpload(); }, "Called: -(void)cancelUpload"},
        {[&] { probe.handleAssetUpload(false); }, "Called: -(void)handleAssetUpload"},
        {[&] { probe.handleAssetXMLUpload(); }, "Called: -(void)handleAssetXMLUpload"},
        {[&] { probe.handleControlConnectionFailure(QString()); },
         "Called: -(void)handleControlConnectionFailure:error:"},
    };
    for (const auto& [call, reason] : calls) {
        try {
            call();
            ADD_FAILURE() << reason << " did not raise";
        } catch (const CallingAnAbstractMethodException& exception) {
            EXPECT_STREQ(exception.what(), reason);
        }
    }
}
