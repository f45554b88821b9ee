#include "app/SessionRenewal.h"

#include "app/AgentApplication.h"
#include "app/DownloadService.h"
#include "core/Defaults.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadController.h"
#include "service/CredentialStore.h"

#include "support/DevServerProcess.h"
#include "support/RecordingAlerts.h"
#include "support/RecordingDownloadWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

namespace {

// The keyring, holding what the test stores.
class MemoryCredentialStore : public CredentialStore {
public:
    QString passwordForAccount(const QString& service, const QString& account) override
    {
        return items.value({service, account});
    }
    bool storePassword(const QString& service, const QString& account, const QString& password) override
    {
        items.insert({service, account}, password);
        return true;
    }

    QMap<std::pair<QString, QString>, QString> items;
};

// The front end's status item: the session ends with the reset, as the
// tray's menu controller ends it.
class SessionEndingWindow : public RecordingWindow {
public:
    void resetForLogoff() override
    {
        RecordingWindow::resetForLogoff();
        if (application)
            application->session().endSession();
    }

    AgentApplication* application = nullptr;
};

struct RenewalCase {
    const char* name;
    bool autoLogin;
    bool passwordStored;
    // The automatic sign-in gets a session from the stand-in (else the
    // service refuses it).
    bool signInSucceeds;
    // How many polls in a row the stand-in refuses the token at.
    int expiries;
    // Once the renewed session has been of use, the stand-in ends it too.
    bool expiresAgainLater;

    int automaticSignIns;
    bool signInNeeded;
    bool deliveryReceived;
};

const RenewalCase renewalCases[] = {
    {"SignsInAgainOnceAndTheWaitingDeliveryArrives", true, true, true, 1, false, 1, false, true},
    {"ASessionThatWasOfUseIsRenewedAgainWhenItEnds", true, true, true, 1, true, 2, false, true},
    {"WithAutomaticLoginOffTheUserIsAskedAndNothingSignsIn", false, true, true, 1, false, 0, true, false},
    {"WithoutAStoredPasswordTheUserIsAsked", true, false, true, 1, false, 0, true, false},
    {"AFailedAutomaticSignInAsksTheUser", true, true, false, 1, false, 1, true, false},
    {"ASecondExpiryRightAfterAsksTheUserWithoutAnotherSignIn", true, true, true, 2, false, 1, true, false},
};

void PrintTo(const RenewalCase& c, std::ostream* out)
{
    *out << c.name;
}

class SessionRenewalTest : public testing::TestWithParam<RenewalCase> {
protected:
    QString path(const QString& relative) const { return QDir(folder.path()).filePath(relative); }

    QString newToken() const
    {
        return QJsonDocument::fromJson(server.request(QStringLiteral("/devserver/sessions"), "user=sample").body)
            .object()
            .value(QStringLiteral("token"))
            .toString();
    }

