#include "TarnAppFixture.h"

#include "app/DownloadService.h"
#include "core/Localization.h"
#include "desktop/DesktopNotifier.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadController.h"
#include "support/RecordingNotificationServer.h"
#include "ui/PrefsController.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

namespace {

// Stands in for the file browser: QDesktopServices hands it what it opens.
class FileBrowserDouble : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// The tray application with a notification server of the test's own on its
// session bus, recording what the agent asks it to show.
class TarnAppNotificationsTest : public TarnAppTest {
protected:
    void SetUp() override
    {
        TarnAppTest::SetUp();
        notifications = std::make_unique<RecordingNotificationServer>(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
        ASSERT_TRUE(notifications->isRegistered());
    }

    void TearDown() override
    {
        TarnAppTest::TearDown();
        notifications.reset();
    }

    // Signs in and waits until the engine has ended one asset; answers its
    // outcome.
    struct Ended {
        bool completed = false;
        QString finalPath;
        QString message;
    };
    Ended signInAndAwaitOneAsset()
    {
        Ended ended;
        bool done = false;
        QObject::connect(
            &downloadWindow().downloads().engine(), &TARNDownloadController::assetEnded,
            [&](std::shared_ptr<MediaAsset>, bool completed, const QString& finalPath, const QString& message) {
                ended = {completed, finalPath, message};
                done = true;
            });
        signInThroughLoginPage();
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000)) << "no delivery ended";
        return ended;
    }

    // Once the engine is at rest again, every notice it led to has been
    // sent; a last notification of the test's own, through the same
    // notifier, arrives after them all. Answers whether it did, and leaves
    // it out of the calls.
    bool awaitQuiet()
    {
        if (!QTest::qWaitFor([this] { return !downloadWindow().downloads().downloadIsActive(); }, 30000))
            return false;
        const QString marker = QStringLiteral("end of the test's run");
        delegate->desktopNotifier()->notify(marker, QString());
        if (!QTest::qWaitFor(
                [&] { return !notifications->calls.isEmpty() && notifications->calls.last().summary == marker; },
                10000))
            return false;
        notifications->calls.removeLast();
        return true;
    }

    std::unique_ptr<RecordingNotificationServer> notifications;
};

