#include "app/DownloadService.h"
#include "download/MediaAsset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(DownloadServiceHistory, SaysWhatEndedFromWhomWhereItWentAndWhy)
{
    QTemporaryDir scratch;
    const QString filed = scratch.filePath(QStringLiteral("Ann Debut/Ann Song (2).wav"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(filed).path()));
    {
        QFile file(filed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1234, 'x'));
    }
    const struct {
        const char* artist;
        const char* releaseArtist;
        const char* releaseTitle;
        bool completed;
        QString path;
        const char* from;
        const char* name; // null: the name the asset would be filed under
        qint64 bytes;
        const char* message;
    } cases[] = {
        {"Ann", "", "Debut", true, filed, "Ann / Debut", "Ann Song (2).wav", 1234, ""},
        {"", "Bo", "Live", false, QString(), "Bo / Live", nullptr, 5000, "The file failed its hash check"},
        {"Cy", "", "", false, QString(), "Cy", nullptr, 5000, "cancelled"},
        {"", "", "", false, QString(), "the service", nullptr, 5000, "cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        MediaAsset asset;
        asset.type = QStringLiteral("Audio");
        asset.title = QStringLiteral("Song");
        asset.artist = QString::fromUtf8(c.artist);
        asset.releaseArtist = QString::fromUtf8(c.releaseArtist);
        asset.releaseTitle = QString::fromUtf8(c.releaseTitle);
        asset.assetFileSize = QStringLiteral("5000");
        asset.downloadUrl = QStringLiteral("http://host/get?song.wav");
        const TransferHistoryEntry entry
            = DownloadService::historyEntryFor(asset, c.completed, c.path, QString::fromUtf8(c.message), 2.5);
        EXPECT_EQ(entry.kind, QStringLiteral("Audio"));
        EXPECT_EQ(entry.from, QString::fromUtf8(c.from));
        EXPECT_EQ(entry.name, c.name ? QString::fromUtf8(c.name) : asset.localFileName());
        EXPECT_FALSE(entry.name.isEmpty());
        EXPECT_EQ(entry.path, c.path);
        EXPECT_EQ(entry.outcome,
                  c.completed ? TransferHistoryEntry::Outcome::Completed : TransferHistoryEntry::Outcome::Failed);
        EXPECT_EQ(entry.message, c.completed ? QString() : QString::fromUtf8(c.message));
        EXPECT_EQ(entry.bytes, c.bytes);
        EXPECT_DOUBLE_EQ(entry.seconds, 2.5);
        EXPECT_TRUE(entry.ended.isValid());
    }
}
