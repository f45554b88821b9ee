#include "core/AsyncFileOperation.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using Outcome = AsyncFileOperation::Outcome;

namespace {

constexpr int kPatienceMs = 30000;

// Fills a buffer from a linear congruential generator, so a seed gives the same bytes on every run
// and a lost, repeated or swapped block shows up in a comparison. The arithmetic wraps at 32 bits
// by design of unsigned types. With seed 1 the first state is 1664525 + 1013904223 = 1015568748,
// whose top eight bits give the byte 60.
QByteArray patternBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The high byte is taken because the low bits of such a generator repeat after short
        // periods.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that can't be opened reads as empty, so comparing with non-empty content also proves that
// the file exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden files are listed too, so a leftover temporary file with a leading dot would fail the
// checks on the folder's content.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// What one operation told its owner.
struct Report {
    std::vector<quint64> progress;
    // Stays empty until the operation ends; waitForEnd uses that as its condition.
    std::optional<Outcome> outcome;
    QString error;
};

class AsyncFileOperationTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("from")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("to")));
        // A short interval gives a copy the chance to report progress while it is still running.
        operation.setStatusInterval(std::chrono::milliseconds(1));
        connect();
    }

    QString from(const QString& name) const { return dir.filePath(QStringLiteral("from/") + name); }
    QString to(const QString& name = QString()) const { return dir.filePath(QStringLiteral("to/") + name); }

    // The lambdas write to the report without a lock, so the signals have to be emitted in the
    // thread that runs waitForEnd.
    void connect()
    {
        QObject::connect(&operation, &AsyncFileOperation::progress,
                         [this](quint64 bytes) { report.progress.push_back(bytes); });
        QObject::connect(&operation, &AsyncFileOperation::finished, [this](Outcome outcome, const QString& error) {
            report.outcome = outcome;
            report.error = error;
        });
    }

    // Runs the owner's loop until the operation has ended; the limit only keeps
    // a broken build from hanging.
    bool waitForEnd()
    {
        const QDeadlineTimer deadline(kPatienceMs);
        while (!report.outcome && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        return report.outcome.has_value();
    }

    // Holds the worker after its first chunk: `firstChunk` is released when
    // it gets there, and it goes on once `resume` is released.
    std::pair<std::shared_ptr<QSemaphore>, std::shared_ptr<QSemaphore>> pauseAfterFirstChunk()
    {
        auto firstChunk = std::make_shared<QSemaphore>();
        auto resume = std::make_shared<QSemaphore>();
        operation.setChunkHook([firstChunk, resume](quint64 bytes) {
            if (bytes <= 1024 * 1024) {
                firstChunk->release();
                resume->tryAcquire(1, kPatienceMs);
            }
        });
        return {firstChunk, resume};
    }

    // Declared before the operation, so it is destroyed after it and the folder outlives any work
    // on its files.
    QTemporaryDir dir;
    AsyncFileOperation operation;
    Report report;
};

} // namespace

TEST_F(AsyncFileOperationTest, CopyGivesTheSameBytesAndPermissionsWithRisingProgressEndingAtTheSize)
{
    // The extra 123 bytes make the size odd, 5243003, so a copy in chunks of an even size has to
    // end with a short one.
    const QByteArray bytes = patternBytes(5 * 1024 * 1024 + 123, 1);
    ASSERT_TRUE(writeFile(from(QStringLiteral("clip.mov")), bytes));
    // An unusual set, with execute for the owner and no write for the group, that a newly created
    // file would not get by default.
    const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(from(QStringLiteral("clip.mov")), permissions));

    ASSERT_TRUE(operation.copy(from(QStringLiteral("clip.mov")), to(), QStringLiteral("copy.mov")));
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(report.outcome, Outcome::Succeeded);
    EXPECT_TRUE(report.error.isNull());
    EXPECT_TRUE(readFile(to(QStringLiteral("copy.mov"))) == bytes);
    EXPECT_EQ(QFile::permissions(to(QStringLiteral("copy.mov"))), QFile::permissions(from(QStringLiteral("clip.mov"))));
    EXPECT_EQ(entries(to()), QStringList{QStringLiteral("copy.mov")});
    EXPECT_TRUE(QFile::exists(from(QStringLiteral("clip.mov"))));
    ASSERT_FALSE(report.progress.empty());
    // Equal neighbours count as sorted, so a value may be reported twice but may not fall.
    EXPECT_TRUE(std::is_sorted(report.progress.begin(), report.progress.end()));
    EXPECT_EQ(report.progress.back(), quint64(bytes.size()));
}

