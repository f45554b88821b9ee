#include "core/TransferHistory.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

TransferHistoryEntry entryEndedAt(const QDateTime& ended, const QString& name = QStringLiteral("Song.mp3"))
{
    TransferHistoryEntry entry;
    entry.name = name;
    entry.kind = QStringLiteral("Audio");
    entry.from = QStringLiteral("Artist / Release");
    entry.ended = ended;
    entry.path = QStringLiteral("/music/Artist Release/") + name;
    entry.outcome = TransferHistoryEntry::Outcome::Completed;
    entry.bytes = 2048;
    entry.seconds = 1.5;
    return entry;
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

TEST(TransferHistory, KeepsEveryFieldOfWhatItRecordsAcrossAReload)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("history.json"));
    TransferHistoryEntry completed = entryEndedAt(now.addSecs(-60));
    TransferHistoryEntry failed = entryEndedAt(now, QStringLiteral("Clip.mov"));
    failed.kind = QStringLiteral("Video");
    failed.from = QStringLiteral("the service");
    failed.path.clear();
    failed.outcome = TransferHistoryEntry::Outcome::Failed;
    failed.message = QStringLiteral("The file failed its hash check");
    failed.bytes = 123456789012;
    failed.seconds = 42.25;
    {
        TransferHistory history(path);
        QString error;
        ASSERT_TRUE(history.record(completed, &error, now)) << error.toStdString();
        ASSERT_TRUE(history.record(failed, &error, now)) << error.toStdString();
    }

    TransferHistory reread(path);
    ASSERT_TRUE(reread.load());
    ASSERT_EQ(reread.entries().size(), 2);
    const std::pair<const TransferHistoryEntry*, const TransferHistoryEntry*> pairs[]
        = {{&completed, &reread.entries()[0]}, {&failed, &reread.entries()[1]}};
    for (const auto& [written, read] : pairs) {
        EXPECT_EQ(read->name, written->name);
        EXPECT_EQ(read->kind, written->kind);
        EXPECT_EQ(read->from, written->from);
        EXPECT_EQ(read->ended, written->ended);
        EXPECT_EQ(read->path, written->path);
        EXPECT_EQ(read->outcome, written->outcome);
        EXPECT_EQ(read->message, written->message);
        EXPECT_EQ(read->bytes, written->bytes);
        EXPECT_DOUBLE_EQ(read->seconds, written->seconds);
    }
}

TEST(TransferHistory, AnAbsentFileIsAnEmptyHistory)
{
    QTemporaryDir scratch;
    TransferHistory history(scratch.filePath(QStringLiteral("history.json")));
    EXPECT_TRUE(history.load());
    EXPECT_TRUE(history.entries().isEmpty());
}

TEST(TransferHistory, DropsEntriesOlderThanItsAgeBound)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("history.json"));
    TransferHistory history(path);
    ASSERT_TRUE(history.record(entryEndedAt(now.addDays(-TransferHistory::maximumAgeDays - 1), "old.mp3"), nullptr,
                               now.addDays(-TransferHistory::maximumAgeDays)));
    ASSERT_TRUE(history.record(entryEndedAt(now.addDays(-TransferHistory::maximumAgeDays + 1), "recent.mp3"), nullptr,
                               now.addDays(-TransferHistory::maximumAgeDays)));
    ASSERT_EQ(history.entries().size(), 2);

    ASSERT_TRUE(history.record(entryEndedAt(now, "new.mp3"), nullptr, now));
    TransferHistory reread(path);
    ASSERT_TRUE(reread.load());
    ASSERT_EQ(reread.entries().size(), 2);
    EXPECT_EQ(reread.entries()[0].name, QStringLiteral("recent.mp3"));
    EXPECT_EQ(reread.entries()[1].name, QStringLiteral("new.mp3"));
}

TEST(TransferHistory, KeepsOnlyTheNewestEntriesOfItsCountBound)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("history.json"));
    // Written as one file, as earlier runs would have left it.
    QByteArray contents = "{\"entries\":[";
    for (int i = 0; i < TransferHistory::maximumEntries; ++i) {
        if (i)
            contents += ',';
        contents += QJsonDocument(entryEndedAt(now.addSecs(-3600 + i), QStringLiteral("f%1.mp3").arg(i)).toJson())
                        .toJson(QJsonDocument::Compact);
    }
    contents += "]}";
    writeFile(path, contents);

    TransferHistory history(path);
    ASSERT_TRUE(history.record(entryEndedAt(now, QStringLiteral("last.mp3")), nullptr, now));
    TransferHistory reread(path);
    ASSERT_TRUE(reread.load());
    ASSERT_EQ(reread.entries().size(), TransferHistory::maximumEntries);
    EXPECT_EQ(reread.entries().front().name, QStringLiteral("f1.mp3"));
    EXPECT_EQ(reread.entries().back().name, QStringLiteral("last.mp3"));
}

