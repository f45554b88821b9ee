#include "TarnAppFixture.h"

#include "core/DistributedNotificationCenter.h"
#include "core/Localization.h"
#include "core/NotificationNames.h"
#include "service/CredentialStore.h"
#include "service/PreferenceRules.h"
#include "service/SecretServiceCredentialStore.h"
#include "ui/PrefsController.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>

#include <csignal>

namespace {

TEST_F(TarnAppTest, ALoginThatFailsShowsWhyAndLeavesTheAgentRunning)
{
    // A port nothing answers on: taken, then given back.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    struct Case {
        const char* name;
        QString host;
        QByteArray faults;
        // How the sign-in goes: "close" has the page close itself without a
        // sign-in, "form" signs in through the form, "" leaves it.
        QString action;
        QString alert;
        QString informativeStart;
    };
    const Case cases[] = {
        {"the network is unusable",
         QStringLiteral("no-such-host.invalid"),
         {},
         {},
         QStringLiteral("NetworkUnavailableMessageText"),
         {}},
        {"the login page never loads", QStringLiteral("127.0.0.1:%1").arg(closedPort), {}, {}, {}, {}},
        {"the login page is an error page", server.authority(), "errorTarget=AgentLogin&errorStatus=503", {}, {}, {}},
        {"the page closes itself without a sign-in",
         server.authority(),
         {},
         QStringLiteral("close"),
         QStringLiteral("LoginErrorMessageText"),
         QStringLiteral("INVALID_TOKEN\n")},
        {"the configuration never comes", server.authority(),
         "delayTarget=GetAgentConfiguration_Transitional&delayMilliseconds=8000", QStringLiteral("form"),
         QStringLiteral("LoginErrorMessageText"), QStringLiteral("Error retrieving login XML")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeDefaults();
        pointAtServer();
        defaults->setString(QStringLiteral("tarnHost"), c.host);
        defaults->setString(QStringLiteral("URLTimeoutInterval"), QStringLiteral("2"));
        if (!c.faults.isEmpty()) {
            ASSERT_TRUE(server.setFaults(c.faults));
        }
        alerts.alerts.clear();
        start();
        QDBusConnection uploaderBus
            = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("uploader"));
        DistributedNotificationCenter uploader(uploaderBus);
        int credentialsSent = 0;
        QObject receiver;
        uploader.addObserver(&receiver, NotificationNames::loginCredentials,
                             [&](const QString&, const QVariantMap&) { ++credentialsSent; });

        if (c.alert == QLatin1String("NetworkUnavailableMessageText")) {
            menu().showLoginWindow();
            EXPECT_EQ(loginWindow(), nullptr);
        } else if (c.action.isEmpty()) {
            EXPECT_FALSE(openLoginPage());
            // The window stays for the user to close.
            EXPECT_NE(loginWindow(), nullptr);
        } else if (c.action == QLatin1String("close")) {
            ASSERT_TRUE(openLoginPage());
            runInLoginPage(QStringLiteral("window.close(); true"));
        } else {
            ASSERT_TRUE(openLoginPage());
            runInLoginPage(QStringLiteral("document.querySelector('input[name=username]').value = 'sample';"
                                          "document.querySelector('input[name=password]').value = 'sample';"
                                          "document.querySelector('form').submit(); true"));
        }
        if (!c.alert.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.alerts.isEmpty(); }, 30000));
            EXPECT_EQ(alerts.alerts.first().messageKey, c.alert);
            if (!c.informativeStart.isEmpty()) {
                ASSERT_EQ(alerts.alerts.first().informativeArguments.size(), 1);
                EXPECT_TRUE(alerts.alerts.first().informativeArguments.first().startsWith(c.informativeStart))
                    << alerts.alerts.first().informativeArguments.first().toStdString();
            }
        } else {
            QTest::qWait(500);
            EXPECT_TRUE(alerts.alerts.isEmpty());
        }
        if (!c.action.isEmpty()) {
            // The page closed itself: the window follows a moment later.
            ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() == nullptr; }, 10000));
        }
        EXPECT_FALSE(delegate->session().hasSession());
        EXPECT_EQ(credentialsSent, 0);
        EXPECT_EQ(menu().loginMenuItem()->text(), tarnLocalizedString(QStringLiteral("LoginMenuItemText")));
        EXPECT_FALSE(quitRequested);
        quit();
        QDBusConnection::disconnectFromBus(QStringLiteral("uploader"));
        server.setFaults("clear=1");
    }
}

