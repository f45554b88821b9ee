#include "Logger.h"
#include "support/TestMedia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using testing::ContainsRegex;
using testing::MatchesRegex;

TEST(Logger, WritesTimeStampedLinesToTheFileAndTheConsole)
{
    ScratchDir dir;
    const std::string path = dir.path("qa.log").string();
    Logger logger(path);
    testing::internal::CaptureStdout();
    logger.Log("first line");
    logger.Log("");
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_THAT(console, MatchesRegex("\\[[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\] first line\n"));
    EXPECT_EQ(readFile(path), console) << "an empty text writes nothing, not even a time stamp";
}

TEST(Logger, OpensTheFileForEachLine)
{
    ScratchDir dir;
    const std::string path = dir.path("qa.log").string();
    Logger logger(path);
    // The first flag switches the file, the second the console.
    logger.SetOutput(true, false);
    logger.Log("one");
    // On POSIX, a logger that kept its file open would go on writing to the deleted one, and "two"
    // would never appear at this path.
    std::filesystem::remove(path);
    logger.Log("two");
    const auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ContainsRegex(" two$"));

    logger.EmptyLog();
    EXPECT_EQ(readFile(path), "");
}

TEST(Logger, FollowsItsOutputFlags)
{
    ScratchDir dir;
    const std::string path = dir.path("qa.log").string();
    Logger logger(path);
    logger.SetOutput(false, true);
    testing::internal::CaptureStdout();
    logger.Log("console only");
    logger.SetOutput(true, false);
    logger.Log("file only");
    // Anchored at both ends, so a line meant for the other output would break the match.
    EXPECT_THAT(testing::internal::GetCapturedStdout(), ContainsRegex("^\\[.{8}\\] console only\n$"));
    EXPECT_THAT(readFile(path), ContainsRegex("^\\[.{8}\\] file only\n$"));
}

TEST(Logger, ReportsAFileItCannotOpenAndStillShowsTheLine)
{
    ScratchDir dir;
    Logger logger(dir.path("missing-folder/qa.log").string());
    testing::internal::CaptureStdout();
    logger.Log("kept on the console");
    // MatchesRegex has to cover the whole output: the logged line comes first, then the error with
    // its own time stamp.
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                MatchesRegex("\\[.{8}\\] kept on the console\n\\[.{8}\\] Error: Unable to open log file.\n"));
}