TEST(TransferHistory, SetsADamagedFileAsideAndBeginsAnew)
{
    const QByteArray damaged[] = {
        "{\"entries\":[{\"name\":\"a.mp3\"", "not json at all", "[1,2,3]", "{\"entries\":\"none\"}",
        QByteArray("\0\0\0\0", 4),
    };
    for (const QByteArray& contents : damaged) {
        SCOPED_TRACE(contents.toStdString());
        QTemporaryDir scratch;
        const QString path = scratch.filePath(QStringLiteral("history.json"));
        writeFile(path, contents);

        TransferHistory history(path);
        QString aside;
        EXPECT_FALSE(history.load(&aside));
        EXPECT_TRUE(history.entries().isEmpty());
        EXPECT_EQ(aside, path + QStringLiteral(".damaged"));
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), contents);

        ASSERT_TRUE(history.record(entryEndedAt(now), nullptr, now));
        TransferHistory reread(path);
        ASSERT_TRUE(reread.load());
        ASSERT_EQ(reread.entries().size(), 1);
    }
}

TEST(TransferHistory, SkipsAnEntryItCannotReadAndKeepsTheRest)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("history.json"));
    const QByteArray good = QJsonDocument(entryEndedAt(now).toJson()).toJson(QJsonDocument::Compact);
    writeFile(path, "{\"entries\":[7,{\"name\":\"\"},{\"name\":\"x\",\"ended\":\"yesterday\"}," + good + "]}");

    TransferHistory history(path);
    EXPECT_TRUE(history.load());
    ASSERT_EQ(history.entries().size(), 1);
    EXPECT_EQ(history.entries()[0].name, QStringLiteral("Song.mp3"));
}

TEST(TransferHistory, KeepsAnUploadsReceiverAndACancelledOutcome)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("history.json"));
    TransferHistoryEntry cancelled = entryEndedAt(now, QStringLiteral("Spot.mov"));
    cancelled.from.clear();
    cancelled.to = QStringLiteral("Sample Records");
    cancelled.outcome = TransferHistoryEntry::Outcome::Cancelled;
    cancelled.message = QStringLiteral("cancelled");
    ASSERT_TRUE(TransferHistory(path).record(cancelled, nullptr, now));

    TransferHistory reread(path);
    ASSERT_TRUE(reread.load());
    ASSERT_EQ(reread.entries().size(), 1);
    EXPECT_EQ(reread.entries()[0].to, QStringLiteral("Sample Records"));
    EXPECT_TRUE(reread.entries()[0].from.isEmpty());
    EXPECT_EQ(reread.entries()[0].outcome, TransferHistoryEntry::Outcome::Cancelled);
    EXPECT_EQ(reread.entries()[0].message, QStringLiteral("cancelled"));
}

TEST(TransferHistory, ReadsTheFilesTheAgentWroteBeforeUploadsWereKept)
{
    // An entry as the agent has always written it: no receiver, and the two
    // outcomes it knows; an outcome no program wrote reads as a failure.
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("history.json"));
    writeFile(path, R"({"entries":[
{"name":"a.mp3","kind":"Audio","from":"Ann / Demo","ended":"2026-05-31T10:00:00.000Z","path":"/m/a.mp3",
 "outcome":"completed","message":"","bytes":10,"seconds":1},
{"name":"b.mp3","kind":"Audio","from":"the service","ended":"2026-05-31T11:00:00.000Z","path":"",
 "outcome":"failed","message":"hash","bytes":20,"seconds":2},
{"name":"c.mp3","kind":"Audio","from":"the service","ended":"2026-05-31T12:00:00.000Z","path":"",
 "outcome":"mislaid","message":"","bytes":30,"seconds":3}]})");

    TransferHistory history(path);
    ASSERT_TRUE(history.load());
    ASSERT_EQ(history.entries().size(), 3);
    const TransferHistoryEntry::Outcome expected[]
        = {TransferHistoryEntry::Outcome::Completed, TransferHistoryEntry::Outcome::Failed,
           TransferHistoryEntry::Outcome::Failed};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(history.entries()[i].outcome, expected[i]) << i;
        EXPECT_TRUE(history.entries()[i].to.isEmpty()) << i;
    }
    EXPECT_EQ(history.entries()[0].from, QStringLiteral("Ann / Demo"));
    // Written again, a download's entry gains no receiver field.
    ASSERT_TRUE(history.record(entryEndedAt(now), nullptr, now));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("\"to\"")) << "a download's entry is written as before";
}