// The processes `parent` started from its main thread that run `program`.
QList<qint64> childrenRunning(qint64 parent, const QString& program)
{
    // Reads the kernel's list of child ids, separated by spaces, and keeps those whose
    // /proc/PID/exe link leads to the program. The list stays empty if the parent has already
    // gone.
    QList<qint64> found;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    if (!children.open(QIODevice::ReadOnly))
        return found;
    // The exe link names the resolved file, so a program path that goes through symbolic links has
    // to be resolved too before the two can be compared.
    const QString wanted = QFileInfo(program).canonicalFilePath();
    for (const QByteArray& child : children.readAll().split(' ')) {
        const qint64 pid = child.trimmed().toLongLong();
        // The text after the last space is empty and turns into 0, which the test for a positive
        // id leaves out.
        if (pid > 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == wanted)
            found.append(pid);
    }
    return found;
}

TEST_F(TarnAppTest, TheLoginWindowsProgramMissingOrEndingLeavesTheAgentRunning)
{
    pointAtServer();

    // Not installed: no window, and the menu still works.
    webWindowProgram = folder.filePath(QStringLiteral("no-such-program"));
    start();
    menu().showLoginWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() == nullptr; }, 5000));
    EXPECT_FALSE(quitRequested);
    quit();

    // Ending under the open login page: the window is gone, and the next one
    // signs in.
    webWindowProgram = ProgramLocations::webWindowProgram();
    start();
    ASSERT_TRUE(openLoginPage());
    const QList<qint64> helpers = childrenRunning(QCoreApplication::applicationPid(), webWindowProgram);
    ASSERT_EQ(helpers.size(), 1);
    ASSERT_EQ(::kill(pid_t(helpers.first()), SIGKILL), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() == nullptr; }, 10000));
    EXPECT_FALSE(delegate->session().hasSession());
    signInThroughLoginPage();
    EXPECT_TRUE(delegate->session().hasSession());
    // The window's program has ended with it.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return childrenRunning(QCoreApplication::applicationPid(), webWindowProgram).isEmpty(); }, 10000));
}

TEST_F(TarnAppTest, ClosingTheLoginWindowWithoutASessionMakesTheUploaderQuit)
{
    pointAtServer();
    start();
    QDBusConnection uploaderBus = connectRunningUploader();
    ASSERT_TRUE(delegate->application().isUploadAgentRunning());
    DistributedNotificationCenter uploader(uploaderBus);
    int quitting = 0;
    QObject receiver;
    uploader.addObserver(&receiver, NotificationNames::appIsQuitting,
                         [&](const QString&, const QVariantMap&) { ++quitting; });

    menu().showLoginWindow();
    ASSERT_NE(loginWindow(), nullptr);
    loginWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quitting == 1; }, 10000));

    // With a session, a logoff the user confirms tells the uploader too, and
    // the question names it.
    signInThroughLoginPage();
    alerts.alerts.clear();
    alerts.answers = {0};
    menu().logoff();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(alerts.alerts.first().informativeText.contains(
        tarnLocalizedString(QStringLiteral("LogoutWarningUploadAgentRunningText"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return quitting == 2; }, 10000));
    uploaderBus.unregisterService(AppDelegate::uploaderBundleIdentifier);
    QDBusConnection::disconnectFromBus(QStringLiteral("uploader"));
}

