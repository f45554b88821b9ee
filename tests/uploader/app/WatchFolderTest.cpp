// The watch folder's own rules: which files it hands on and when, where they
// go afterwards, and what its journal keeps across a kill. The upload itself
// (the sender tarn-upload and the window give it) is tested through
// tarn-upload --watch against the stand-in.

#include "app/WatchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int settle = 200;
constexpr int patience = 20000;

void write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    ASSERT_TRUE(file.open(mode)) << path.toStdString();
    file.write(bytes);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

struct Handed {
    QString path;
    QString metadata;
    qint64 size = -1;
    WatchFolder::Finished finished;
};

class WatchFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(folder()));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    }

    QString path(const QString& name) const { return root.filePath(name); }
    QString folder() const { return path(QStringLiteral("drop")); }
    QString inFolder(const QString& name) const { return QDir(folder()).filePath(name); }
    QString journal() const { return path(QStringLiteral("state/watch.json")); }

    // A watcher whose sender keeps what it was given and, when `answer` is
    // set, answers at once.
    std::unique_ptr<WatchFolder> startWatcher()
    {
        auto watcher = std::make_unique<WatchFolder>(
            folder(), journal(),
            [this](const QString& file, const QString& metadata, const WatchFolder::Finished& done) {
                handed.push_back({file, metadata, QFileInfo(file).size(), done});
                if (answer)
                    done(answer->first, answer->second);
            });
        watcher->setSettleMilliseconds(settle);
        QString error;
        EXPECT_TRUE(watcher->start(&error)) << error.toStdString();
        return watcher;
    }

    bool waitForHanded(size_t count) const
    {
        return QTest::qWaitFor([&] { return handed.size() >= count; }, patience);
    }

    QTemporaryDir root;
    std::vector<Handed> handed;
    std::optional<std::pair<WatchFolder::Outcome, QString>> answer
        = std::make_pair(WatchFolder::Outcome::Sent, QString());
};

} // namespace

TEST_F(WatchFolderTest, HandsOnASettledFileWithTheFoldersMetadataAndMovesItToSent)
{
    write(inFolder(WatchFolder::metadataFileName), R"({"artist": "The Samples"})");
    write(inFolder(QStringLiteral("tone.wav")), "RIFF tone");
    const auto watcher = startWatcher();
    QSignalSpy finished(watcher.get(), &WatchFolder::fileFinished);

    ASSERT_TRUE(finished.wait(patience));

    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].path, inFolder(QStringLiteral("tone.wav")));
    EXPECT_EQ(handed[0].metadata, inFolder(WatchFolder::metadataFileName));
    EXPECT_EQ(readAll(inFolder(QStringLiteral("sent/tone.wav"))), "RIFF tone");
    EXPECT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("tone.wav"))));
    EXPECT_EQ(finished[0][3].toString(), inFolder(QStringLiteral("sent/tone.wav")));
    // The metadata file is the folder's, not a delivery.
    EXPECT_TRUE(QFileInfo::exists(inFolder(WatchFolder::metadataFileName)));
}

TEST_F(WatchFolderTest, LeavesPartialAndDotFilesAndItsOwnFoldersAlone)
{
    for (const QString& name : {QStringLiteral(".hidden.wav"), QStringLiteral("tone.wav.part")})
        write(inFolder(name), "not yet");
    const auto watcher = startWatcher();
    write(inFolder(QStringLiteral("sent/old.wav")), "sent before");
    write(inFolder(QStringLiteral("failed/bad.wav")), "failed before");
    write(inFolder(QStringLiteral("last.wav")), "a delivery");
    QSignalSpy finished(watcher.get(), &WatchFolder::fileFinished);

    ASSERT_TRUE(finished.wait(patience));

    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].path, inFolder(QStringLiteral("last.wav")));
    for (const QString& name : {QStringLiteral(".hidden.wav"), QStringLiteral("tone.wav.part"),
                                QStringLiteral("sent/old.wav"), QStringLiteral("failed/bad.wav")})
        EXPECT_TRUE(QFileInfo::exists(inFolder(name))) << name.toStdString();
}