    DevServerProcess server;
    QTemporaryDir folder;
    Defaults defaults{AgentApplication::bundleIdentifier, path(QStringLiteral("settings"))};
    MemoryCredentialStore keyring;
    RecordingAlerts alerts;
    SessionEndingWindow window;
};

TEST_P(SessionRenewalTest, WhatFollowsTheServiceEndingTheSession)
{
    const RenewalCase& c = GetParam();
    ASSERT_TRUE(server.isReady());
    defaults.setString(QStringLiteral("tarnHost"), server.authority());
    defaults.setString(QStringLiteral("audioDownloadFolder"), path(QStringLiteral("Downloads")));
    defaults.setString(QStringLiteral("videoDownloadFolder"), path(QStringLiteral("Downloads")));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Downloads"))));
    // The stored sign-in is offered over https only.
    defaults.setBool(QStringLiteral("useHttpsForLogin"), true);
    defaults.setBool(QStringLiteral("tarnUseAutoLogin"), c.autoLogin);
    defaults.setString(QStringLiteral("tarnManagerUsername"), QStringLiteral("sample"));
    if (c.passwordStored)
        keyring.storePassword(CredentialStore::loginService, QStringLiteral("sample"), QStringLiteral("sample"));

    AgentApplication::Environment environment;
    environment.temporaryRoot = folder.path();
    environment.bus = QDBusConnection(QString());
    environment.credentials = &keyring;
    AgentApplication application(defaults, ApplicationBundle(path(QStringLiteral("bundle"))), alerts, environment);
    ASSERT_TRUE(application.prepareTemporaryDirectory());
    window.application = &application;
    DownloadService downloads(application, DownloadViews::of(window));
    downloads.setTemporaryDirectory(application.temporaryDirectory());
    SessionRenewal renewal(application, downloads.engine());
    QSignalSpy signInNeeded(&renewal, &SessionRenewal::signInNeeded);

    const auto signIn = [&](const QString& token) {
        application.client().setSessionId(token);
        application.session().setLoginInfo(
            {{QStringLiteral("sessionId"), token}, {QStringLiteral("canDownload"), true}});
    };
    // What the login page's automatic login comes to: a session tied to the
    // stored user, then the poll a login makes; or the service refusing it.
    int automaticSignIns = 0;
    bool offeredTheStoredSignIn = false;
    renewal.setAutomaticSignIn([&] {
        ++automaticSignIns;
        offeredTheStoredSignIn = application.session().isAutologinRequest();
        QMetaObject::invokeMethod(
            &renewal,
            [&] {
                if (c.signInSucceeds)
                    signIn(newToken());
                renewal.automaticSignInEnded();
                if (application.session().hasSession())
                    downloads.pollNow();
            },
            Qt::QueuedConnection);
    });
    QString filed;
    QObject::connect(&downloads.engine(), &TARNDownloadController::assetEnded,
                     [&](std::shared_ptr<MediaAsset>, bool completed, const QString& finalPath, const QString&) {
                         if (completed)
                             filed = finalPath;
                     });

    signIn(newToken());
    server.addDelivery(QStringLiteral("traffic.pdf"), QByteArray(8 * 1024, 't'));
    ASSERT_TRUE(
        server.setFaults(QByteArray("expireTokenAt=DownloadAsset&expireTokenTimes=") + QByteArray::number(c.expiries)));
    downloads.pollNow();

    if (c.deliveryReceived) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !filed.isEmpty(); }, 60000)) << "the waiting delivery never arrived";
        EXPECT_EQ(QFileInfo(filed).fileName(), QStringLiteral("traffic.pdf"));
        EXPECT_TRUE(application.session().hasSession());
        if (c.expiresAgainLater) {
            // The poll after the delivery has found nothing more.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !downloads.downloadIsActive(); }, 30000));
            ASSERT_TRUE(server.setFaults("expireTokenAt=DownloadAsset"));
            downloads.pollNow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return automaticSignIns == 2 && !renewal.isRenewing(); }, 30000))
                << "the later expiry was not renewed";
            ASSERT_TRUE(QTest::qWaitFor([&] { return !downloads.downloadIsActive(); }, 30000));
            EXPECT_TRUE(application.session().hasSession());
        }
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !signInNeeded.isEmpty(); }, 30000)) << "the user was not asked";
        QTest::qWait(300);
        EXPECT_FALSE(application.session().hasSession());
        EXPECT_TRUE(filed.isEmpty());
    }
    EXPECT_EQ(automaticSignIns, c.automaticSignIns);
    EXPECT_EQ(offeredTheStoredSignIn, c.automaticSignIns > 0);
    EXPECT_EQ(signInNeeded.size(), c.signInNeeded ? 1 : 0);
    EXPECT_FALSE(renewal.isRenewing());
    // A login opened later, from the menu, offers nothing.
    EXPECT_FALSE(application.session().isAutologinRequest());
}

INSTANTIATE_TEST_SUITE_P(SessionRenewal, SessionRenewalTest, testing::ValuesIn(renewalCases),
                         [](const testing::TestParamInfo<RenewalCase>& info) { return info.param.name; });

} // namespace