TEST_F(TarnAppTest, TheUploaderEndingMidConversationLeavesTheAgentRunning)
{
    pointAtServer();
    start();
    {
        DistributedNotificationCenter uploader(connectRunningUploader());
        ASSERT_TRUE(delegate->application().isUploadAgentRunning());
        // It asks for the credentials, which opens the login window, and is
        // gone before they come: its connection ends as at a crash.
        ASSERT_TRUE(uploader.postNotificationName(NotificationNames::loginRequest, {}, true));
        ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() != nullptr; }, 10000));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("uploader"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !delegate->application().isUploadAgentRunning(); }, 5000));

    loginWindow()->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() == nullptr; }, 5000));
    signInThroughLoginPage();
    EXPECT_TRUE(delegate->session().hasSession());
    EXPECT_TRUE(alerts.alerts.isEmpty());
    EXPECT_FALSE(quitRequested);
}

TEST_F(TarnAppTest, ErrorsOfARunStayInTheWindowAndOnTheirDetailsPage)
{
    // Delivered encrypted with the stand-in's key, which this agent does not
    // hold: neither can be decrypted.
    const QByteArray encrypted = "<Download encrypted=\"true\"><Document/></Download>";
    server.addDelivery(QStringLiteral("Tom & Jerry <live>.txt"), QByteArray(5000, 'a'), encrypted);
    server.addDelivery(QStringLiteral("second.txt"), QByteArray(6000, 'b'), encrypted);
    pointAtServer();
    start();
    signInThroughLoginPage();
    downloadWindow().showDownloadsWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return downloadWindow().downloadErrorCount() == 2; }, 60000))
        << downloadWindow().downloadErrorCount();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return downloadWindow().currentState() == QStringLiteral("downnloadComplete"); }, 30000));

    // The window stays with the summary and its button says Close.
    QTest::qWait(2500);
    EXPECT_TRUE(downloadWindow().isVisible());
    EXPECT_TRUE(downloadWindow().isErrorStripVisible());
    EXPECT_EQ(downloadWindow().cancelButtonTitle(), tarnLocalizedString(QStringLiteral("CloseButtonText")));
    EXPECT_EQ(downloadWindow().errorStatusText(),
              tarnLocalizedString(QStringLiteral("Multiple download errors occured")));
    // A run with failed deliveries never says that all are complete.
    EXPECT_EQ(downloadWindow().statusText(), tarnLocalizedString(QStringLiteral("DownloadProgressError")));

    downloadWindow().showErrorDetails();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return downloadWindow().errorWindow() && downloadWindow().errorWindow()->isVisible(); }, 20000));
    const QString html = downloadWindow().errorDetailsHtml();
    // The names are shown as text, never read as markup.
    EXPECT_TRUE(html.contains(QStringLiteral("Tom &amp; Jerry &lt;live&gt;.txt"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<live>")));
    EXPECT_TRUE(html.contains(QStringLiteral("second.txt")));
    EXPECT_EQ(html.count(QStringLiteral("class=\"download-error\"")), 2);
    // And the page in the web view shows both rows.
    QVariant rows;
    bool done = false;
    downloadWindow().errorWindow()->runJavaScript(
        QStringLiteral("document.querySelectorAll('tr.download-error').length"), [&](const QVariant& value) {
            rows = value;
            done = true;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(rows.toInt(), 2);

    // Close empties the list and the strip.
    downloadWindow().cancelButton()->click();
    EXPECT_FALSE(downloadWindow().hasDownloadErrors());
    EXPECT_FALSE(downloadWindow().isVisible());
    EXPECT_FALSE(downloadWindow().isErrorStripVisible());
    EXPECT_EQ(downloadWindow().cancelButtonTitle(), tarnLocalizedString(QStringLiteral("CancelButtonText")));
}

// Saves ann, then bob, once by the button and once by calling commitCredentials(). The keyring
// must end with bob alone: an entry left under the old name would be a password nobody uses or
// removes.
TEST_F(TarnAppTest, TheStoredSignInMovesToANewUserName)
{
    pointAtServer();
    start();
    PrefsController& prefs = *delegate->prefsController();
    prefs.showWindow();
    prefs.showPrefsPane(QStringLiteral("Connection"));
    EXPECT_EQ(prefs.windowTitle(), QStringLiteral("Connection"));

    prefs.userNameField()->setText(QStringLiteral("ann"));
    prefs.passwordField()->setText(QStringLiteral("first-secret"));
    prefs.confirmPasswordField()->setText(QStringLiteral("other"));
    // Two differing passwords must not be savable: "first-secret" against "other" disables the
    // button and names the reason, and matching them undoes both.
    EXPECT_FALSE(prefs.saveCredentialsButton()->isEnabled());
    EXPECT_EQ(prefs.passwordStatusLabel()->text(), tarnLocalizedString(QStringLiteral("Passwords do not match")));
    prefs.confirmPasswordField()->setText(QStringLiteral("first-secret"));
    EXPECT_TRUE(prefs.saveCredentialsButton()->isEnabled());
    EXPECT_TRUE(prefs.passwordStatusLabel()->text().isEmpty());
    prefs.saveCredentialsButton()->click();
    ASSERT_EQ(alerts.alerts.size(), 1);
    EXPECT_EQ(alerts.alerts.first().messageKey, QStringLiteral("CredentialsSaved"));
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("tarnManagerUsername")), QStringLiteral("ann"));
    // An emptied confirmation means that the next password has to be typed twice again.
    EXPECT_TRUE(prefs.confirmPasswordField()->text().isEmpty());

    prefs.userNameField()->setText(QStringLiteral("bob"));
    prefs.passwordField()->setText(QStringLiteral("second-secret"));
    prefs.confirmPasswordField()->setText(QStringLiteral("second-secret"));
    prefs.commitCredentials();
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("tarnManagerUsername")), QStringLiteral("bob"));
    SecretServiceCredentialStore keyring;
    // Read through a store of the test's own, so the answer comes from the keyring and not from
    // what the preferences window remembers.
    EXPECT_EQ(keyring.passwordForAccount(CredentialStore::loginService, QStringLiteral("bob")),
              QStringLiteral("second-secret"));
    // Null stands for no entry, as distinct from an entry with an empty password.
    EXPECT_TRUE(keyring.passwordForAccount(CredentialStore::loginService, QStringLiteral("ann")).isNull());
    // The settings never hold the password.
    QFile settings(defaults->fileName());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains("second-secret"));
}

