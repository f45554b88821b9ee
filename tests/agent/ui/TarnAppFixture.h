#pragma once

#include "core/AlertPresenter.h"
#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "desktop/WebWindowProcess.h"
#include "launch/LoginItemsController.h"
#include "service/AgentDefaults.h"
#include "shell/AppController.h"
#include "shell/AppDelegate.h"
#include "shell/ProgramLocations.h"
#include "support/DevServerProcess.h"
#include "ui/DownloadWindowController.h"
#include "ui/LoginDocumentController.h"

#include <QAction>
#include <QDBusConnection>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// Keeps every alert the agent asks for and answers with the buttons the test
// lines up, the default button once they run out.
class RecordingAgentAlerts : public AlertPresenter {
public:
    int runAlert(const Alert& alert) override
    {
        alerts.append(alert);
        if (onAlert)
            onAlert(alert);
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }

    bool contains(const QString& messageKey) const
    {
        return std::any_of(alerts.begin(), alerts.end(),
                           [&](const Alert& alert) { return alert.messageKey == messageKey; });
    }

    QList<Alert> alerts;
    QList<int> answers;
    std::function<void(const Alert&)> onAlert;
};

// The tray application assembled as the program assembles it, on the test's
// own session bus and keyring (see in-desktop-session), against a stand-in of
// the test's own, with its settings, downloads and autostart folder in a
// temporary folder.
class TarnAppTest : public testing::Test {
protected:
    explicit TarnAppTest(const QStringList& serverArguments = {})
        : server(serverArguments)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(server.isReady());
        QDir().mkpath(downloads());
        makeDefaults();
        loginItems = std::make_unique<LoginItemsController>(folder.filePath(QStringLiteral("autostart")),
                                                            folder.filePath(QStringLiteral("bin/TarnApp")));
    }

    void TearDown() override { quit(); }

    void makeDefaults()
    {
        defaults
            = std::make_unique<Defaults>(AppDelegate::bundleIdentifier, folder.filePath(QStringLiteral("settings")));
        AgentDefaults::registerDefaults(*defaults, bundle());
    }

    // What a first start of the agent would find set, pointed at the stand-in.
    void pointAtServer()
    {
        defaults->setString(QStringLiteral("tarnHost"), server.authority());
        defaults->setBool(QStringLiteral("openTARNWebsiteAfterLogin"), false);
        defaults->setBool(QStringLiteral("TARNAppHasRun"), true);
        defaults->setBool(QStringLiteral("TARNHideLaunchHintWindow"), true);
        defaults->setString(QStringLiteral("audioDownloadFolder"), downloads());
        defaults->setString(QStringLiteral("videoDownloadFolder"), downloads());
    }

    static ApplicationBundle bundle() { return ApplicationBundle(QStringLiteral(TARN_AGENT_BUILD_RESOURCES)); }
    QString downloads() const { return folder.filePath(QStringLiteral("Downloads")); }

    void start()
    {
        AppDelegate::Environment environment;
        environment.decryptTool = QStringLiteral(TARNDECRYPT_PATH);
        environment.temporaryRoot = folder.filePath(QStringLiteral("tmp"));
        QDir().mkpath(environment.temporaryRoot);
        environment.loginItems = loginItems.get();
        environment.uploaderProgram = uploaderProgram;
        environment.webWindowProgram = webWindowProgram;
        delegate = std::make_unique<AppDelegate>(*defaults, bundle(), alerts, environment);
        QObject::connect(delegate.get(), &AppDelegate::quitRequested, [this] { quitRequested = true; });
        delegate->launch();
    }

    void quit()
    {
        if (!delegate)
            return;
        delegate->applicationWillTerminate();
        delegate.reset();
        // The windows' web engine pages go on the next turns of the loop.
        QTest::qWait(50);
    }

    // A running uploader as the agent sees it: a connection of its own to the
    // session bus (named "uploader") that owns the uploader's name. Waits
    // until the agent has noticed it.
    QDBusConnection connectRunningUploader()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("uploader"));
        EXPECT_TRUE(bus.registerService(AppDelegate::uploaderBundleIdentifier));
        EXPECT_TRUE(QTest::qWaitFor([this] { return delegate->application().isUploadAgentRunning(); }, 5000));
        return bus;
    }

    AppController& menu() { return *delegate->appController(); }
    DownloadWindowController& downloadWindow() { return *delegate->downloadController(); }
    LoginWindow* loginWindow() { return delegate->loginController()->window(); }

    // Opens the login window from the menu and waits for the service's page.
    bool openLoginPage()
    {
        menu().showLoginWindow();
        LoginWindow* window = loginWindow();
        if (!window)
            return false;
        QSignalSpy loaded(window, &LoginWindow::pageLoaded);
        return loaded.wait(30000) && loaded.first().first().toBool();
    }

    // Runs `script` in the login page and waits for its answer.
    QVariant runInLoginPage(const QString& script)
    {
        QVariant result;
        bool done = false;
        loginWindow()->webWindow().runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000)) << "the login page did not run the script";
        return result;
    }

    // Signs in as a person would: the form of the service's own page filled
    // and sent through the page's DOM.
    void signInThroughLoginPage(const QString& user = QStringLiteral("sample"),
                                const QString& password = QStringLiteral("sample"))
    {
        ASSERT_TRUE(openLoginPage());
        const QVariant filled
            = runInLoginPage(QStringLiteral("(function() {"
                                            "  var user = document.querySelector('input[name=username]');"
                                            "  var password = document.querySelector('input[name=password]');"
                                            "  if (!user || !password) return false;"
                                            "  user.value = %1; password.value = %2;"
                                            "  user.form.submit(); return true; })()")
                                 .arg(jsString(user), jsString(password)));
        ASSERT_TRUE(filled.toBool()) << "the login page has no sign-in form";
        ASSERT_TRUE(QTest::qWaitFor([this] { return delegate->session().hasSession(); }, 30000))
            << "no session after the sign-in";
        // The window closes itself a moment after the page did.
        ASSERT_TRUE(QTest::qWaitFor([this] { return loginWindow() == nullptr; }, 10000));
    }

    static QString jsString(const QString& text)
    {
        QString quoted = text;
        quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }

    QStringList menuTexts()
    {
        QStringList texts;
        for (QAction* item : menu().menu()->actions())
            texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
        return texts;
    }

    DevServerProcess server;
    QTemporaryDir folder;
    std::unique_ptr<Defaults> defaults;
    std::unique_ptr<LoginItemsController> loginItems;
    RecordingAgentAlerts alerts;
    std::unique_ptr<AppDelegate> delegate;
    bool quitRequested = false;
    // What the Upload command starts.
    QString uploaderProgram;
    // What shows the web pages.
    QString webWindowProgram = ProgramLocations::webWindowProgram();
};
