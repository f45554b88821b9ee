#include "TarnAppFixture.h"

#include "app/DownloadService.h"
#include "core/DistributedNotificationCenter.h"
#include "core/Localization.h"
#include "core/NotificationNames.h"
#include "desktop/HistoryWindowController.h"
#include "download/DownloadPollScheduler.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadController.h"
#include "ui/PrefsController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFile>
#include <QJsonObject>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QToolBar>

#include <pugixml.hpp>

#include <chrono>

namespace {

// A file that cannot be opened reads as empty, so comparing it with a delivery's bytes fails as an
// ordinary expectation.
QByteArray fileContent(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes that no compression or coincidence makes shorter or equal.
QByteArray deliveryBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A 32-bit xorshift generator with a fixed start, so each run gets the same bytes and a
    // shorter delivery is a prefix of a longer one. The start must not be zero: shifting and
    // xoring zero yields zero for ever.
    quint32 state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Only the low eight bits of the state are kept; the full state carries on to the next
        // byte.
        byte = char(state);
    }
    return bytes;
}

TEST_F(TarnAppTest, SignsInThroughTheServicesLoginPageAndPollsAtOnce)
{
    pointAtServer();
    start();
    // Without a tray (offscreen) the menu sits in a small window instead.
    EXPECT_EQ(menu().trayIcon() == nullptr, !QSystemTrayIcon::isSystemTrayAvailable());
    if (!menu().trayIcon()) {
        EXPECT_TRUE(menu().standInWindow()->isVisible());
    }
    EXPECT_EQ(menu().statusImage(), QStringLiteral("tarn_menu_disconnected.png"));
    EXPECT_EQ(menu().loginMenuItem()->text(), tarnLocalizedString(QStringLiteral("LoginMenuItemText")));
    const QString token = delegate->session().sessionId();

    signInThroughLoginPage();

    const QVariantMap& session = delegate->session().loginInfo();
    EXPECT_EQ(session.value(QStringLiteral("sessionId")).toString(), token);
    EXPECT_EQ(session.value(QStringLiteral("contactName")).toString(), QStringLiteral("Sample Station"));
    EXPECT_EQ(menu().loginMenuItem()->text(), QStringLiteral("Sign Out Sample Station"));
    EXPECT_EQ(menu().toolTip(), QStringLiteral("Tarn: signed in as Sample Station"));
    // From index 4 on: the separator, downloads, upload and the web site.
    const QStringList texts = menuTexts();
    ASSERT_GE(texts.size(), 9);
    EXPECT_EQ(texts.mid(4, 3),
              (QStringList{QStringLiteral("-"), tarnLocalizedString(QStringLiteral("DownloadMenuItemText")),
                           tarnLocalizedString(QStringLiteral("UploadMenuItemText"))}));
    EXPECT_TRUE(texts.contains(tarnLocalizedString(QStringLiteral("OpenWebsiteMenuItemText"))));

    // The login polled at once: nothing is waiting, the item shows connected.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return server.journal(QStringLiteral("download-calls")).size() >= 1; }, 20000));
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return menu().statusImage() == QStringLiteral("tarn_menu_connected.png"); }, 20000));
    EXPECT_TRUE(downloadWindow().pollScheduler().isTimerRunning());
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(TarnAppTest, ASecondLoginRequestBringsNoSecondWindow)
{
    pointAtServer();
    start();
    menu().showLoginWindow();
    LoginWindow* first = loginWindow();
    ASSERT_NE(first, nullptr);
    menu().showLoginWindow();
    EXPECT_EQ(loginWindow(), first);
    // Closed by the user: no session, the window goes, the agent stays.
    first->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() == nullptr; }, 5000));
    EXPECT_FALSE(delegate->session().hasSession());
    EXPECT_FALSE(quitRequested);
}