// Saves a new sign-in from the preferences, which must be refused with the
// "not saved" alert; answers the reason the alert gives.
QString refusedSignInReason(PrefsController& prefs, RecordingAgentAlerts& alerts, const QString& user,
                            const QString& password)
{
    // Cleared so that the count of one below belongs to this attempt alone.
    alerts.alerts.clear();
    prefs.userNameField()->setText(user);
    prefs.passwordField()->setText(password);
    prefs.confirmPasswordField()->setText(password);
    prefs.commitCredentials();
    // The order matters: the size is tested first, so first() is not reached when no alert was
    // recorded.
    if (alerts.alerts.size() != 1 || alerts.alerts.first().messageKey != QLatin1String("CredentialsNotSavedMessageText")
        || alerts.alerts.first().informativeArguments.size() != 1) {
        // The ASSERT macros return without a value and cannot be used in a function that returns
        // one. The empty answer makes the callers' own checks fail as well.
        ADD_FAILURE() << "the sign-in was not refused with the \"not saved\" alert";
        return {};
    }
    return alerts.alerts.first().informativeArguments.first();
}

// A refused sign-in must leave no half of itself behind: neither the user name nor the password
// may reach the settings.
TEST_F(TarnAppTest, WithNoKeyringTheSignInIsNotStoredAndTheUserIsToldWhy)
{
    pointAtServer();
    start();
    PrefsController& prefs = *delegate->prefsController();
    const QString why = refusedSignInReason(prefs, alerts, QStringLiteral("ann"), QStringLiteral("never-kept"));
    EXPECT_FALSE(why.isEmpty());
    // The reason stays readable in the window after the alert has been dismissed.
    EXPECT_EQ(prefs.passwordStatusLabel()->text(), why);
    // Null, not just empty: the user name was never written, although the field was filled in.
    EXPECT_TRUE(defaults->stringForKey(QStringLiteral("tarnManagerUsername")).isNull());
    QFile settings(defaults->fileName());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains("never-kept"));
    EXPECT_FALSE(quitRequested);
}

