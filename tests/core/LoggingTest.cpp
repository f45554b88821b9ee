#include "core/Logging.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

TEST(Logging, WritesOneTimeStampedLinePerCall)
{
    testing::internal::CaptureStderr();
    tarnLog("Chunk length > 0: %i !self.isCanceling: %i", 1, 0);
    tarnLogLine(QStringLiteral("MD5 Hash: é"));
    const std::string written = testing::internal::GetCapturedStderr();

    const std::regex expected(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^ ]+\[\d+\] Chunk length > 0: 1 !self\.isCanceling: 0
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^ ]+\[\d+\] MD5 Hash: é
)");
    EXPECT_TRUE(std::regex_match(written, expected)) << written;
}

TEST(Logging, RedirectsStandardErrorToTheLogFileInAppendMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Library/Logs/tarn.log"));
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_TRUE(redirectStandardErrorTo(path));
    tarnLogLine(QStringLiteral("first"));
    ASSERT_TRUE(redirectStandardErrorTo(path));
    tarnLogLine(QStringLiteral("second"));
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("] first"));
    EXPECT_TRUE(lines[1].endsWith("] second"));
}

TEST(Logging, KeepsStandardErrorWhenTheLogFileCannotBeOpened)
{
    EXPECT_FALSE(redirectStandardErrorTo(QStringLiteral("/proc/no-such-folder/tarn.log")));
}