TEST_F(TarnAppTest, FetchesADeliveryWithTheDownloadsWindowShowingItsProgressAndOutcome)
{
    // This is 3,145,745 bytes, 17 past a multiple of 1 MiB, so the last piece of the transfer is a
    // short one and a lost tail would show in the comparison.
    const QByteArray content = deliveryBytes(3 * 1024 * 1024 + 17);
    // Queued before the sign-in, so the poll that follows the login at once already finds it.
    server.addDelivery(QStringLiteral("station-notes.pdf"), content);
    pointAtServer();
    start();
    QStringList states;
    QList<int> percents;
    QString lastDetail;
    // Connected after start(), which creates the window, and before the sign-in, which sets off
    // the first poll; connecting later could miss the early states.
    QObject::connect(&downloadWindow(), &DownloadWindowController::stateChanged,
                     [&](const QString& state) { states << state; });
    QObject::connect(&downloadWindow(), &DownloadWindowController::progressChanged,
                     [&](int percent, const QString& detail) {
                         percents << percent;
                         lastDetail = detail;
                     });

    signInThroughLoginPage();
    // The menu's Downloads command shows the window.
    menu().downloadMenuItem()->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFile::exists(downloads() + QStringLiteral("/station-notes.pdf")); }, 60000))
        << states.join(QLatin1Char(',')).toStdString();
    // Compared as soon as the path exists, so this also requires that the file appears under its
    // final name only when it is whole.
    EXPECT_EQ(fileContent(downloads() + QStringLiteral("/station-notes.pdf")), content);
    // The doubled "n" belongs to the state's name as the window reports it. Spelling it
    // differently here alone would let the wait run out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.contains(QStringLiteral("downnloadComplete")); }, 30000))
        << states.join(QLatin1Char(',')).toStdString();

    EXPECT_TRUE(states.contains(QStringLiteral("busy")));
    // last() needs at least one element, so an empty list ends the test here.
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.last(), 100);
    // Equal neighbours are allowed: 40, 40, 41 passes, while 40, 39 would mean that the progress
    // went backwards.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_TRUE(lastDetail.contains(QStringLiteral("(100 %)"))) << lastDetail.toStdString();
    EXPECT_EQ(downloadWindow().statusText(), tarnLocalizedString(QStringLiteral("DownloadProgressComplete")));
    EXPECT_TRUE(
        downloadWindow().lastPollText().contains(tarnLocalizedString(QStringLiteral("DownloadProgressComplete"))));
    EXPECT_EQ(downloadWindow().currentUserText(), QStringLiteral("Sample Station"));
    EXPECT_FALSE(downloadWindow().hasDownloadErrors());
    // A complete run without errors closes the window after a moment.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !downloadWindow().isVisible(); }, 10000));
    EXPECT_EQ(menu().statusImage(), QStringLiteral("tarn_menu_connected.png"));
}

TEST_F(TarnAppTest, TheAssetsNameStaysOnTheProgressLineUntilItIsFiled)
{
    struct Case {
        const char* file;
        QByteArray sidecar;
        const char* filedAs;
    };
    // A document; a video, whose hash is checked and whose name comes from
    // its description.
    const Case cases[] = {
        {"a-rundown.pdf", {}, "a-rundown.pdf"},
        {"b-clip.mov", "<Download><Video><Title>Clip</Title><Artist>Ann</Artist></Video></Download>", "Ann Clip.mov"},
    };
    for (const Case& c : cases)
        server.addDelivery(QString::fromUtf8(c.file), deliveryBytes(200000), c.sidecar);
    pointAtServer();
    start();
    // What the name line says at each step of each asset, until it has ended.
    QList<QStringList> steps{{}};
    QObject::connect(&downloadWindow(), &DownloadWindowController::stateChanged, [&](const QString& state) {
        steps.last() << state + QLatin1Char('=') + downloadWindow().assetNameText();
    });
    QObject::connect(&downloadWindow().engine(), &TARNDownloadController::assetEnded, [&] {
        steps.last() << QStringLiteral("ended=") + downloadWindow().assetNameText();
        steps.append(QStringList());
    });
    signInThroughLoginPage();
    downloadWindow().showDownloadsWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return steps.size() > qsizetype(std::size(cases)); }, 90000));
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const Case& c = cases[i];
        const QString trace = steps[i].join(QLatin1Char(','));
        SCOPED_TRACE(trace.toStdString());
        EXPECT_TRUE(QFile::exists(downloads() + QLatin1Char('/') + QString::fromUtf8(c.filedAs)));
        // From the transfer's start to the asset's end the name stays: while
        // the file is checked, decrypted and moved to its folder too.
        const QString name = QLatin1Char('=') + QString::fromUtf8(c.filedAs);
        const qsizetype from = steps[i].indexOf(QStringLiteral("processing") + name);
        ASSERT_GE(from, 0);
        EXPECT_TRUE(steps[i].contains(QStringLiteral("copying") + name));
        EXPECT_EQ(steps[i].last(), QStringLiteral("ended") + name);
        for (qsizetype step = from; step < steps[i].size(); ++step)
            EXPECT_TRUE(steps[i][step].endsWith(name)) << steps[i][step].toStdString();
    }
}

