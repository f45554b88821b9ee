#include "TarnAppFixture.h"

#include "app/DownloadService.h"
#include "core/Localization.h"
#include "download/MediaAsset.h"
#include "download/TARNDownloadController.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

namespace {

// The download folder the settings name is gone when a delivery arrives.
class TarnAppDownloadFolderTest : public TarnAppTest {
protected:
    void SetUp() override
    {
        TarnAppTest::SetUp();
        server.addDelivery(QStringLiteral("running-order.pdf"), QByteArray(16 * 1024, 'o'));
        pointAtServer();
        defaults->setString(QStringLiteral("audioDownloadFolder"), missing());
        defaults->setString(QStringLiteral("videoDownloadFolder"), missing());
    }

    QString missing() const { return folder.filePath(QStringLiteral("Station/Downloads")); }

    // Signs in and answers the folder alert with `button`; answers where the
    // delivery was filed, empty when it was not.
    QString signInAndAnswer(int button)
    {
        alerts.answers = {button};
        QString filed;
        QObject::connect(&downloadWindow().downloads().engine(), &TARNDownloadController::assetEnded,
                         [&](std::shared_ptr<MediaAsset>, bool completed, const QString& finalPath, const QString&) {
                             if (completed)
                                 filed = finalPath;
                         });
        signInThroughLoginPage();
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return alerts.contains(QStringLiteral("DownloadFolderMissingMessageText")); }, 30000))
            << "no folder alert";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !filed.isEmpty(); }, 30000)) << "the delivery was not filed";
        return filed;
    }

    // The alert names the whole path and offers the three answers.
    void expectTheFolderAlert()
    {
        ASSERT_FALSE(alerts.alerts.isEmpty());
        const Alert& alert = alerts.alerts.first();
        EXPECT_EQ(alert.messageKey, QStringLiteral("DownloadFolderMissingMessageText"));
        EXPECT_EQ(alert.informativeArguments, QStringList{missing()});
        EXPECT_TRUE(alert.localizedInformative().contains(missing()));
        EXPECT_EQ(alert.buttonKeys,
                  QStringList({QStringLiteral("ChooseFolderButtonText"), QStringLiteral("CreateFolderButtonText"),
                               QStringLiteral("CancelButtonText")}));
        EXPECT_EQ(tarnLocalizedString(alert.buttonKeys.at(0)), QStringLiteral("Choose Folder…"));
        EXPECT_EQ(tarnLocalizedString(alert.buttonKeys.at(1)), QStringLiteral("Create Folder"));
    }
};

TEST_F(TarnAppDownloadFolderTest, CreateFolderMakesTheFolderAndTheDeliveryGoesOn)
{
    start();
    const QString filed = signInAndAnswer(1);
    expectTheFolderAlert();
    EXPECT_EQ(filed, QDir(missing()).filePath(QStringLiteral("running-order.pdf")));
    EXPECT_TRUE(QFileInfo(filed).isFile());
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("audioDownloadFolder")), missing());
}

TEST_F(TarnAppDownloadFolderTest, ChooseFolderAsksForAFolderAndKeepsIt)
{
    const QString chosen = folder.filePath(QStringLiteral("Chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    start();
    // The folder chooser opens over the downloads window; the person picks
    // the folder in it.
    QString chooserTitle;
    QTimer picker;
    picker.setInterval(50);
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        picker.stop();
        chooserTitle = dialog->windowTitle();
        // Opened, as a person double-clicks it, and chosen.
        dialog->setDirectory(chosen);
        static_cast<QDialog*>(dialog)->accept();
    });
    picker.start();

    const QString filed = signInAndAnswer(0);
    expectTheFolderAlert();
    EXPECT_EQ(chooserTitle, tarnLocalizedString(QStringLiteral("ChooseDownloadFolderTitle")));
    EXPECT_EQ(filed, QDir(chosen).filePath(QStringLiteral("running-order.pdf")));
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("audioDownloadFolder")), chosen);
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("videoDownloadFolder")), chosen);
    EXPECT_FALSE(QFileInfo::exists(missing()));
}

} // namespace
