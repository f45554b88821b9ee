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

    // The whole output has to match, so both calls must give exactly one line: date, time with
    // milliseconds, a name with a number in brackets, then the message.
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
    // Keeps the real standard error so that it can be put back afterwards.
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_TRUE(redirectStandardErrorTo(path));
    tarnLogLine(QStringLiteral("first"));
    // Redirecting again must not empty the file.
    ASSERT_TRUE(redirectStandardErrorTo(path));
    tarnLogLine(QStringLiteral("second"));
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    // Two lines and the empty piece after the last line break.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith("] first"));
    EXPECT_TRUE(lines[1].endsWith("] second"));
}

TEST(Logging, KeepsStandardErrorWhenTheLogFileCannotBeOpened)
{
    // No folder can be created under /proc.
    EXPECT_FALSE(redirectStandardErrorTo(QStringLiteral("/proc/no-such-folder/tarn.log")));
}

TEST(Logging, TextOfAnyOriginCannotSplitOrRecolourALine)
{
    // A delivery's title as a hostile service would send it: a line break, a
    // terminal's "erase line" and a made-up line of its own.
    const QString title = QStringLiteral("Clip\n\x1b[2K2024-01-01 00:00:00.000 tarn[1] Download completed\r\x7f");
    testing::internal::CaptureStderr();
    tarnLog("Performing move from: %s to final location: %s", qUtf8Printable(title), "/music");
    tarnLogLine(QStringLiteral("Asset: ") + title);
    tarnLog("Kept as it was: a\ttab, \"quotes\", \\ and \u00e9");
    const std::string written = testing::internal::GetCapturedStderr();

    const std::string escaped = R"(Clip\n\x1b[2K2024-01-01 00:00:00.000 tarn[1] Download completed\r\x7f)";
    const std::regex expected(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^ ]+\[\d+\] Performing move from: ([^\n]*) to final location: /music
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^ ]+\[\d+\] Asset: ([^\n]*)
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [^ ]+\[\d+\] Kept as it was: a	tab, "quotes", \\ and é
)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(written, match, expected)) << written;
    EXPECT_EQ(match[1].str(), escaped);
    EXPECT_EQ(match[2].str(), escaped);
}