TEST_F(TarnAppTest, TheLastCheckLineSaysWhatIsBeingReceivedDuringARun)
{
    pointAtServer();
    start();
    signInThroughLoginPage();
    const QString nothing = tarnLocalizedString(QStringLiteral("DownloadProgressNoTracksAvailable"));
    // A check that found nothing.
    downloadWindow().showDownloadsWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloadWindow().lastPollText().contains(nothing); }, 30000))
        << downloadWindow().lastPollText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !downloadWindow().isVisible(); }, 10000));

    server.addDelivery(QStringLiteral("a-rundown.pdf"), deliveryBytes(100000));
    server.addDelivery(QStringLiteral("b-promo.pdf"), deliveryBytes(100000));
    // The line as each transfer starts.
    QStringList lines;
    QObject::connect(&downloadWindow(), &DownloadWindowController::stateChanged, [&](const QString& state) {
        if (state == QLatin1String("processing"))
            lines << downloadWindow().lastPollText();
    });
    downloadWindow().showDownloadsWindow();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return downloadWindow().currentState() == QLatin1String("downnloadComplete"); }, 60000))
        << lines.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('|')).toStdString();
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(nothing)) << line.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("receiving “a-rundown.pdf”"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("receiving “b-promo.pdf”, delivery 2 of this check")))
        << lines[1].toStdString();
    // Once the run is over it tells its outcome again.
    EXPECT_TRUE(
        downloadWindow().lastPollText().contains(tarnLocalizedString(QStringLiteral("DownloadProgressComplete"))));
}

TEST_F(TarnAppTest, LogoffStopsThePollsAndTheNextLoginCarriesANewToken)
{
    pointAtServer();
    start();
    signInThroughLoginPage();
    ASSERT_TRUE(QTest::qWaitFor([this] { return downloadWindow().pollScheduler().isTimerRunning(); }, 10000));
    const QString token = delegate->session().sessionId();

    // A logoff with a session always asks; No keeps the session.
    alerts.answers = {1};
    menu().loginMenuItem()->trigger();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageKey, QStringLiteral("LogoutWarningMessageText"));
    EXPECT_TRUE(delegate->session().hasSession());

    alerts.answers = {0};
    menu().loginMenuItem()->trigger();
    EXPECT_FALSE(delegate->session().hasSession());
    EXPECT_FALSE(downloadWindow().pollScheduler().isTimerRunning());
    EXPECT_EQ(menu().loginMenuItem()->text(), tarnLocalizedString(QStringLiteral("LoginMenuItemText")));
    EXPECT_EQ(menu().downloadMenuItem(), nullptr);
    EXPECT_FALSE(menuTexts().contains(tarnLocalizedString(QStringLiteral("OpenWebsiteMenuItemText"))));
    EXPECT_EQ(menu().toolTip(), QString());
    EXPECT_EQ(menu().statusImage(), QStringLiteral("tarn_menu_disconnected.png"));

    // No poll reaches the service once logged off, whatever asks for one.
    const qsizetype calls = server.journal(QStringLiteral("download-calls")).size();
    downloadWindow().pollScheduler().autoPoll();
    QTest::qWait(1500);
    EXPECT_EQ(server.journal(QStringLiteral("download-calls")).size(), calls);
    EXPECT_NE(delegate->session().sessionId(), token);
}

TEST_F(TarnAppTest, AQuitIsRefusedWhileATransferRunsUnlessTheUserAgreesToCancelIt)
{
    server.addDelivery(QStringLiteral("held-back.pdf"), deliveryBytes(64 * 1024));
    // The file itself is held back: the transfer stays under way.
    ASSERT_TRUE(server.setFaults("delayTarget=files&delayMilliseconds=60000"));
    pointAtServer();
    start();
    signInThroughLoginPage();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return downloadWindow().engine().currentAsset() && downloadWindow().engine().downloadHandler()
                && downloadWindow().engine().downloadIsActive();
        },
        20000));

    // The window's Cancel asks first; No leaves the transfer running.
    alerts.answers = {1};
    downloadWindow().showWindow();
    downloadWindow().cancelButton()->click();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageKey, QStringLiteral("ActivityWarningMessageText"));
    EXPECT_TRUE(downloadWindow().engine().downloadIsActive());
    EXPECT_FALSE(downloadWindow().hasDownloadErrors());
    alerts.alerts.clear();

    alerts.answers = {1};
    EXPECT_FALSE(delegate->terminate());
    EXPECT_FALSE(quitRequested);
    ASSERT_EQ(alerts.alerts.size(), 1);
    // The question is about quitting, not about signing out.
    EXPECT_EQ(alerts.alerts.first().messageKey, QStringLiteral("QuitWarningMessageText"));
    EXPECT_EQ(tarnLocalizedString(alerts.alerts.first().messageKey),
              QStringLiteral("Do you really want to quit Tarn App?"));
    EXPECT_TRUE(alerts.alerts.first().informativeText.startsWith(
        tarnLocalizedString(QStringLiteral("LogoutWarningTransfersInProgressText"))))
        << alerts.alerts.first().informativeText.toStdString();
    EXPECT_TRUE(downloadWindow().engine().downloadIsActive());

    // Yes cancels the transfer (without a second question) and quits.
    alerts.answers = {0};
    EXPECT_TRUE(delegate->terminate());
    EXPECT_TRUE(quitRequested);
    EXPECT_EQ(alerts.alerts.size(), 2);
    EXPECT_EQ(downloadWindow().currentState(), QStringLiteral("canceled"));
    // The service hears that it was cancelled.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            const QJsonArray calls = server.journal(QStringLiteral("download-calls"));
            return std::any_of(calls.begin(), calls.end(), [](const QJsonValue& call) {
                return call.toObject().value(QStringLiteral("operation")).toString()
                    == QLatin1String("DownloadAsset_Cancelled");
            });
        },
        20000));
}