TEST_F(WatchFolderTest, AFileStillGrowingIsHandedOnOnlyOnceItHasStopped)
{
    const auto watcher = startWatcher();
    const QString growing = inFolder(QStringLiteral("slow.wav"));
    write(growing, "x");
    // Each write comes well within the settle time of the one before.
    for (int part = 0; part < 10; ++part) {
        QTest::qWait(settle / 4);
        write(growing, QByteArray(1000, 'x'), QIODevice::Append);
        EXPECT_TRUE(handed.empty()) << "handed on after " << part << " of 10 writes";
    }

    ASSERT_TRUE(waitForHanded(1));

    EXPECT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].size, 10001);
}

TEST_F(WatchFolderTest, ARefusedFileGoesToFailedWithItsReasonBeside)
{
    answer = std::make_pair(WatchFolder::Outcome::Failed, QStringLiteral("not a kind of file the catalogue accepts"));
    write(inFolder(QStringLiteral("notes.txt")), "words");
    const auto watcher = startWatcher();
    QSignalSpy finished(watcher.get(), &WatchFolder::fileFinished);

    ASSERT_TRUE(finished.wait(patience));

    EXPECT_EQ(readAll(inFolder(QStringLiteral("failed/notes.txt"))), "words");
    EXPECT_EQ(readAll(inFolder(QStringLiteral("failed/notes.txt.txt"))), "not a kind of file the catalogue accepts\n");
    EXPECT_FALSE(QFileInfo::exists(inFolder(QStringLiteral("notes.txt"))));
}

TEST_F(WatchFolderTest, ALinkIsFollowedOnlyToARegularFileAndOnlyTheLinkMoves)
{
    const QString target = path(QStringLiteral("elsewhere/tone.wav"));
    write(target, "outside");
    struct Case {
        QString name;
        QString leadsTo;
        bool handedOn;
        QString reasonHas;
    };
    const std::vector<Case> cases{
        {QStringLiteral("linked.wav"), target, true, QString()},
        {QStringLiteral("folder.wav"), path(QStringLiteral("elsewhere")), false, QStringLiteral("not a regular file")},
        {QStringLiteral("dangling.wav"), path(QStringLiteral("elsewhere/none.wav")), false,
         QStringLiteral("link to nothing")},
    };
    for (const Case& link : cases)
        ASSERT_TRUE(QFile::link(link.leadsTo, inFolder(link.name))) << link.name.toStdString();
    const auto watcher = startWatcher();
    QSignalSpy finished(watcher.get(), &WatchFolder::fileFinished);

    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() == qsizetype(cases.size()); }, patience));

    for (const Case& link : cases) {
        SCOPED_TRACE(link.name.toStdString());
        const bool wasHanded = std::any_of(handed.begin(), handed.end(),
                                           [&](const Handed& one) { return one.path == inFolder(link.name); });
        EXPECT_EQ(wasHanded, link.handedOn);
        const QString moved
            = inFolder((link.handedOn ? QStringLiteral("sent/") : QStringLiteral("failed/")) + link.name);
        EXPECT_TRUE(QFileInfo(moved).isSymLink());
        if (!link.handedOn) {
            EXPECT_TRUE(readAll(moved + QStringLiteral(".txt")).contains(link.reasonHas.toUtf8()));
        }
    }
    EXPECT_EQ(readAll(target), "outside");
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("elsewhere"))).isDir());
}

