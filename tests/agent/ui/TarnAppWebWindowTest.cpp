#include "TarnAppFixture.h"

#include "core/Localization.h"

#include <QFile>

namespace {

// A web-window helper that cannot show the login window: the sign-in
// brings an alert that says why and what to do, and no window is left
// waiting.
struct BrokenHelper {
    const char* name;
    // A script for the helper; none: a program that does not exist.
    const char* script;
    // The reason the alert gives; for a missing program, how it ends (the
    // system's error comes after the name of the call that failed).
    const char* reason;
};

const BrokenHelper brokenHelpers[] = {
    {"Missing", nullptr, ": No such file or directory"},
    {"SaysWhyAndEnds",
     "#!/bin/sh\necho 'starting the web engine' >&2\n"
     "echo 'Running as root without --no-sandbox is not supported.' >&2\nexit 1\n",
     "Running as root without --no-sandbox is not supported."},
    {"EndsSilently", "#!/bin/sh\nexit 3\n", "it ended with exit status 3"},
};

void PrintTo(const BrokenHelper& helper, std::ostream* out)
{
    *out << helper.name;
}

class TarnAppWebWindowTest : public TarnAppTest, public testing::WithParamInterface<BrokenHelper> {
protected:
    // Points the agent at the broken helper of this case.
    void installBrokenHelper()
    {
        const BrokenHelper& helper = GetParam();
        webWindowProgram = folder.filePath(QStringLiteral("bin/tarn-web-window"));
        if (!helper.script)
            return;
        QDir().mkpath(folder.filePath(QStringLiteral("bin")));
        QFile program(webWindowProgram);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write(helper.script);
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void expectReason(const QString& reason) const
    {
        const BrokenHelper& helper = GetParam();
        if (helper.script)
            EXPECT_EQ(reason, QString::fromUtf8(helper.reason));
        else
            EXPECT_TRUE(reason.endsWith(QString::fromUtf8(helper.reason))) << reason.toStdString();
    }
};

TEST_P(TarnAppWebWindowTest, AHelperThatCannotStartGivesAnAlertWithItsReason)
{
    installBrokenHelper();
    pointAtServer();
    start();
    QSignalSpy closed(delegate->loginController(), &LoginDocumentController::windowClosed);

    menu().showLoginWindow();

    ASSERT_TRUE(closed.wait(20000)) << "the login window was left waiting";
    ASSERT_EQ(alerts.alerts.size(), 1);
    const Alert& alert = alerts.alerts.first();
    EXPECT_EQ(alert.messageKey, QStringLiteral("WebWindowCannotStartMessageText"));
    EXPECT_EQ(alert.informativeKey, QStringLiteral("WebWindowCannotStartInformativeText"));
    ASSERT_EQ(alert.informativeArguments.size(), 2);
    EXPECT_EQ(alert.informativeArguments.at(0), webWindowProgram);
    const QString reason = alert.informativeArguments.at(1);
    expectReason(reason);
    EXPECT_EQ(alert.buttonKeys, QStringList({QStringLiteral("OKButtonText")}));
    EXPECT_EQ(loginWindow(), nullptr);
    EXPECT_FALSE(delegate->session().hasSession());
    // The text names the program and the reason, and says what to do.
    const QString text = filledFormat(tarnLocalizedString(alert.informativeKey), alert.informativeArguments);
    EXPECT_TRUE(text.contains(webWindowProgram));
    EXPECT_TRUE(text.contains(reason));
    EXPECT_TRUE(text.contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")));

    // A later sign-in tries again.
    menu().showLoginWindow();
    ASSERT_TRUE(closed.wait(20000));
    EXPECT_EQ(alerts.alerts.size(), 2);
}

TEST_P(TarnAppWebWindowTest, TheErrorDetailsSayWhyTheirWindowCannotOpen)
{
    installBrokenHelper();
    pointAtServer();
    start();

    downloadWindow().showErrorDetails();

    ASSERT_TRUE(QTest::qWaitFor([this] { return alerts.alerts.size() == 1; }, 20000))
        << "the error details' helper failed without a word";
    const Alert& alert = alerts.alerts.first();
    EXPECT_EQ(alert.messageKey, QStringLiteral("ErrorDetailsCannotStartMessageText"));
    EXPECT_EQ(alert.informativeKey, QStringLiteral("WebWindowCannotStartInformativeText"));
    ASSERT_EQ(alert.informativeArguments.size(), 2);
    EXPECT_EQ(alert.informativeArguments.at(0), webWindowProgram);
    expectReason(alert.informativeArguments.at(1));
    // Nothing is left waiting for a window that never comes; a later try
    // starts the helper again and says so again.
    ASSERT_TRUE(QTest::qWaitFor([this] { return downloadWindow().errorWindow() == nullptr; }, 10000));
    downloadWindow().showErrorDetails();
    ASSERT_TRUE(QTest::qWaitFor([this] { return alerts.alerts.size() == 2; }, 20000));
}

INSTANTIATE_TEST_SUITE_P(BrokenHelpers, TarnAppWebWindowTest, testing::ValuesIn(brokenHelpers),
                         [](const testing::TestParamInfo<BrokenHelper>& info) { return info.param.name; });

} // namespace