TEST_F(TarnAppTest, AnswersTheUploadersCredentialsRequestOverTheSessionBus)
{
    pointAtServer();
    start();
    // The uploader: a process of its own on the same session bus.
    QDBusConnection uploaderBus
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("uploader"));
    ASSERT_TRUE(uploaderBus.isConnected());
    DistributedNotificationCenter uploader(uploaderBus);
    std::optional<QVariantMap> credentials;
    QObject receiver;
    uploader.addObserver(&receiver, NotificationNames::loginCredentials,
                         [&](const QString&, const QVariantMap& userInfo) { credentials = userInfo; });

    // Without a session the request opens the login window.
    ASSERT_TRUE(uploader.postNotificationName(NotificationNames::loginRequest, {}, true));
    ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() != nullptr; }, 10000));
    loginWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() == nullptr; }, 5000));

    signInThroughLoginPage();
    // The login itself told the uploader.
    ASSERT_TRUE(QTest::qWaitFor([&] { return credentials.has_value(); }, 10000));
    credentials.reset();

    ASSERT_TRUE(uploader.postNotificationName(NotificationNames::loginRequest, {}, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return credentials.has_value(); }, 10000));
    EXPECT_EQ(credentials->value(QStringLiteral("sessionId")).toString(), delegate->session().sessionId());
    EXPECT_EQ(credentials->value(QStringLiteral("contactName")).toString(), QStringLiteral("Sample Station"));
    EXPECT_TRUE(credentials->value(QStringLiteral("canUpload")).toBool());
    EXPECT_EQ(loginWindow(), nullptr);

    // The uploader's preferences command shows the agent's preferences; the
    // agent's Bring to Front reaches the uploader.
    int broughtToFront = 0;
    uploader.addObserver(&receiver, NotificationNames::bringAllToFront,
                         [&](const QString&, const QVariantMap&) { ++broughtToFront; });
    ASSERT_TRUE(uploader.postNotificationName(NotificationNames::preferencesRequest, {}, true));
    ASSERT_TRUE(QTest::qWaitFor([this] { return delegate->prefsController()->isVisible(); }, 10000));
    menu().bringToFront();
    ASSERT_TRUE(QTest::qWaitFor([&] { return broughtToFront == 1; }, 10000));
    QDBusConnection::disconnectFromBus(QStringLiteral("uploader"));
}

TEST_F(TarnAppTest, TheUploadCommandStartsTheUploaderOrSaysWhereItWasLookedFor)
{
    // An uploader that notes it was started.
    const QString started = folder.filePath(QStringLiteral("uploader-started"));
    // start() copies this path into the agent's environment, so it must be set before that call.
    uploaderProgram = folder.filePath(QStringLiteral("bin/TarnUpload"));
    // The file that the script leaves behind is the proof that it ran. The single quotes keep a
    // path with spaces in one piece for the shell.
    DevServerProcess::writeFile(uploaderProgram, "#!/bin/sh\necho started > '" + started.toUtf8() + "'\n");
    // A newly written file is not executable, and the system would refuse to start it without this
    // bit.
    QFile::setPermissions(uploaderProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    pointAtServer();
    start();
    signInThroughLoginPage();
    ASSERT_NE(menu().uploadMenuItem(), nullptr);
    menu().uploadMenuItem()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(started); }, 10000));
    EXPECT_TRUE(alerts.alerts.isEmpty());

    // The running agent keeps the same path, so the command has to notice at the moment of use
    // that the program is gone.
    QFile::remove(uploaderProgram);
    menu().upload();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageKey, QStringLiteral("UploaderMissingMessageText"));
    EXPECT_EQ(alerts.alerts.first().informativeArguments, QStringList{uploaderProgram});
}

// Stands in for the user's browser: QDesktopServices hands it what it opens.
class BrowserDouble : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // It must stay a slot of a QObject, because QDesktopServices finds it by the name given to
    // setUrlHandler. The class lives in a source file, hence the .moc include at the end.
    void open(const QUrl& url) { opened.append(url); }
};