TEST_F(AsyncFileOperationTest, CopyKeepsTheSourceNameWhenGivenNoneAndNeverReplacesAFile)
{
    ASSERT_TRUE(writeFile(from(QStringLiteral("song.mp3")), "new"));
    ASSERT_TRUE(writeFile(to(QStringLiteral("song.mp3")), "already here"));

    ASSERT_TRUE(operation.copy(from(QStringLiteral("song.mp3")), to()));
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(report.outcome, Outcome::Failed);
    EXPECT_FALSE(report.error.isEmpty());
    // The old content differs from the new, so an overwrite would be seen even though the name
    // stays the same.
    EXPECT_EQ(readFile(to(QStringLiteral("song.mp3"))), "already here");
    EXPECT_EQ(entries(to()), QStringList{QStringLiteral("song.mp3")});
}

TEST_F(AsyncFileOperationTest, MoveWithinAFileSystemRenamesReplacingOnlyWhenAsked)
{
    struct Case {
        const char* title;
        bool replaceExisting;
        bool destinationTaken;
        Outcome expected;
    };
    const Case cases[] = {
        {"free name", false, false, Outcome::Succeeded},
        {"taken name, replace", true, true, Outcome::Succeeded},
        {"free name, replace", true, false, Outcome::Succeeded},
        {"taken name, no replace", false, true, Outcome::Failed},
    };
    // No timer report comes in time: what progress shows is the report that
    // precedes the end.
    operation.setStatusInterval(std::chrono::hours(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QTemporaryDir caseDir;
        const QString source = caseDir.filePath(QStringLiteral("download.part"));
        const QString destination = caseDir.filePath(QStringLiteral("final.wav"));
        const QByteArray bytes = patternBytes(300 * 1024, 2);
        ASSERT_TRUE(writeFile(source, bytes));
        if (c.destinationTaken) {
            ASSERT_TRUE(writeFile(destination, "older"));
        }

        // The operation and its connections are shared by the cases; without this the previous
        // outcome would end the wait at once.
        report = Report();
        ASSERT_TRUE(operation.move(source, caseDir.path(), QStringLiteral("final.wav"), c.replaceExisting));
        ASSERT_TRUE(waitForEnd());

        EXPECT_EQ(report.outcome, c.expected);
        if (c.expected == Outcome::Succeeded) {
            EXPECT_TRUE(report.error.isNull());
            EXPECT_FALSE(QFile::exists(source));
            EXPECT_TRUE(readFile(destination) == bytes);
            // Exactly one report, 300 * 1024 = 307200, although a rename copies no bytes.
            EXPECT_EQ(report.progress, std::vector<quint64>{quint64(bytes.size())});
        } else {
            EXPECT_FALSE(report.error.isEmpty());
            EXPECT_TRUE(readFile(source) == bytes);
            EXPECT_EQ(readFile(destination), "older");
        }
    }
}

TEST_F(AsyncFileOperationTest, MoveAcrossFileSystemsCopiesThenRemovesTheSource)
{
    struct stat shm {};
    struct stat temporary {};
    // A rename can't cross file systems, so the test means something only where the two device
    // numbers differ.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(dir.path()).constData(), &temporary) != 0
        || shm.st_dev == temporary.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on another file system than " << dir.path().toStdString();
    }
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/tarn-move-XXXXXX"));
    if (!elsewhere.isValid())
        GTEST_SKIP() << "/dev/shm is not writable";

    const QString source = elsewhere.filePath(QStringLiteral("asset.tarn"));
    const QByteArray bytes = patternBytes(3 * 1024 * 1024 + 7, 3);
    ASSERT_TRUE(writeFile(source, bytes));
    ASSERT_TRUE(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // Read before the move, because the source is gone afterwards.
    const QFile::Permissions permissions = QFile::permissions(source);

    ASSERT_TRUE(operation.move(source, to(), QStringLiteral("asset.mov"), true));
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(report.outcome, Outcome::Succeeded);
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_TRUE(readFile(to(QStringLiteral("asset.mov"))) == bytes);
    EXPECT_EQ(QFile::permissions(to(QStringLiteral("asset.mov"))), permissions);
    EXPECT_EQ(entries(to()), QStringList{QStringLiteral("asset.mov")});
    ASSERT_FALSE(report.progress.empty());
    EXPECT_EQ(report.progress.back(), quint64(bytes.size()));
}

TEST_F(AsyncFileOperationTest, CancelDuringACopyLeavesNothingBehindAndIsNoSuccess)
{
    ASSERT_TRUE(writeFile(from(QStringLiteral("big.mov")), patternBytes(4 * 1024 * 1024, 4)));
    // The worker waits after its first chunk until the owner has cancelled.
    const auto [firstChunk, resume] = pauseAfterFirstChunk();

    ASSERT_TRUE(operation.copy(from(QStringLiteral("big.mov")), to(), QStringLiteral("big.mov")));
    ASSERT_TRUE(firstChunk->tryAcquire(1, kPatienceMs));
    operation.cancel();
    resume->release();
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(report.outcome, Outcome::Cancelled);
    EXPECT_TRUE(entries(to()).isEmpty());
    EXPECT_TRUE(QFile::exists(from(QStringLiteral("big.mov"))));
}

TEST_F(AsyncFileOperationTest, APartialCopyOfADeadProcessIsRemovedAndOneBeingWrittenKept)
{
    ASSERT_TRUE(writeFile(from(QStringLiteral("big.mov")), patternBytes(4 * 1024 * 1024, 5)));
    // What a killed process leaves: a partial nobody holds, beside a file of
    // the user's that only looks alike.
    ASSERT_TRUE(writeFile(to(QStringLiteral(".tarn-partial-a1B2c3")), "half a copy"));
    ASSERT_TRUE(writeFile(to(QStringLiteral("tarn-partial-kept.txt")), "the user's"));
    const auto [firstChunk, resume] = pauseAfterFirstChunk();
    ASSERT_TRUE(operation.copy(from(QStringLiteral("big.mov")), to(), QStringLiteral("big.mov")));
    ASSERT_TRUE(firstChunk->tryAcquire(1, kPatienceMs));

    // The copy under way keeps its partial.
    EXPECT_EQ(AsyncFileOperation::removeAbandonedPartials(to()), 1);
    const QStringList during = entries(to());
    EXPECT_FALSE(during.contains(QStringLiteral(".tarn-partial-a1B2c3")));
    EXPECT_EQ(std::count_if(during.begin(), during.end(),
                            [](const QString& name) { return name.startsWith(QStringLiteral(".tarn-partial-")); }),
              1);

    resume->release();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(report.outcome, Outcome::Succeeded) << report.error.toStdString();
    EXPECT_EQ(entries(to()), (QStringList{QStringLiteral("big.mov"), QStringLiteral("tarn-partial-kept.txt")}));
    EXPECT_EQ(readFile(to(QStringLiteral("big.mov"))), patternBytes(4 * 1024 * 1024, 5));
}

TEST_F(AsyncFileOperationTest, FailsForAMissingSourceOrANameThatLeavesTheFolder)
{
    ASSERT_TRUE(writeFile(from(QStringLiteral("clip.mov")), "bytes"));
    struct Case {
        QString source;
        QString name;
    };
    // The first case lacks a source; the others have a good source and a name that is not a plain
    // file name. From the folder "to", "../escaped.mov" would land beside it, which is where the
    // loop looks for it.
    const Case cases[] = {
        {from(QStringLiteral("missing.mov")), QStringLiteral("missing.mov")},
        {from(QStringLiteral("clip.mov")), QStringLiteral("../escaped.mov")},
        {from(QStringLiteral("clip.mov")), QStringLiteral("sub/clip.mov")},
        {from(QStringLiteral("clip.mov")), QStringLiteral("..")},
    };
    for (const Case& c : cases) {
        for (const bool move : {false, true}) {
            SCOPED_TRACE((c.name + (move ? QStringLiteral(" move") : QStringLiteral(" copy"))).toStdString());
            report = Report();
            // The move is allowed to replace, so a failure can't be put down to that flag being
            // off.
            ASSERT_TRUE(move ? operation.move(c.source, to(), c.name, true) : operation.copy(c.source, to(), c.name));
            ASSERT_TRUE(waitForEnd());

            EXPECT_EQ(report.outcome, Outcome::Failed);
            EXPECT_FALSE(report.error.isEmpty());
            EXPECT_TRUE(entries(to()).isEmpty());
            EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("escaped.mov"))));
            EXPECT_EQ(readFile(from(QStringLiteral("clip.mov"))), "bytes");
        }
    }
}
