#include "download/DownloadJournal.h"

#include "download/MediaAsset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

DownloadJournal::Entry entryOf(int number, DownloadJournal::State state)
{
    DownloadJournal::Entry entry;
    entry.key = QStringLiteral("%1").arg(number, 32, 16, QLatin1Char('0'));
    entry.state = state;
    entry.descriptor = "<Download><Audio><Title>T</Title></Audio></Download>";
    entry.copyNumber = 2;
    entry.finalPath = QStringLiteral("/srv/audio/T (2).wav");
    return entry;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

class DownloadJournalTest : public testing::Test {
protected:
    QString path() const { return folder.filePath(QStringLiteral("journal.json")); }
    QTemporaryDir folder;
};

} // namespace

TEST_F(DownloadJournalTest, KeepsEachDeliveryItHoldsAcrossAReopening)
{
    DownloadJournal journal;
    QString problem;
    ASSERT_TRUE(journal.open(path(), &problem));
    EXPECT_TRUE(problem.isEmpty());
    QString error;
    ASSERT_TRUE(journal.put(entryOf(1, DownloadJournal::State::Filing), &error)) << error.toStdString();
    ASSERT_TRUE(journal.put(entryOf(2, DownloadJournal::State::Downloaded), &error));
    DownloadJournal::Entry refused = entryOf(1, DownloadJournal::State::Filed);
    refused.completionRefused = true;
    ASSERT_TRUE(journal.put(refused, &error));
    ASSERT_TRUE(journal.remove(entryOf(2, DownloadJournal::State::Downloaded).key, &error));

    DownloadJournal reopened;
    ASSERT_TRUE(reopened.open(path(), &problem));
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    ASSERT_EQ(reopened.entries().size(), 1);
    const DownloadJournal::Entry& kept = reopened.entries().first();
    EXPECT_EQ(kept.key, refused.key);
    EXPECT_EQ(kept.state, DownloadJournal::State::Filed);
    EXPECT_TRUE(kept.completionRefused);
    EXPECT_EQ(kept.copyNumber, 2);
    EXPECT_EQ(kept.finalPath, refused.finalPath);
    EXPECT_EQ(kept.descriptor, refused.descriptor);
}

TEST_F(DownloadJournalTest, ADamagedJournalIsSetAsideAndNothingOfItIsUsed)
{
    DownloadJournal sound;
    QString problem;
    ASSERT_TRUE(sound.open(path(), &problem));
    QString error;
    ASSERT_TRUE(sound.put(entryOf(7, DownloadJournal::State::Filing), &error));
    QFile written(path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray good = written.readAll();
    written.close();
    const QByteArray key = entryOf(7, DownloadJournal::State::Filing).key.toUtf8();
    const qsizetype from = good.indexOf("[{") + 1;
    const QByteArray entry = good.mid(from, good.indexOf("}]") + 1 - from);
    const QByteArray twice = QByteArray(good).replace("}]", "}," + entry + "]");

    const struct {
        const char* label;
        QByteArray content;
    } cases[] = {
        {"no JSON", "not a journal"},
        {"cut short", good.left(good.size() / 2)},
        {"another version", QByteArray(good).replace("\"version\":1", "\"version\":9")},
        {"a key that is a path", QByteArray(good).replace(key, "../../../../etc/passwd")},
        {"no copy number", QByteArray(good).replace("\"copy\":2", "\"copy\":0")},
        {"a relative final path", QByteArray(good).replace("/srv/audio", "srv/../audio")},
        {"an unknown state", QByteArray(good).replace("\"filing\"", "\"moved\"")},
        {"one delivery twice", twice},
        {"too large", good + QByteArray(DownloadJournal::maxFileBytes, ' ')},
        {"deeply nested", QByteArray(200000, '[')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(path(), c.content);
        DownloadJournal journal;
        problem.clear();
        ASSERT_TRUE(journal.open(path(), &problem));
        EXPECT_TRUE(journal.entries().isEmpty());
        EXPECT_FALSE(problem.isEmpty());
        EXPECT_FALSE(QFile::exists(path()));
        QFile aside(path() + QStringLiteral(".unreadable"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << "kept for whoever looks into it";
        EXPECT_EQ(aside.readAll(), c.content);
    }
}

TEST_F(DownloadJournalTest, ForgetsTheOldestConfirmedDeliveriesPastItsBoundButNeverUnfinishedWork)
{
    DownloadJournal journal;
    QString problem;
    ASSERT_TRUE(journal.open(path(), &problem));
    QString error;
    for (int i = 0; i < DownloadJournal::maxEntries + 20; ++i)
        ASSERT_TRUE(journal.put(entryOf(i, DownloadJournal::State::Completed), &error)) << error.toStdString();
    EXPECT_EQ(journal.entries().size(), DownloadJournal::maxEntries);
    EXPECT_FALSE(journal.entry(entryOf(0, DownloadJournal::State::Completed).key)) << "the oldest went first";

    for (int i = 0; i < DownloadJournal::maxEntries; ++i)
        ASSERT_TRUE(journal.put(entryOf(10000 + i, DownloadJournal::State::Filing), &error)) << i;
    EXPECT_EQ(journal.entries().size(), DownloadJournal::maxEntries);
    EXPECT_FALSE(journal.put(entryOf(99999, DownloadJournal::State::Filing), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(journal.entries().size(), DownloadJournal::maxEntries);
}

TEST_F(DownloadJournalTest, TheSameDeliveryHasTheSameKeyAndOtherBytesAnother)
{
    pugi::xml_document reply;
    ASSERT_TRUE(
        reply.load_string("<Download><Audio><Title>Song</Title><MediaID>1</MediaID><MediaValueID>2</MediaValueID>"
                          "<FileSize>10</FileSize><CRCCheck>ABC</CRCCheck>"
                          "<TarnUrl>http://h/f/song.wav?ticket=1</TarnUrl></Audio></Download>"));
    const auto asset = MediaAsset::mediaAssetWithContentOfDownloadXML(reply.document_element(), true, false);
    auto again = MediaAsset::mediaAssetWithContentOfDownloadXML(reply.document_element(), true, false);
    again->downloadUrl = QStringLiteral("http://h/f/song.wav?ticket=2");
    again->expectedHash = QStringLiteral("abc");
    const QString key = DownloadJournal::keyFor(*asset);
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(DownloadJournal::keyFor(*again), key) << "another offer's ticket and the hash's case change nothing";
    again->assetFileSize = QStringLiteral("11");
    EXPECT_NE(DownloadJournal::keyFor(*again), key);

    // What is kept of the reply reads back as the same delivery.
    pugi::xml_document kept;
    ASSERT_TRUE(kept.load_string(DownloadJournal::descriptorFor(reply.document_element()).constData()));
    EXPECT_EQ(
        DownloadJournal::keyFor(*MediaAsset::mediaAssetWithContentOfDownloadXML(kept.document_element(), true, false)),
        key);
}
