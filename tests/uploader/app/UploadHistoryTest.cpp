#include "app/UploadHistory.h"
#include "app/TARNUpload_AppDelegate.h"
#include "app/UploadProgressView.h"
#include "app/UploadProgressWindowController.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetCatalogue.h"
#include "core/Localization.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/TransferHistory.h"
#include "transfer/TARNSocketUploadController2.h"

#include "support/DevServerProcess.h"
#include "support/HeadlessUploader.h"
#include "support/RandomBytes.h"
#include "support/RecordingAlerts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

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

// An uploader of its own, signed in to a stand-in of its own, uploading its
// catalogue through the progress window's logic with the socket transport.
class UploadHistoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
        application->handleLoginCredentials(
            HeadlessUploader::credentials(server.signIn(), server.host(), server.uploadPort()));
        uploader.defaults.setString(QStringLiteral("tarnHost"), server.authority());
    }

    void TearDown() override { window.reset(); }

    Asset& addAsset(const QString& name, const QByteArray& content)
    {
        Asset& asset = uploader.addAsset(name, content);
        sources.insert(name, asset.filePath());
        return asset;
    }

    void upload()
    {
        view.closed = false;
        window.reset();
        window = std::make_unique<UploadProgressWindowController>(*application, view, uploader.alerts,
                                                                  uploader.notifications);
        window->setCurrentContactID(application->currentContactID());
        window->setUploadToken(application->uploadToken());
        window->setUploadingAssets(application->assetController().assets());
        window->setCurrentOrganization(application->selectedOrganization());
        window->setTransportFactory([this](UploadProgressWindowController& owner, const QList<Asset*>& assets, bool) {
            auto transport = std::make_unique<TARNSocketUploadController2>(
                owner, *application, assets, owner.currentOrganization(), owner.currentContactID(), QString());
            transport->setReconnectDelay(50);
            return std::unique_ptr<TARNUploadController>(std::move(transport));
        });
        QObject::connect(window.get(), &UploadProgressWindowController::sessionSummarized,
                         [this](const UploadSummary& summary) { summaries.append(summary); });
        QEventLoop loop;
        QObject::connect(window.get(), &UploadProgressWindowController::closed, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        window->windowDidLoad();
        if (!view.closed)
            loop.exec();
        ASSERT_TRUE(view.closed) << "the window did not close";
        QCoreApplication::processEvents();
    }

    QList<TransferHistoryEntry> history() const
    {
        TransferHistory read(application->historyPath());
        EXPECT_TRUE(read.load());
        return read.entries();
    }

    DevServerProcess server;
    HeadlessUploader uploader;
    std::unique_ptr<TARNUpload_AppDelegate>& application = uploader.application;
    QuietView view;
    std::unique_ptr<UploadProgressWindowController> window;
    QHash<QString, QString> sources;
    QList<UploadSummary> summaries;
};

} // namespace

TEST_F(UploadHistoryTest, TheHistoryLiesInTheUploadersOwnStateFolder)
{
    const QString path = application->historyPath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(path, TARNUpload_AppDelegate::defaultHistoryPath());
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("history.json"));
    EXPECT_TRUE(path.startsWith(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/fenwhist/")))
        << path.toStdString();
    const QFileInfo folder(QFileInfo(path).path());
    EXPECT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions()
                  & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                     | QFile::ExeOther),
              QFile::Permissions())
        << "the folder is the user's alone";
    EXPECT_FALSE(path.startsWith(application->cachesDirectory())) << "the caches folder goes at every quit";
}

