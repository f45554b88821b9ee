#include "core/DLMD5HashUtilities.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The MD5 of zero bytes. It is a real digest, so a test expecting it would fail on the null string
// of a failed hash.
const QString emptyDigest = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");

// The fixed seed makes the content repeatable: the same size gives the same bytes in every run, so
// a failure can be reproduced.
QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20240517);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

QString md5Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The messages of the captured log lines, without their time stamp and
// process heading.
QStringList messagesOf(const std::string& log)
{
    QStringList messages;
    // Keeps what follows the first "] ", so a heading ending in that mark before "Hashing Chunk:
    // 0" leaves just that text. Skipping empty parts drops the piece after the final line break.
    for (const QString& line : QString::fromStdString(log).split(u'\n', Qt::SkipEmptyParts))
        messages << line.mid(line.indexOf(QStringLiteral("] ")) + 2);
    return messages;
}

// A writer that outlives the reader of its pipe gets EPIPE instead of being
// killed.
class IgnoredBrokenPipe {
public:
    IgnoredBrokenPipe()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        // Stores the earlier handling of the signal, which the destructor puts back, so the change
        // lasts only as long as this object.
        sigaction(SIGPIPE, &ignore, &m_previous);
    }
    ~IgnoredBrokenPipe() { sigaction(SIGPIPE, &m_previous, nullptr); }

private:
    struct sigaction m_previous = {};
};

// GoogleTest builds a new fixture for each test, so a cancel flag left set, the folder and the
// file counter do not carry over into the next one.
class DLMD5HashUtilitiesTest : public testing::Test {
protected:
    QString fileWith(const QByteArray& bytes)
    {
        // The counter is raised first, giving file1, file2 and so on, so a test that loops over
        // cases gets a separate file for each.
        const QString path = dir.filePath(QStringLiteral("file%1").arg(++files));
        QFile file(path);
        // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns a path. The file closes on return, which flushes the
        // bytes before the hasher reads them.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
    DLMD5HashUtilities hasher;
    int files = 0;
};

TEST_F(DLMD5HashUtilitiesTest, AnswersTheKnownDigests)
{
    const struct {
        QByteArray content;
        QString digest;
    } cases[] = {
        {"", emptyDigest},
        {"abc", QStringLiteral("900150983cd24fb0d6963f7d28e17f72")},
        {"The quick brown fox jumps over the lazy dog", QStringLiteral("9e107d9d372bb6826bd81d3542a419d6")},
    };
    for (const auto& known : cases)
        EXPECT_EQ(hasher.calculateMD5ForFile(fileWith(known.content), 1048576), known.digest) << known.content.data();
}

TEST_F(DLMD5HashUtilitiesTest, AnswersTheSameDigestForAnyChunkSize)
{
    // 71683 bytes divide evenly by neither 7 nor 65536: the last chunk is 3 bytes in the first
    // case and 6147 in the second. The sizes below also cover a chunk that fits exactly and chunks
    // larger than the file.
    const QByteArray content = noise(70 * 1024 + 3);
    const QString path = fileWith(content);
    const quint64 size = static_cast<quint64>(content.size());
    testing::internal::CaptureStderr();
    for (const quint64 chunkSize : {quint64(1), quint64(7), quint64(64 * 1024), size, size + 1, 1048576 * quint64(64)})
        EXPECT_EQ(hasher.calculateMD5ForFile(path, chunkSize), md5Of(content)) << "chunk size " << chunkSize;
    testing::internal::GetCapturedStderr();
}

TEST_F(DLMD5HashUtilitiesTest, LogsTheFirstChunkAndEveryHundredthChunk)
{
    constexpr quint64 chunkSize = 16;
    const struct {
        qsizetype size;
        QStringList chunkLines;
    } cases[] = {
        {0, {QStringLiteral("Chunk length > 0: 0 !self.isCanceling: 1")}},
        {chunkSize, {QStringLiteral("Chunk length > 0: 1 !self.isCanceling: 1"), QStringLiteral("Hashing Chunk: 0")}},
        {100 * chunkSize + 1,
         {QStringLiteral("Chunk length > 0: 1 !self.isCanceling: 1"), QStringLiteral("Hashing Chunk: 0"),
          QStringLiteral("Hashing Chunk: 100")}},
    };
    // With 16-byte chunks, 1601 bytes make 101 chunks numbered 0 to 100, the last holding one
    // byte. That is the smallest size that reaches chunk 100 and its log line. An empty file logs
    // a length of 0 and no chunk.
    for (const auto& file : cases) {
        const QByteArray content = noise(file.size);
        const QString path = fileWith(content);
        testing::internal::CaptureStderr();
        const QString digest = hasher.calculateMD5ForFile(path, chunkSize);
        const QStringList messages = messagesOf(testing::internal::GetCapturedStderr());

        const QStringList expected = QStringList{QStringLiteral("Calculating File MD5 Hash | isCanceling: 0")}
            + file.chunkLines + QStringList{QStringLiteral("MD5 Hash: ") + md5Of(content)};
        EXPECT_EQ(messages, expected) << "size " << file.size;
        EXPECT_EQ(digest, md5Of(content));
    }
}

TEST_F(DLMD5HashUtilitiesTest, ReadsAFileThatCannotBeOpenedAsEmpty)
{
    // A missing file gives the digest of no bytes, not a null string, so callers cannot detect it
    // from the answer.
    EXPECT_EQ(hasher.calculateMD5ForFile(dir.filePath(QStringLiteral("missing")), 1048576), emptyDigest);
}

TEST_F(DLMD5HashUtilitiesTest, AnswersNothingWhenAReadFails)
{
    // A folder opens for reading but every read of it fails with EISDIR.
    const int opened = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_CLOEXEC);
    // Checks the premise first: if the folder could not be opened, the hasher would take the path
    // for an empty file and no read would fail.
    ASSERT_GE(opened, 0);
    ::close(opened);