TEST_F(WatchFolderTest, AFileOfANameSentBeforeKeepsBothCopies)
{
    ASSERT_TRUE(QDir().mkpath(inFolder(WatchFolder::sentFolderName)));
    write(inFolder(QStringLiteral("sent/tone.wav")), "first");
    write(inFolder(QStringLiteral("tone.wav")), "second");
    const auto watcher = startWatcher();
    QSignalSpy finished(watcher.get(), &WatchFolder::fileFinished);

    ASSERT_TRUE(finished.wait(patience));

    EXPECT_EQ(readAll(inFolder(QStringLiteral("sent/tone.wav"))), "first");
    EXPECT_EQ(readAll(inFolder(QStringLiteral("sent/tone (2).wav"))), "second");
}

TEST_F(WatchFolderTest, ACommittedFileWhoseMoveAKillPreventedIsMovedAtTheNextStartAndNotSentAgain)
{
    write(inFolder(QStringLiteral("tone.wav")), "tone");
    answer.reset();
    {
        // The commit is reported and the watcher ends before its move runs.
        const auto watcher = startWatcher();
        ASSERT_TRUE(waitForHanded(1));
        handed[0].finished(WatchFolder::Outcome::Sent, QString());
    }
    ASSERT_TRUE(QFileInfo::exists(inFolder(QStringLiteral("tone.wav"))));
    handed.clear();
    answer = std::make_pair(WatchFolder::Outcome::Sent, QString());

    const auto again = startWatcher();

    EXPECT_EQ(readAll(inFolder(QStringLiteral("sent/tone.wav"))), "tone");
    QTest::qWait(settle * 3);
    EXPECT_TRUE(handed.empty()) << "sent again";
}

TEST_F(WatchFolderTest, AFileHandedOnAndNotFinishedIsHandedOnAgainAtTheNextStart)
{
    answer.reset();
    write(inFolder(QStringLiteral("tone.wav")), "tone");
    {
        const auto watcher = startWatcher();
        ASSERT_TRUE(waitForHanded(1));
    }
    handed.clear();
    answer = std::make_pair(WatchFolder::Outcome::Sent, QString());

    const auto again = startWatcher();
    QSignalSpy finished(again.get(), &WatchFolder::fileFinished);

    ASSERT_TRUE(finished.wait(patience));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(readAll(inFolder(QStringLiteral("sent/tone.wav"))), "tone");
}

TEST_F(WatchFolderTest, StopWaitsForTheFileUnderWay)
{
    answer.reset();
    write(inFolder(QStringLiteral("tone.wav")), "tone");
    const auto watcher = startWatcher();
    QSignalSpy stopped(watcher.get(), &WatchFolder::stopped);
    ASSERT_TRUE(waitForHanded(1));

    watcher->stop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(stopped.isEmpty());
    handed[0].finished(WatchFolder::Outcome::Sent, QString());

    ASSERT_TRUE(stopped.wait(patience));
    EXPECT_TRUE(QFileInfo::exists(inFolder(QStringLiteral("sent/tone.wav"))));
}

TEST_F(WatchFolderTest, ASentFileThatCannotBeMovedIsNeverSentAgainAndMovesOnceItCan)
{
    write(inFolder(QStringLiteral("tone.wav")), "tone");
    const auto watcher = startWatcher();
    // Something takes the place of sent/ while the watch runs.
    ASSERT_TRUE(QDir(inFolder(WatchFolder::sentFolderName)).removeRecursively());
    write(inFolder(WatchFolder::sentFolderName), "in the way");
    QSignalSpy finished(watcher.get(), &WatchFolder::fileFinished);
    ASSERT_TRUE(finished.wait(patience));
    ASSERT_TRUE(QFileInfo::exists(inFolder(QStringLiteral("tone.wav"))));

    QTest::qWait(settle * 5);
    EXPECT_EQ(handed.size(), 1u) << "sent again";

    ASSERT_TRUE(QFile::remove(inFolder(WatchFolder::sentFolderName)));
    ASSERT_TRUE(QDir().mkpath(inFolder(WatchFolder::sentFolderName)));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo::exists(inFolder(QStringLiteral("sent/tone.wav"))); }, patience));
    EXPECT_EQ(handed.size(), 1u) << "sent again";
}