// A locked keyring must not be mistaken for one without an entry. Ann's user name and automatic
// login stay in the settings, and bob cannot replace her while it is locked.
TEST_F(TarnAppTest, WithALockedKeyringTheSignInIsKeptAndTheUserIsToldWhy)
{
    pointAtServer();
    // The sign-in of ann in the keyring, which is then locked; no display, so
    // nobody can unlock it.
    SecretServiceCredentialStore keyring;
    // Stored before the lock and before start(), so the agent meets an existing sign-in that it
    // cannot read.
    ASSERT_TRUE(
        keyring.storePassword(CredentialStore::loginService, QStringLiteral("ann"), QStringLiteral("kept-secret")));
    defaults->setString(QStringLiteral("tarnManagerUsername"), QStringLiteral("ann"));
    defaults->setBool(QStringLiteral("tarnUseAutoLogin"), true);
    QDBusInterface secrets(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                           QStringLiteral("org.freedesktop.Secret.Service"));
    // Lock takes an array of object paths. Wrapping the typed list in a QVariant keeps that type
    // on the bus; plain strings would not match the method's signature.
    const QDBusMessage locked = secrets.call(QStringLiteral("Lock"),
                                             QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(
                                                 QStringLiteral("/org/freedesktop/secrets/collection/login"))}));
    // If the call failed the keyring would stay open and the checks below would be testing the
    // wrong situation.
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();

    start();
    PrefsController& prefs = *delegate->prefsController();
    // A keyring that cannot be read says nothing about the sign-in: it stays.
    EXPECT_EQ(prefs.userNameField()->text(), QStringLiteral("ann"));
    EXPECT_TRUE(prefs.passwordField()->text().isEmpty());
    EXPECT_TRUE(prefs.passwordStatusLabel()->text().contains(QLatin1String("locked")))
        << prefs.passwordStatusLabel()->text().toStdString();
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("tarnManagerUsername")), QStringLiteral("ann"));
    EXPECT_TRUE(defaults->boolForKey(QStringLiteral("tarnUseAutoLogin")));

    // A new sign-in is refused as with no keyring at all.
    EXPECT_TRUE(refusedSignInReason(prefs, alerts, QStringLiteral("bob"), QStringLiteral("never-kept"))
                    .contains(QLatin1String("locked")));
    // The refused attempt for bob must not have replaced the stored name.
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("tarnManagerUsername")), QStringLiteral("ann"));
    QFile settings(defaults->fileName());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QByteArray content = settings.readAll();
    EXPECT_FALSE(content.contains("never-kept"));
    EXPECT_FALSE(content.contains("kept-secret"));
    EXPECT_FALSE(quitRequested);
}