    testing::internal::CaptureStderr();
    const QString digest = hasher.calculateMD5ForFile(dir.path(), 1048576);
    const QStringList messages = messagesOf(testing::internal::GetCapturedStderr());

    EXPECT_TRUE(digest.isNull()) << digest.toStdString();
    EXPECT_EQ(messages.filter(QStringLiteral("Raised exception: ")).size(), 1) << messages.join(u'\n').toStdString();
    EXPECT_TRUE(messages.filter(QStringLiteral("MD5 Hash:")).isEmpty());
}

TEST_F(DLMD5HashUtilitiesTest, AnswersNothingForAFileCutShortWhileItIsRead)
{
    // Half a gigabyte of holes takes the hash a good while, and the file is
    // cut to nothing as soon as the hasher holds it open.
    const QString path = dir.filePath(QStringLiteral("shrinking"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(512 * 1048576));
    // Must be closed before the polling below, which looks for this path among the open
    // descriptors of the process and would otherwise find the test's own handle.
    file.close();

    // A text that is not null, so the check at the end passes only if the thread has assigned a
    // null answer.
    QString digest = QStringLiteral("not answered");
    testing::internal::CaptureStderr();
    std::thread hashing([&] { digest = hasher.calculateMD5ForFile(path, 65536); });
    const auto isOpenHere = [&] {
        const QDir descriptors(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo& entry : descriptors.entryInfoList(QDir::Files | QDir::System)) {
            if (entry.symLinkTarget() == path)
                return true;
        }
        return false;
    };
    while (!isOpenHere())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(QFile::resize(path, 0));
    // The thread writes to digest by reference, so the value may be read only after the join.
    hashing.join();
    const QStringList messages = messagesOf(testing::internal::GetCapturedStderr());

    EXPECT_TRUE(digest.isNull()) << digest.toStdString();
    EXPECT_EQ(messages.filter(QStringLiteral("Raised exception: the file became shorter")).size(), 1)
        << messages.join(u'\n').toStdString();
}

TEST_F(DLMD5HashUtilitiesTest, AnswersNothingForAChunkSizeOfZero)
{
    testing::internal::CaptureStderr();
    const QString digest = hasher.calculateMD5ForFile(fileWith("abc"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(digest.isNull()) << digest.toStdString();
}

TEST_F(DLMD5HashUtilitiesTest, AnswersNothingWhileTheFlagIsSetAndKeepsIt)
{
    const QString path = fileWith("abc");
    hasher.setIsCanceling(true);
    testing::internal::CaptureStderr();
    const QString digest = hasher.calculateMD5ForFile(path, 1);
    const QStringList messages = messagesOf(testing::internal::GetCapturedStderr());

    EXPECT_TRUE(digest.isNull()) << digest.toStdString();
    EXPECT_TRUE(hasher.isCanceling());
    // The first chunk is looked at before the flag stops the work: its line is logged, with the
    // negated flag as 0, but neither a "Hashing Chunk" nor a digest line follows.
    EXPECT_EQ(messages,
              (QStringList{QStringLiteral("Calculating File MD5 Hash | isCanceling: 1"),
                           QStringLiteral("Chunk length > 0: 1 !self.isCanceling: 0")}));

    // A call does not clear the flag, so the caller has to. The same hasher then works again.
    hasher.setIsCanceling(false);
    EXPECT_EQ(hasher.calculateMD5ForFile(path, 1), md5Of("abc"));
}

TEST_F(DLMD5HashUtilitiesTest, StopsReadingOnceCancelledFromAnotherThread)
{
    // The hash reads a pipe that this test feeds, so it is certainly running
    // when the flag is set, and how far it read shows whether it stopped.
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("feed")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    constexpr quint64 chunkSize = 4096;
    QString digest = QStringLiteral("not answered");
    testing::internal::CaptureStderr();
    std::thread hashing([&] { digest = hasher.calculateMD5ForFile(QFile::decodeName(fifo), chunkSize); });

    // Has to be in place before the first write, since the hasher may close its end at any time
    // once the flag is set.
    const IgnoredBrokenPipe ignoredBrokenPipe;
    // Opening the writing end waits for the hasher to open the reading end.
    const int writer = ::open(fifo.constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const QByteArray chunk = noise(chunkSize);
    // One whole chunk goes in before the flag is set, so the hasher has data to read and is not
    // cancelled on an empty pipe.
    ASSERT_EQ(::write(writer, chunk.constData(), chunkSize), static_cast<ssize_t>(chunkSize));
    hasher.setIsCanceling(true);

    // Far more than the pipe holds: a hasher that ignored the flag would take
    // it all and only stop at the end of the file; one that stops closes the
    // pipe, and the writer learns so from EPIPE.
    constexpr qint64 offered = 64 * 1048576;
    qint64 written = chunkSize;
    int writeError = 0;
    while (written < offered) {
        // A blocking write: once the pipe is full it waits until the hasher reads more or closes
        // its end, so the loop cannot run ahead of the reader.
        const ssize_t count = ::write(writer, chunk.constData(), chunkSize);
        // An interrupted call wrote nothing, so the same chunk is offered again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            writeError = errno;
            break;
        }
        written += count;
    }
    ::close(writer);
    // The writing end is closed first. A hasher still reading then meets the end of the file, and
    // the join can return even when the test is about to fail.
    hashing.join();
    const QStringList messages = messagesOf(testing::internal::GetCapturedStderr());

    EXPECT_TRUE(digest.isNull()) << digest.toStdString();
    EXPECT_TRUE(hasher.isCanceling());
    // Fewer than the 67108864 bytes on offer were taken, and EPIPE tells that the reader closed
    // the pipe, not that some other error ended the loop.
    EXPECT_LT(written, offered);
    EXPECT_EQ(writeError, EPIPE);
    EXPECT_TRUE(messages.filter(QStringLiteral("MD5 Hash:")).isEmpty());
}

} // namespace