TEST_F(UploadHistoryTest, EveryFilesEndIsRecordedWithItsCauseAndTheSessionSummedUp)
{
    addAsset("a-refused.wav", randomBytes(5000, 5));
    addAsset("b-corrupted.wav", randomBytes(6000, 6));
    addAsset("c-good.wav", randomBytes(7000, 7));
    ASSERT_TRUE(server.setFaults("uploadErrorCommand=uploadAsset&uploadErrorCode=53&corruptMD5=1"));
    upload();

    const QList<TransferHistoryEntry> entries = history();
    ASSERT_EQ(entries.size(), 3);
    const QString refused = tarnLocalizedString("Unable to initiate upload session")
        + " (The server does not have any available data ports, code 53)";
    const QString corrupted
        = tarnLocalizedString("This file may have been corrupted during the upload. (The MD5 hashes do not match.)");
    const struct {
        const char* name;
        TransferHistoryEntry::Outcome outcome;
        QString message;
        qint64 bytes;
    } expected[] = {
        {"a-refused.wav", TransferHistoryEntry::Outcome::Failed, refused, 5000},
        {"b-corrupted.wav", TransferHistoryEntry::Outcome::Failed, corrupted, 6000},
        {"c-good.wav", TransferHistoryEntry::Outcome::Completed, QString(), 7000},
    };
    for (int i = 0; i < 3; ++i) {
        const TransferHistoryEntry& entry = entries[i];
        EXPECT_EQ(entry.name, QLatin1String(expected[i].name)) << i;
        EXPECT_EQ(entry.outcome, expected[i].outcome) << i;
        EXPECT_EQ(entry.message, expected[i].message) << i;
        EXPECT_EQ(entry.bytes, expected[i].bytes) << i;
        EXPECT_EQ(entry.kind, QStringLiteral("Audio")) << i;
        EXPECT_EQ(entry.to, QStringLiteral("Sample Records")) << i;
        EXPECT_TRUE(entry.from.isEmpty()) << i;
        EXPECT_EQ(entry.path, sources.value(entry.name)) << i;
        EXPECT_GE(entry.seconds, 0.0) << i;
        EXPECT_TRUE(entry.ended.isValid()) << i;
    }

    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries[0].headline(), QStringLiteral("1 uploaded, 2 failed"));
    EXPECT_EQ(summaries[0].text(),
              QStringLiteral("1 uploaded, 2 failed: a-refused.wav: %1; b-corrupted.wav: %2").arg(refused, corrupted));
}

TEST_F(UploadHistoryTest, ACancelledSessionRecordsEachOfItsFilesAsCancelledAndWhy)
{
    const struct {
        const char* name;
        std::function<void(UploadProgressWindowController&)> stop;
        QString message;
    } cases[] = {
        {"the user cancels", [](UploadProgressWindowController& owner) { owner.cancelUpload(); },
         tarnLocalizedString("UploadHistoryCancelled")},
        {"the agent quits",
         [this](UploadProgressWindowController&) {
             uploader.notifications.postNotification(NotificationNames::forceUploadQuit);
         },
         tarnLocalizedString("UploadHistoryCancelledByQuit")},
    };
    qsizetype recorded = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        addAsset(QStringLiteral("big-%1.wav").arg(recorded), randomBytes(8 << 20, 8));
        addAsset(QStringLiteral("next-%1.wav").arg(recorded), randomBytes(1000, 9));
        bool stopped = false;
        view.onProgress = [this, &stopped, &test] {
            if (!stopped) {
                stopped = true;
                QTimer::singleShot(0, window.get(), [this, &test] { test.stop(*window); });
            }
        };
        summaries.clear();
        upload();
        ASSERT_TRUE(stopped);

        const QList<TransferHistoryEntry> entries = history().mid(recorded);
        ASSERT_EQ(entries.size(), 2);
        for (const TransferHistoryEntry& entry : entries) {
            EXPECT_EQ(entry.outcome, TransferHistoryEntry::Outcome::Cancelled) << entry.name.toStdString();
            EXPECT_EQ(entry.message, test.message);
        }
        ASSERT_EQ(summaries.size(), 1);
        EXPECT_EQ(summaries[0].text(), QStringLiteral("0 uploaded, 2 cancelled"));
        recorded += entries.size();
        // What was cancelled stays in the catalogue; the next case starts
        // with files of its own.
        application->removeAssets(application->assetController().assets());
    }
}

TEST_F(UploadHistoryTest, AnUploadThatAllGoesIsSummedUpAndAddsToWhatTheHistoryHeld)
{
    addAsset("one.wav", randomBytes(3000, 1));
    upload();
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries[0].text(), QStringLiteral("1 file uploaded"));

    addAsset("two.wav", randomBytes(3000, 2));
    addAsset("three.wav", randomBytes(3000, 3));
    upload();
    ASSERT_EQ(summaries.size(), 2);
    EXPECT_EQ(summaries[1].text(), QStringLiteral("2 files uploaded"));
    EXPECT_TRUE(summaries[1].failures.isEmpty());
    QStringList uploaded = summaries[1].uploaded;
    uploaded.sort();
    EXPECT_EQ(uploaded, (QStringList{"three.wav", "two.wav"}));

    const QList<TransferHistoryEntry> entries = history();
    ASSERT_EQ(entries.size(), 3) << "the second session adds to the first one's entries";
    for (const TransferHistoryEntry& entry : entries)
        EXPECT_EQ(entry.outcome, TransferHistoryEntry::Outcome::Completed) << entry.name.toStdString();
    EXPECT_EQ(entries[0].name, QStringLiteral("one.wav"));
}