// Clicks the boxes as a user would and compares the stored settings with the state of the boxes,
// since a rule has to reach both.
TEST_F(TarnAppTest, TheQualityCheckSwitchesFollowTheirRulesAndResetRestoresThem)
{
    pointAtServer();
    start();
    PrefsController& prefs = *delegate->prefsController();
    prefs.showPrefsPane(QStringLiteral("File"));
    // Reads the stored setting, not the box, so a box that changes without saving is caught.
    const auto single = [&](const QString& key) { return defaults->boolForKey(key); };

    // The advanced checks on turn all six on, whatever was on before.
    defaults->setBool(QStringLiteral("monoVideoQAChecks"), true);
    prefs.checkBox(QStringLiteral("performAdvVideoQAChecks"))->click();
    // The mono check was already on. Had the click merely toggled the six, that one would now be
    // off; each has to be set to on.
    for (const QString& key : PreferenceRules::singleQAChecks) {
        EXPECT_TRUE(single(key)) << key.toStdString();
        EXPECT_TRUE(prefs.checkBox(key)->isEnabled()) << key.toStdString();
    }
    // Bypassing turns the advanced checks off and disables them, and the six
    // with them.
    prefs.checkBox(QStringLiteral("bypassVideoQAChecks"))->click();
    EXPECT_FALSE(single(QStringLiteral("performAdvVideoQAChecks")));
    EXPECT_FALSE(prefs.checkBox(QStringLiteral("performAdvVideoQAChecks"))->isEnabled());
    for (const QString& key : PreferenceRules::singleQAChecks) {
        // Off in the settings as well as greyed out: a check that was only disabled would still
        // count as switched on.
        EXPECT_FALSE(single(key)) << key.toStdString();
        EXPECT_FALSE(prefs.checkBox(key)->isEnabled()) << key.toStdString();
    }
    // The second click takes the bypass away again, which has to make the advanced switch usable
    // once more.
    prefs.checkBox(QStringLiteral("bypassVideoQAChecks"))->click();
    EXPECT_TRUE(prefs.checkBox(QStringLiteral("performAdvVideoQAChecks"))->isEnabled());

    // The two video folder options exclude each other.
    EXPECT_TRUE(single(QStringLiteral("downloadVideoToReleaseFolder")));
    prefs.checkBox(QStringLiteral("downloadVideoToSDHDFolder"))->click();
    EXPECT_TRUE(single(QStringLiteral("downloadVideoToSDHDFolder")));
    EXPECT_FALSE(single(QStringLiteral("downloadVideoToReleaseFolder")));
    EXPECT_FALSE(prefs.checkBox(QStringLiteral("downloadVideoToReleaseFolder"))->isChecked());

    // Reset: the initial values, the agent in the login items.
    prefs.pollingIntervalField()->setValue(7);
    prefs.revertToInitialValues();
    // The interval is stored as text while the field holds a number, so both are compared.
    // Changing 7 back to 30 shows that the reset really acted.
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("pollingInterval")), QStringLiteral("30"));
    EXPECT_EQ(prefs.pollingIntervalField()->value(), 30);
    EXPECT_TRUE(single(QStringLiteral("downloadVideoToReleaseFolder")));
    EXPECT_FALSE(single(QStringLiteral("downloadVideoToSDHDFolder")));
    EXPECT_TRUE(loginItems->isInLoginItems());
    EXPECT_TRUE(QFile::exists(loginItems->entryPath()));
    EXPECT_TRUE(prefs.loginItemSwitch()->isChecked());
    // The reset's folders are the user's Downloads folder again.
    EXPECT_NE(defaults->stringForKey(QStringLiteral("audioDownloadFolder")), downloads());

    // The switch follows an edit made elsewhere.
    QFile::remove(loginItems->entryPath());
    // The entry is removed behind the agent's back, so the switch can only follow once the change
    // has been noticed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prefs.loginItemSwitch()->isChecked(); }, 5000));
    // Turning the switch off in response must not write the entry back.
    EXPECT_FALSE(QFile::exists(loginItems->entryPath()));
}

TEST(TarnAppProgram, ASecondStartShowsTheRunningAgentAndEnds)
{
    const QString log = QDir::homePath() + QStringLiteral("/.cache/fenwhist/TarnApp.log");
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(QStringLiteral(TARN_AGENT_PROGRAM_PATH), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered("com.fenwhist.tarnapp"); }, 30000));

    QProcess second;
    second.start(QStringLiteral(TARN_AGENT_PROGRAM_PATH), {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    const auto logText = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains("asked this one to show itself"); }, 10000))
        << logText().toStdString();
    EXPECT_TRUE(logText().contains("already running for this user"));
    // A build-tree program uses the build tree's resources.
    EXPECT_TRUE(logText().contains("Resources: " TARN_AGENT_BUILD_RESOURCES "\n")) << logText().toStdString();

    first.terminate();
    first.waitForFinished(10000);
}