TEST_F(TarnAppTest, TheForgottenPasswordPageAndTheLandingPageOpenInTheBrowser)
{
    BrowserDouble browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    pointAtServer();
    defaults->setBool(QStringLiteral("openTARNWebsiteAfterLogin"), true);
    start();
    ASSERT_TRUE(openLoginPage());
    const QUrl loginPage = loginWindow()->webWindow().url();
    runInLoginPage(QStringLiteral("document.querySelector('a').click(); true"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.opened.isEmpty(); }, 10000));
    EXPECT_TRUE(browser.opened.first().path().endsWith(QStringLiteral("/ForgetPassword.aspx")))
        << browser.opened.first().toString().toStdString();
    // The window stays on the login page.
    QTest::qWait(500);
    EXPECT_EQ(loginWindow()->webWindow().url(), loginPage);
    loginWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() == nullptr; }, 5000));

    // After the login the landing page opens with the agent token.
    browser.opened.clear();
    signInThroughLoginPage();
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_TRUE(browser.opened.first().path().endsWith(QStringLiteral("/AgentLaunchPage.aspx")));
    EXPECT_EQ(browser.opened.first().query(), QStringLiteral("agentTokenID=") + delegate->session().sessionId());
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

TEST_F(TarnAppTest, AnExpiredSessionLogsOffAndSaysSoInTheToolTip)
{
    pointAtServer();
    start();
    signInThroughLoginPage();
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return menu().statusImage() == QStringLiteral("tarn_menu_connected.png"); }, 20000));

    ASSERT_EQ(server.request(QStringLiteral("/devserver/expire-tokens"), "user=sample").status, 200);
    // The window's command polls while it is hidden and the engine rests.
    downloadWindow().showDownloadsWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !delegate->session().hasSession(); }, 20000));
    EXPECT_EQ(menu().toolTip(), tarnLocalizedString(QStringLiteral("TARNMenuSessionExpiryErrorInToolTip")));
    EXPECT_EQ(menu().statusImage(), QStringLiteral("tarn_menu_disconnected.png"));
    EXPECT_EQ(menu().loginMenuItem()->text(), tarnLocalizedString(QStringLiteral("LoginMenuItemText")));
    EXPECT_FALSE(downloadWindow().isVisible());
    EXPECT_FALSE(downloadWindow().pollScheduler().isTimerRunning());
    // Nobody was asked: the session was over already.
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(TarnAppTest, TheProgressShowsTheShareReceived)
{
    pointAtServer();
    // No sign-in is needed, since the bytes are reported to the window directly and nothing is
    // transferred.
    start();
    // A description of 2048 bytes, as a poll would bring it.
    const auto document = std::make_shared<pugi::xml_document>();
    ASSERT_TRUE(document->load_string("<Download><Document><Title>cue</Title><FileName>cue.txt</FileName>"
                                      "<FileSize>2048</FileSize></Document></Download>"));
    const std::shared_ptr<MediaAsset> asset
        = MediaAsset::mediaAssetWithContentOfDownloadXML(document->document_element(), true, false);
    // A size that was not read becomes 0 and fails here, before it could distort the share
    // computed below.
    ASSERT_EQ(asset->assetFileSizeInBytes().value_or(0), 2048u);
    QString detail;
    QObject::connect(&downloadWindow(), &DownloadWindowController::progressChanged,
                     [&](int, const QString& text) { detail = text; });
    downloadWindow().resetBytesDownloaded();
    // The count was reset just before, so 512 of 2048 bytes have arrived: 512 / 2048 = 0.25, shown
    // as 25 percent.
    downloadWindow().addBytesDownloaded(512, asset);
    EXPECT_EQ(downloadWindow().progressValue(), 25);
    EXPECT_TRUE(detail.endsWith(QStringLiteral("(25 %)"))) << detail.toStdString();
    EXPECT_EQ(detail, downloadWindow().detailText());

    // "neutral" changes nothing.
    const QString status = downloadWindow().statusText();
    downloadWindow().setWindowStateTo(QStringLiteral("neutral"));
    EXPECT_EQ(downloadWindow().statusText(), status);
    EXPECT_EQ(downloadWindow().progressValue(), 25);
}