TEST_F(TarnAppNotificationsTest, AFiledDeliveryIsNotifiedOnceByNameAndItsActionsOpenItAndItsFolder)
{
    server.addDelivery(QStringLiteral("station-notes.pdf"), QByteArray(64 * 1024, 'n'));
    pointAtServer();
    start();
    FileBrowserDouble browser;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");

    const Ended ended = signInAndAwaitOneAsset();
    ASSERT_TRUE(ended.completed) << ended.message.toStdString();
    ASSERT_TRUE(awaitQuiet());

    ASSERT_EQ(notifications->calls.size(), 1);
    const RecordingNotificationServer::Call call = notifications->calls.first();
    EXPECT_EQ(call.applicationName, QStringLiteral("Tarn App"));
    EXPECT_EQ(call.summary, tarnLocalizedString(QStringLiteral("DeliveryFiledNotificationTitle")));
    EXPECT_EQ(call.body, QStringLiteral("station-notes.pdf"));
    ASSERT_EQ(call.actions.size(), 4);
    EXPECT_EQ(call.actions.at(1), QStringLiteral("Open"));
    EXPECT_EQ(call.actions.at(3), QStringLiteral("Show in folder"));

    notifications->invokeAction(call.id, call.actions.at(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.opened.size() == 1; }, 10000));
    EXPECT_EQ(browser.opened.first(), QUrl::fromLocalFile(ended.finalPath));
    // The file is the one filed in the downloads folder.
    EXPECT_EQ(QFileInfo(ended.finalPath).absolutePath(), QFileInfo(downloads()).absoluteFilePath());
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST_F(TarnAppNotificationsTest, ShowInFolderOpensTheFolderTheDeliveryWasFiledIn)
{
    server.addDelivery(QStringLiteral("station-notes.pdf"), QByteArray(64 * 1024, 'n'));
    pointAtServer();
    start();
    FileBrowserDouble browser;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");

    const Ended ended = signInAndAwaitOneAsset();
    ASSERT_TRUE(ended.completed) << ended.message.toStdString();
    ASSERT_TRUE(awaitQuiet());
    ASSERT_EQ(notifications->calls.size(), 1);

    notifications->invokeAction(notifications->calls.first().id, notifications->calls.first().actions.at(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.opened.size() == 1; }, 10000));
    EXPECT_EQ(browser.opened.first(), QUrl::fromLocalFile(QFileInfo(ended.finalPath).absolutePath()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

TEST_F(TarnAppNotificationsTest, AFailedDeliveryIsNotifiedOnceWithItsReason)
{
    server.addDelivery(QStringLiteral("station-notes.pdf"), QByteArray(64 * 1024, 'n'));
    ASSERT_TRUE(server.setFaults("errorTarget=files&errorStatus=500"));
    pointAtServer();
    start();

    const Ended ended = signInAndAwaitOneAsset();
    ASSERT_FALSE(ended.completed);
    ASSERT_FALSE(ended.message.isEmpty());
    ASSERT_TRUE(awaitQuiet());

    ASSERT_EQ(notifications->calls.size(), 1);
    const RecordingNotificationServer::Call call = notifications->calls.first();
    EXPECT_EQ(call.summary, tarnLocalizedString(QStringLiteral("DeliveryFailedNotificationTitle")));
    EXPECT_TRUE(call.body.contains(QStringLiteral("station-notes.pdf"))) << call.body.toStdString();
    EXPECT_TRUE(call.body.contains(ended.message)) << call.body.toStdString();
    // Nothing was filed, so there is nothing to open.
    EXPECT_TRUE(call.actions.isEmpty());
}

TEST_F(TarnAppNotificationsTest, WithThePreferenceOffNothingIsNotified)
{
    server.addDelivery(QStringLiteral("station-notes.pdf"), QByteArray(64 * 1024, 'n'));
    pointAtServer();
    start();
    // Turned off as the user does, in the preferences window.
    delegate->prefsController()->showWindow();
    QCheckBox* box = delegate->prefsController()->checkBox(QStringLiteral("TARNShowDesktopNotifications"));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isChecked());
    box->click();
    ASSERT_FALSE(defaults->boolForKey(QStringLiteral("TARNShowDesktopNotifications")));

    const Ended ended = signInAndAwaitOneAsset();
    ASSERT_TRUE(ended.completed) << ended.message.toStdString();
    ASSERT_TRUE(awaitQuiet());

    EXPECT_TRUE(notifications->calls.isEmpty());
}

TEST_F(TarnAppNotificationsTest, AnExpiredSessionIsNotifiedAndItsActionOpensTheLoginWindow)
{
    pointAtServer();
    start();
    signInThroughLoginPage();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return menu().statusImage() == QStringLiteral("tarn_menu_connected.png"); }, 20000));

    ASSERT_EQ(server.request(QStringLiteral("/devserver/expire-tokens"), "user=sample").status, 200);
    downloadWindow().showDownloadsWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !delegate->session().hasSession(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !notifications->calls.isEmpty(); }, 10000));

    ASSERT_EQ(notifications->calls.size(), 1);
    const RecordingNotificationServer::Call call = notifications->calls.first();
    EXPECT_EQ(call.summary, tarnLocalizedString(QStringLiteral("SessionExpiredNotificationTitle")));
    ASSERT_EQ(call.actions.size(), 2);
    EXPECT_EQ(call.actions.at(1), QStringLiteral("Sign in"));
    ASSERT_EQ(loginWindow(), nullptr);

    notifications->invokeAction(call.id, call.actions.at(0));
    EXPECT_TRUE(QTest::qWaitFor([this] { return loginWindow() != nullptr; }, 10000));
}

TEST_F(TarnAppNotificationsTest, ThePreferencesWindowSwitchesTheUploadersSummaryOff)
{
    // The uploader reads the agent's domain after its own: what this box
    // stores is what it follows.
    start();
    delegate->prefsController()->showWindow();
    QCheckBox* box = delegate->prefsController()->checkBox(QStringLiteral("TARNShowUploadNotifications"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked()) << "on unless switched off";
    box->click();
    EXPECT_FALSE(defaults->boolForKey(QStringLiteral("TARNShowUploadNotifications")));
    box->click();
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("TARNShowUploadNotifications")));
}

} // namespace

#include "TarnAppNotificationsTest.moc"
