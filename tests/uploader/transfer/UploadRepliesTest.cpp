#include "app/ImportSheetPresenter.h"
#include "app/TARNUpload_AppDelegate.h"
#include "app/UploadProgressView.h"
#include "app/UploadProgressWindowController.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "catalogue/ManagedObjectContext.h"
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/Localization.h"
#include "core/NotificationCenter.h"
#include "transfer/TARNSocketUploadController2.h"

#include "support/DevServerProcess.h"
#include "support/HeadlessUploader.h"
#include "support/RecordingAlerts.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

class QuietView : public UploadProgressView {
public:
    void showAssetName(const QString&) override {}
    void showAssetProgressText(const QString&) override {}
    void showTotalProgressText(const QString&) override {}
    void showAssetProgress(double, bool) override {}
    void showTotalProgress(double, bool) override {}
    void showQueuedAssets(const QStringList& names) override { queued = names; }
    void removeQueuedAsset(int index) override { queued.removeAt(index); }
    void close() override { closed = true; }
    QStringList queued;
    bool closed = false;
};

// An upload server that answers every command frame with a reply the test
// chooses, and counts what reaches its data port.
class ScriptedUploadServer {
public:
    ScriptedUploadServer()
    {
        control.listen(QHostAddress::LocalHost);
        data.listen(QHostAddress::LocalHost);
        QObject::connect(&control, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = control.nextPendingConnection();
            auto pending = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending] {
                pending->append(socket->readAll());
                while (pending->size() >= 2048) {
                    const QByteArray frame = pending->left(2048);
                    pending->remove(0, 2048);
                    commands << QString::fromUtf8(frame.left(frame.indexOf('\0')));
                    socket->write(reply(commands.constLast()));
                }
            });
        });
        QObject::connect(&data, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = data.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket] { dataReceived += socket->readAll().size(); });
        });
    }

    std::function<QByteArray(const QString& command)> reply;
    QTcpServer control;
    QTcpServer data;
    QStringList commands;
    qint64 dataReceived = 0;
};

class UploadRepliesTest : public testing::Test {
protected:
    void SetUp() override
    {
        application->handleLoginCredentials(
            HeadlessUploader::credentials("token", "127.0.0.1", server.control.serverPort()));
    }

    void TearDown() override { window.reset(); }

    void addAsset(const QString& name, qint64 size) { uploader.addAsset(name, QByteArray(size, 'x')); }

    // Uploads the catalogue; answers the failure messages of the assets in
    // the order they ended, empty for a committed one.
    QStringList upload()
    {
        QStringList messages;
        window = std::make_unique<UploadProgressWindowController>(*application, view, alerts, notifications);
        window->setUploadingAssets(application->assetController().assets());
        window->setCurrentOrganization(application->selectedOrganization());
        window->setTransportFactory([&messages](UploadProgressWindowController& owner, const QList<Asset*>& assets,
                                                bool) {
            auto transport = std::make_unique<TARNSocketUploadController2>(
                owner, *TARNUpload_AppDelegate::shared(), assets, owner.currentOrganization(), QString(), QString());
            transport->setReconnectDelay(20);
            QObject::connect(transport.get(), &TARNUploadController::assetFinished,
                             [&messages](const QString&, const QString&, bool committed, const QString& message) {
                                 messages << (committed ? QString() : message);
                             });
            return std::unique_ptr<TARNUploadController>(std::move(transport));
        });
        QEventLoop loop;
        QObject::connect(window.get(), &UploadProgressWindowController::closed, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        window->windowDidLoad();
        if (!view.closed)
            loop.exec();
        EXPECT_TRUE(view.closed) << "the window did not close";
        return messages;
    }

    ScriptedUploadServer server;
    HeadlessUploader uploader;
    std::unique_ptr<TARNUpload_AppDelegate>& application = uploader.application;
    NotificationCenter& notifications = uploader.notifications;
    RecordingAlerts& alerts = uploader.alerts;
    QuietView view;
    std::unique_ptr<UploadProgressWindowController> window;
};

} // namespace

TEST_F(UploadRepliesTest, AnUnusableAnswerToTheUploadCommandFailsTheAssetAndSendsNothingPastTheEnd)
{
    struct Case {
        const char* label;
        QByteArray reply; // "%port%" becomes the data port
        const char* message;
    };
    const char* const refused = "Unable to initiate upload session";
    const char* const badOffset = "The upload server gave an unusable resume offset";
    const char* const badPort = "The upload server gave no usable data port";
    const Case cases[] = {
        {"error with a code", "ACK: ERROR, Code - 53ENDMSG", refused},
        {"error without a code", "ACK: ERRORENDMSG", refused},
        {"truncated", "ACK: Succ", refused},
        {"not UTF-8", QByteArray("\xff\xfe\x80 ACK\x00: Success ENDMSG", 25), refused},
        {"oversized", QByteArray(100000, 'A'), refused},
        {"no fields", "ACK: SuccessENDMSG", badOffset},
        {"offset beyond the file", "ACK: Success, FileOffset - 1001, DynamicPort - %port%ENDMSG", badOffset},
        {"negative offset", "ACK: Success, FileOffset - -5, DynamicPort - %port%ENDMSG", badOffset},
        {"offset past 64 bits", "ACK: Success, FileOffset - 99999999999999999999, DynamicPort - %port%ENDMSG",
         badOffset},
        {"no port", "ACK: Success, FileOffset - 0ENDMSG", badPort},
        {"port out of range", "ACK: Success, FileOffset - 0, DynamicPort - 70000ENDMSG", badPort},
        {"port zero", "ACK: Success, FileOffset - 0, DynamicPort - 0ENDMSG", badPort},
    };
    for (const Case& c : cases)
        addAsset(QString::fromLatin1(c.label).replace(' ', '-') + QStringLiteral(".wav"), 1000);
    // The assets go in the catalogue's order of names; the answers follow it.
    QStringList order;
    for (const Asset* asset : application->assetController().assets())
        order << asset->assetName();
    server.reply = [&](const QString& command) -> QByteArray {
        if (!command.contains(QLatin1String("<uploadAsset>")))
            return "ACK: SuccessENDMSG";
        const QString name = order.value(server.commands.size() - 1);
        for (const Case& c : cases)
            if (QString::fromLatin1(c.label).replace(' ', '-') == name)
                return QByteArray(c.reply).replace("%port%", QByteArray::number(server.data.serverPort()));
        return "ACK: ERRORENDMSG";
    };

    const QStringList messages = upload();
    ASSERT_EQ(messages.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QString name = order.value(i);
        for (const Case& c : cases) {
            if (QString::fromLatin1(c.label).replace(' ', '-') == name) {
                // A refusal with a code says what the code means.
                const QString expected = QString::fromLatin1(c.label) == QLatin1String("error with a code")
                    ? tarnLocalizedString(QString::fromLatin1(c.message))
                        + QStringLiteral(" (The server does not have any available data ports, code 53)")
                    : tarnLocalizedString(QString::fromLatin1(c.message));
                EXPECT_EQ(messages[i], expected) << c.label;
            }
        }
    }
    EXPECT_EQ(server.dataReceived, 0) << "no data went to a port the answer did not name properly";
    EXPECT_EQ(window->uploadController(), nullptr);
    ASSERT_FALSE(alerts.requests.isEmpty());
    EXPECT_EQ(alerts.requests.constLast().messageArguments,
              QStringList{tarnLocalizedString("UploadAllFilesFailAlert")});
}