TEST_F(TarnAppTest, AResumedTransferCountsTheBytesAnEarlierOneLeftOnDisk)
{
    pointAtServer();
    start();
    const auto document = std::make_shared<pugi::xml_document>();
    ASSERT_TRUE(document->load_string("<Download><Document><Title>cue</Title><FileName>cue.txt</FileName>"
                                      "<FileSize>2048</FileSize></Document></Download>"));
    const std::shared_ptr<MediaAsset> asset
        = MediaAsset::mediaAssetWithContentOfDownloadXML(document->document_element(), true, false);
    // The transport took up the transfer at byte 1536.
    asset->resumedFromOffset = 1536;
    downloadWindow().resetBytesDownloaded();
    downloadWindow().addBytesDownloaded(256, asset);
    EXPECT_EQ(downloadWindow().progressValue(), 87);
    EXPECT_TRUE(downloadWindow().detailText().startsWith(QStringLiteral("1.75 KiB of 2.00 KiB (87 %)")))
        << downloadWindow().detailText().toStdString();
    downloadWindow().addBytesDownloaded(256, asset);
    EXPECT_EQ(downloadWindow().progressValue(), 100);
    EXPECT_TRUE(downloadWindow().detailText().startsWith(QStringLiteral("2.00 KiB of 2.00 KiB (100 %)")))
        << downloadWindow().detailText().toStdString();
}

TEST_F(TarnAppTest, PreferencesChangeThePollIntervalAndTheDownloadFolder)
{
    pointAtServer();
    start();
    signInThroughLoginPage();
    ASSERT_TRUE(QTest::qWaitFor([this] { return downloadWindow().pollScheduler().isTimerRunning(); }, 10000));
    // pointAtServer() sets no interval, so 30 minutes is what the agent uses when the user has
    // chosen nothing.
    EXPECT_EQ(downloadWindow().pollScheduler().timerInterval(), std::chrono::minutes(30));

    PrefsController& prefs = *delegate->prefsController();
    prefs.showWindow();
    prefs.pollingIntervalField()->setValue(5);
    // The number is stored as text, and the running timer takes the new interval at once, without
    // a restart or a new login.
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("pollingInterval")), QStringLiteral("5"));
    EXPECT_EQ(downloadWindow().pollScheduler().timerInterval(), std::chrono::minutes(5));

    // A chooser that is cancelled changes nothing; one that answers stores
    // the folder and shows it.
    const QString chosen = folder.filePath(QStringLiteral("Station Audio"));
    QDir().mkpath(chosen);
    QString answer;
    QString askedFrom;
    // Both variables are captured by reference: while `answer` is unset this plays a cancelled
    // chooser, and after the assignment below the same function picks a folder. `askedFrom`
    // records where the chooser would open.
    prefs.setFolderChooser([&](const QString&, const QString& start) {
        askedFrom = start;
        return answer;
    });
    prefs.chooseAudioDownloadFolder();
    EXPECT_EQ(askedFrom, downloads());
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("audioDownloadFolder")), downloads());
    answer = chosen;
    prefs.chooseAudioDownloadFolder();
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("audioDownloadFolder")), chosen);
    // The list shows the folder's own name, not its whole path.
    EXPECT_EQ(prefs.folderPopUp(QStringLiteral("audioDownloadFolder"))->itemText(0), QStringLiteral("Station Audio"));

    // Closing the window splits the menu's folder item in two.
    prefs.close();
    // The two folders now differ, audio in the chosen one and video still in downloads(), so one
    // common item could no longer stand for both.
    const QStringList texts = menuTexts();
    EXPECT_TRUE(texts.contains(tarnLocalizedString(QStringLiteral("AudioDownloadFolderMenuItemText"))));
    EXPECT_TRUE(texts.contains(tarnLocalizedString(QStringLiteral("VideoDownloadFolderMenuItemText"))));
    EXPECT_FALSE(texts.contains(tarnLocalizedString(QStringLiteral("DownloadFolderMenuItemText"))));

    // An audio delivery now lands in the new folder.
    const QByteArray content = deliveryBytes(40000);
    server.addDelivery(QStringLiteral("rundown.pdf"), content);
    // Polls right away; the timer would bring the new delivery only after minutes.
    downloadWindow().showDownloadsWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(chosen + QStringLiteral("/rundown.pdf")); }, 30000));
    EXPECT_EQ(fileContent(chosen + QStringLiteral("/rundown.pdf")), content);
    // The old folder is checked too, since a copy left in both places would satisfy the checks
    // above.
    EXPECT_FALSE(QFile::exists(downloads() + QStringLiteral("/rundown.pdf")));
}