TEST(TarnAppProgram, RunsFromTheInstalledTree)
{
    // The install rules of the agent and of the library it links, into a
    // folder of the test's own.
    QTemporaryDir destination;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), destination.path());
    for (const char* script : {TARN_CORE_INSTALL_SCRIPT, TARN_AGENT_INSTALL_SCRIPT}) {
        QProcess install;
        install.setProcessEnvironment(environment);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral("cmake"), {QStringLiteral("-P"), QString::fromUtf8(script)});
        ASSERT_TRUE(install.waitForFinished(60000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    }
    const QString prefix = destination.path() + QStringLiteral(TARN_INSTALL_PREFIX);
    // Staged below DESTDIR, the library is not where the loader looks.
    QProcessEnvironment agentEnvironment = QProcessEnvironment::systemEnvironment();
    agentEnvironment.insert(QStringLiteral("LD_LIBRARY_PATH"), prefix + QStringLiteral("/" TARN_INSTALL_LIBDIR));
    const QString resources = prefix + QStringLiteral("/share/tarn/TarnApp");
    for (const QString& file :
         {QStringLiteral("/bin/TarnApp"), QStringLiteral("/share/tarn/TarnApp/Info.plist"),
          QStringLiteral("/share/tarn/TarnApp/en.strings"), QStringLiteral("/share/tarn/TarnApp/error_details.html"),
          QStringLiteral("/share/tarn/TarnApp/images/tarn_menu_connected.svg"),
          QStringLiteral("/share/tarn/TarnApp/scripts/itunes_tarn"),
          QStringLiteral("/share/applications/com.fenwhist.tarnapp.desktop"),
          QStringLiteral("/share/icons/hicolor/scalable/apps/com.fenwhist.tarnapp.svg"),
          QStringLiteral("/libexec/tarn/tarn-web-window")})
        EXPECT_TRUE(QFile::exists(prefix + file)) << file.toStdString();

    QProcess agent;
    agent.setProcessChannelMode(QProcess::ForwardedChannels);
    agent.setProcessEnvironment(agentEnvironment);
    agent.start(prefix + QStringLiteral("/bin/TarnApp"), {});
    ASSERT_TRUE(agent.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered("com.fenwhist.tarnapp"); }, 30000));
    // The resources are named right after the name is taken.
    QByteArray lines;
    const auto logged = [&] {
        QFile log(QDir::homePath() + QStringLiteral("/.cache/fenwhist/TarnApp.log"));
        lines = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        return lines.contains("Resources: ");
    };
    ASSERT_TRUE(QTest::qWaitFor(logged, 10000)) << lines.toStdString();
    // Its resources are the installed ones, not the build tree's.
    EXPECT_TRUE(lines.contains("Resources: " + resources.toUtf8() + "\n")) << lines.toStdString();
    EXPECT_FALSE(lines.contains("cannot be read")) << lines.toStdString();
    EXPECT_EQ(agent.state(), QProcess::Running);

    // A second start asks it for the login window, which the installed web
    // window program shows.
    QProcess second;
    second.setProcessEnvironment(agentEnvironment);
    second.start(prefix + QStringLiteral("/bin/TarnApp"), {});
    ASSERT_TRUE(second.waitForFinished(30000));
    const QString helper = prefix + QStringLiteral("/libexec/tarn/tarn-web-window");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !childrenRunning(agent.processId(), helper).isEmpty(); }, 20000));
    agent.terminate();
    agent.waitForFinished(10000);
}

} // namespace
