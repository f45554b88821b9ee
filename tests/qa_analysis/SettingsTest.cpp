#include "Settings.h"
#include "Logger.h"
#include "support/TestMedia.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

struct LookupCase {
    const char* file;
    const char* key;
    const char* expected;
};

#ifdef QA_UPLOADER_BUILD
constexpr bool trimsLines = true;
#else
constexpr bool trimsLines = false;
#endif

} // namespace

TEST(SettingsLookup, TakesTheFirstEntryWhoseKeyStartsWithTheName)
{
    // The name only has to be a prefix of the stored key, and the earliest match wins: GamutMin
    // finds GamutMinimum=3 before GamutMin=5. A match with an empty value gives the fallback, and
    // a line with two equals signs leaves no entry, so A yields 3.
    const LookupCase cases[] = {
        {"ChromaRGBMax=250\nChromaRGBMax=240\n", "ChromaRGBMax", "250"},
        {"QATesterSlateSeconds=\n", "QATesterSlateSeconds", "default"},
        {"GamutMinimum=3\nGamutMin=5\n", "GamutMin", "3"},
        {"GamutMax = 200\n", "GamutMax", " 200"},
        {"# GamutMax=7\nGamutMax=9\n", "GamutMax", "9"},
        {"A=1=2\nA=3\n", "A", "3"},
        {"TearingThreshold=0.2\n", "Tearing", "0.2"},
        {"Other=1\n", "Missing", "default"},
        {"\n\nKey=value with spaces\n", "Key", "value with spaces"},
        {"Short=1\n", "ShortAndLonger", "default"},
    };
    ScratchDir dir;
    for (const LookupCase& c : cases) {
        const std::string path = dir.write("qa.cfg", c.file);
        Settings settings(path, nullptr);
        EXPECT_EQ(settings.GetValueOf(c.key, "default"), c.expected) << "file: " << c.file;
    }
}

TEST(SettingsText, StoresTheSameEntriesAsTheFileWithTheSameText)
{
    const char* const texts[] = {
        "ChromaRGBMax=250\nChromaRGBMax=240\n",
        "  #Hidden=1\n  Spaced=2  \n\tTabbed=3\n",
        "NoEquals\nA=1=2\n=\nKey=\n=value\n",
        "Crlf=1\r\nLast=2",
        "# only a comment\n\n",
        "",
    };
    ScratchDir dir;
    for (const char* text : texts) {
        const std::string path = dir.write("qa.cfg", text);
        // With a null logger the reports go to standard output, so each construction is captured
        // separately. The empty path adds no report of its own, which leaves only what ParseText
        // printed.
        testing::internal::CaptureStdout();
        Settings fromFile(path, nullptr);
        const std::string fileReports = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        Settings fromText("", nullptr);
        fromText.ParseText(text);
        const std::string textReports = testing::internal::GetCapturedStdout();
        EXPECT_EQ(fromText.GetEntries(), fromFile.GetEntries()) << "text: " << text;
        EXPECT_EQ(textReports, fileReports) << "text: " << text;
    }
}

TEST(SettingsText, AddsItsEntriesAfterThoseOfTheFile)
{
    ScratchDir dir;
    Settings settings(dir.write("qa.cfg", "GamutMin=5\n"), nullptr);
    settings.ParseText("GamutMin=7\nGamutMax=200");
    EXPECT_EQ(settings.GetValueOf("GamutMin", "default"), "5");
    EXPECT_EQ(settings.GetValueOf("GamutMax", "default"), "200");
    // ParseText appends even a key that exists already: one entry from the file and two from the
    // text.
    EXPECT_EQ(settings.GetEntries().size(), 3u);
}

TEST(SettingsFile, ALineStartingWithABlankIsTrimmedOnlyInTheUploadersBuild)
{
    ScratchDir dir;
    Settings settings(dir.write("qa.cfg", "  #Hidden=1\n  Spaced=2  \n"), nullptr);
    // Without trimming, the leading blanks belong to the key, so the hash is not at the start and
    // the line becomes an entry, not a comment.
    if (trimsLines) {
        EXPECT_EQ(settings.GetValueOf("#Hidden", "none"), "none");
        EXPECT_EQ(settings.GetValueOf("Spaced", "none"), "2");
    } else {
        EXPECT_EQ(settings.GetValueOf("  #Hidden", "none"), "1");
        EXPECT_EQ(settings.GetValueOf("  Spaced", "none"), "2  ");
    }
}

TEST(SettingsFile, ReportsBadLinesAndAMissingFileIntoTheLog)
{
    ScratchDir dir;
    Logger logger(dir.path("qa.log").string());
    logger.SetOutput(true, false);
    Settings broken(dir.write("qa.cfg", "NoEquals\nA=1=2\nGood=1\n"), &logger);
    Settings missing(dir.path("absent.cfg").string(), &logger);

    EXPECT_EQ(broken.GetValueOf("Good", ""), "1");
    EXPECT_EQ(broken.GetEntries().size(), 1u);
    const auto lines = readLines(dir.path("qa.log").string());
    // Stops here when the count is off, because the next checks index three lines. Each substr(11)
    // drops the time stamp.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(11), "settings: error parsing line 'NoEquals'.");
    EXPECT_EQ(lines[1].substr(11), "settings: error parsing line 'A=1=2'.");
    EXPECT_EQ(lines[2].substr(11), "settings: Unable to open settings file '" + dir.path("absent.cfg").string() + "'.");
    EXPECT_EQ(missing.GetValueOf("Good", "default"), "default");
}

TEST(SettingsFile, ReportsOnStandardOutputWithoutALog)
{
    ScratchDir dir;
    const std::string absent = dir.path("absent.cfg").string();
    testing::internal::CaptureStdout();
    Settings broken(dir.write("qa.cfg", "NoEquals\n"), nullptr);
    Settings missing(absent, nullptr);
    // An empty path stands for no file at all and adds no third report.
    Settings none("", nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Settings: error parsing line 'NoEquals'.\nsettings: Unable to open settings file '" + absent + "'.\n");
    EXPECT_TRUE(none.GetEntries().empty());
}

TEST(SettingsFile, ReadsOnlyARegularFileOfUpTo1MiB)
{
    ScratchDir dir;
    const std::string log = dir.path("qa.log").string();
    Logger logger(log);
    logger.SetOutput(true, false);
    const std::string fifo = dir.path("fifo.cfg").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string full;
    // Each line takes 4 bytes, so the loop can meet the limit exactly: 1 MiB is 262,144 lines. One
    // more newline then makes the smallest refused file.
    while (full.size() < Settings::MaxFileBytes)
        full += "A=1\n";
    ASSERT_EQ(full.size(), Settings::MaxFileBytes);

    // A FIFO would block the open and /dev/zero never end a line.
    const std::pair<std::string, std::string> refused[] = {
        {dir.write("over.cfg", full + "\n"), "is larger than 1 MiB"},
        {dir.path("").string(), "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {fifo, "is not a regular file"},
    };
    for (const auto& [path, reason] : refused) {
        Settings settings(path, &logger);
        EXPECT_TRUE(settings.GetEntries().empty()) << path;
        const auto lines = readLines(log);
        EXPECT_EQ(lines.empty() ? "" : lines.back().substr(11),
                  "settings: Settings file '" + path + "' " + reason + ", not read.");
    }

    Settings atTheBound(dir.write("full.cfg", full), &logger);
    // A file of exactly the limit is still read, and its repeated key is stored once per line.
    EXPECT_EQ(atTheBound.GetEntries().size(), full.size() / 4);
}