TEST_F(TarnAppTest, EscapeAndControlWCloseEveryWindowOfTheAgent)
{
    pointAtServer();
    start();
    PrefsController& prefs = *delegate->prefsController();
    // Each window, and how the agent shows it.
    struct Window {
        std::function<QWidget*()> window;
        std::function<void()> show;
    };
    const Window windows[] = {
        {[&]() -> QWidget* { return &prefs; }, [&] { prefs.showWindow(); }},
        {[&]() -> QWidget* { return &downloadWindow(); }, [&] { downloadWindow().show(); }},
        {[&]() -> QWidget* { return menu().historyWindow(); }, [&] { menu().historyMenuItem()->trigger(); }},
        {[&]() -> QWidget* { return menu().aboutWindow(); }, [&] { menu().showAboutWindow(); }},
    };
    const QList<QKeySequence> closers{QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)};
    for (const auto& [windowOf, show] : windows) {
        for (const QKeySequence& keys : closers) {
            show();
            QWidget* window = windowOf();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(window->isVisible()) << window->objectName().toStdString();
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << window->objectName().toStdString();
            QTest::keySequence(window, keys);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000))
                << window->objectName().toStdString() << " stays open after " << keys.toString().toStdString();
        }
    }
}

TEST_F(TarnAppTest, TheLaunchHintSitsBelowTheTrayIconOrAtTheScreensTopRight)
{
    struct Case {
        const char* name;
        QRect trayIcon;
        QPoint expected;
    };
    const QRect screen(0, 0, 1280, 800);
    const QSize hint(300, 100);
    const Case cases[] = {
        // Centred below the icon, pulled 10 points inside the screen.
        {"an icon in the middle of the top edge", QRect(630, 0, 20, 24), QPoint(490, 24)},
        {"an icon at the top right", QRect(1257, 1, 22, 26), QPoint(970, 27)},
        // Not placed yet: an icon not yet in the tray reports the origin.
        {"an icon not yet in the tray", QRect(0, 0, 22, 22), QPoint(970, 10)},
        {"no place known", QRect(), QPoint(970, 10)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppController::launchHintPosition(c.trayIcon, hint, screen), c.expected) << c.name;
}

TEST_F(TarnAppTest, TheLaunchHintAcknowledgedIsNotShownAgain)
{
    pointAtServer();
    defaults->setBool(QStringLiteral("TARNHideLaunchHintWindow"), false);
    start();
    menu().acknowledgeLaunchHint();
    EXPECT_EQ(menu().launchHintWindow(), nullptr);
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("TARNHideLaunchHintWindow")));
    // The next start reads it from the settings file.
    quit();
    makeDefaults();
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("TARNHideLaunchHintWindow")));
}

TEST_F(TarnAppTest, ThePreferencesTitlesFollowTheirTabsAndGreyedSwitchesSayWhy)
{
    pointAtServer();
    start();
    PrefsController& prefs = *delegate->prefsController();
    prefs.showWindow();
    for (QAction* tab : prefs.toolbar()->actions()) {
        prefs.showPrefsPane(tab->objectName());
        EXPECT_EQ(prefs.windowTitle(), tab->text()) << tab->objectName().toStdString();
    }

    // The update pane offers no switch that nothing reads.
    EXPECT_EQ(prefs.paneView(QStringLiteral("Update"))->findChildren<QCheckBox*>().size(), 0);

    struct Case {
        const char* name;
        bool bypass;
        bool advanced;
        const char* advancedWhy;
        const char* singleWhy;
    };
    const Case cases[] = {
        {"all checks chosen", false, true, nullptr, nullptr},
        {"advanced checks off", false, false, nullptr, "QAChecksNeedAdvancedToolTip"},
        {"checks skipped", true, false, "QAChecksBypassedToolTip", "QAChecksBypassedToolTip"},
    };
    QCheckBox* bypass = prefs.checkBox(QStringLiteral("bypassVideoQAChecks"));
    QCheckBox* advanced = prefs.checkBox(QStringLiteral("performAdvVideoQAChecks"));
    QCheckBox* mono = prefs.checkBox(QStringLiteral("monoVideoQAChecks"));
    const auto why = [](const char* key) { return key ? tarnLocalizedString(QLatin1String(key)) : QString(); };
    for (const Case& c : cases) {
        if (bypass->isChecked() != c.bypass)
            bypass->click();
        if (advanced->isEnabled() && advanced->isChecked() != c.advanced)
            advanced->click();
        EXPECT_EQ(advanced->isEnabled(), c.advancedWhy == nullptr) << c.name;
        EXPECT_EQ(advanced->toolTip(), why(c.advancedWhy)) << c.name;
        EXPECT_EQ(mono->isEnabled(), c.singleWhy == nullptr) << c.name;
        EXPECT_EQ(mono->toolTip(), why(c.singleWhy)) << c.name;
    }
}

} // namespace

#include "TarnAppTest.moc"

TEST_F(TarnAppTest, AFailedPollShowsItsCauseInFullOnTheLastCheckLine)
{
    ASSERT_TRUE(server.setFaults("errorTarget=DownloadAsset&errorStatus=503&errorTimes=-1"));
    pointAtServer();
    start();
    QStringList states;
    QObject::connect(&downloadWindow(), &DownloadWindowController::stateChanged,
                     [&](const QString& state) { states << state; });

    signInThroughLoginPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.contains(QStringLiteral("pollingFailed")); }, 30000))
        << states.join(QLatin1Char(',')).toStdString();

    const QString line = downloadWindow().lastPollText();
    EXPECT_TRUE(line.contains(tarnLocalizedString(QStringLiteral("DownloadPollingFailed")))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("The service failed with HTTP status 503."))) << line.toStdString();
    // The line wraps in the window's width rather than being cut.
    const QLabel* label = downloadWindow().findChild<QLabel*>(QStringLiteral("lastPollLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->wordWrap());

    // Shown, the window polls; failing, it stays for the cause to be read,
    // and its button says Close.
    states.clear();
    downloadWindow().showDownloadsWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.contains(QStringLiteral("pollingFailed")); }, 30000))
        << states.join(QLatin1Char(',')).toStdString();
    QTest::qWait(2500);
    EXPECT_TRUE(downloadWindow().isVisible());
    EXPECT_EQ(downloadWindow().cancelButtonTitle(), tarnLocalizedString(QStringLiteral("CloseButtonText")));
    downloadWindow().cancelButton()->click();
    EXPECT_FALSE(downloadWindow().isVisible());
    EXPECT_EQ(downloadWindow().cancelButtonTitle(), tarnLocalizedString(QStringLiteral("CancelButtonText")));
}

TEST_F(TarnAppTest, AnUnreachableServiceIsToldInFullInTheDownloadsWindow)
{
    pointAtServer();
    start();
    signInThroughLoginPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !downloadWindow().downloads().downloadIsActive(); }, 30000));
    // A port of this machine where nothing listens.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    defaults->setString(QStringLiteral("tarnHost"), QStringLiteral("127.0.0.1:%1").arg(port));
    downloadWindow().close();
    downloadWindow().showDownloadsWindow();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return downloadWindow().currentState() == QLatin1String("pollingFailed"); }, 30000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&downloadWindow()));
    QTest::qWait(50);
    EXPECT_TRUE(downloadWindow().lastPollText().contains(QStringLiteral("127.0.0.1:%1").arg(port)))
        << downloadWindow().lastPollText().toStdString();
    // Each text is wholly inside the window, none cut at its end or bottom.
    const QRect inside = downloadWindow().rect();
    for (const char* name : {"progressStatus", "lastPollLabel"}) {
        const QLabel* label = downloadWindow().findChild<QLabel*>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        const QSize needed
            = label->wordWrap() ? QSize(label->width(), label->heightForWidth(label->width())) : label->sizeHint();
        EXPECT_GE(label->width(), needed.width()) << name << ": " << label->text().toStdString();
        EXPECT_GE(label->height(), needed.height()) << name << ": " << label->text().toStdString();
        EXPECT_TRUE(inside.contains(QRect(label->mapTo(&downloadWindow(), QPoint(0, 0)), label->size())))
            << name << ": " << label->text().toStdString();
    }
}

TEST_F(TarnAppTest, TheTrayShowsAFailedPollWithItsCauseAndNextTryUntilAPollIsAnswered)
{
    // Once: the poll at sign-in fails, the next is answered.
    ASSERT_TRUE(server.setFaults("errorTarget=DownloadAsset&errorStatus=503"));
    pointAtServer();
    start();
    signInThroughLoginPage();

    ASSERT_TRUE(
        QTest::qWaitFor([this] { return menu().statusImage() == QStringLiteral("tarn_menu_error.png"); }, 20000))
        << menu().statusImage().toStdString();
    EXPECT_TRUE(menu().isInFailureState());
    EXPECT_TRUE(menu().toolTip().contains(QStringLiteral("The service failed with HTTP status 503.")))
        << menu().toolTip().toStdString();
    ASSERT_TRUE(downloadWindow().pollScheduler().isTimerRunning());
    const QString nextTry = QLocale().toString(downloadWindow().pollScheduler().nextTimerPoll().toLocalTime().time(),
                                               QLocale::ShortFormat);
    EXPECT_TRUE(menu().toolTip().contains(QStringLiteral("Next try at ") + nextTry)) << menu().toolTip().toStdString();

    downloadWindow().pollScheduler().autoPoll();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !menu().isInFailureState(); }, 20000));
    EXPECT_EQ(menu().statusImage(), QStringLiteral("tarn_menu_connected.png"));
    EXPECT_EQ(menu().toolTip(), QStringLiteral("Tarn: signed in as Sample Station"));
}
