/*
 * Turns key=value text into an ordered list of string pairs and answers lookups from it. A file is
 * first read whole into memory, then cut into lines, and each line is split into one pair; text
 * handed in directly joins at the second step. Loading only appends, so a second load leaves the
 * earlier pairs in front, where lookups find them first. A file that is refused adds no pairs, and
 * lookups then give the caller's defaults.
 */
#include "Settings.h"

#include "Logger.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <sstream>

Settings::Settings(const std::string& fileName, Logger* logger)
    : logger(logger)
    , fileName(fileName)
{
    if (!fileName.empty())
        LoadFileContents();
}

// The console text must bring its own newline, since fputs adds none.
void Settings::Report(const std::string& logLine, const std::string& consoleLine) const
{
    if (logger) {
        logger->Log(logLine);
    } else {
        std::fputs(consoleLine.c_str(), stdout);
        std::fflush(stdout);
    }
}

void Settings::LoadFileContents()
{
    std::string contents;
    if (!ReadBounded(contents))
        return;
    ParseText(contents);
}

void Settings::ParseText(const std::string& text)
{
    std::istringstream input(text);
    ParseLines(input);
}

void Settings::ParseLines(std::istream& input)
{
    // An exception ends the loop, but pairs stored from earlier lines stay.
    try {
        std::string line;
        while (std::getline(input, line)) {
#ifdef QA_UPLOADER_BUILD
            // Only the ends of the line are trimmed: "a = b" is still stored as key "a " and value
            // " b".
            boost::algorithm::trim(line);
#endif
            if (line.empty() || line[0] == '#')
                continue;
            ParseLine(line);
        }
    } catch (const std::exception&) {
        Report("settings: an error has occurred while parsing the settings file.",
               "settings: an error has occurred while parsing the settings file.\n");
    }
}

bool Settings::ReadBounded(std::string& contents) const
{
    // Opened without blocking, so that a FIFO named by mistake is refused
    // rather than waited on; a device such as /dev/zero is refused before a
    // read that would never end.
    const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Report("settings: Unable to open settings file '" + fileName + "'.",
               "settings: Unable to open settings file '" + fileName + "'.\n");
        return false;
    }
    std::string problem;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        problem = "settings: Settings file '" + fileName + "' is not a regular file, not read.";
    // One byte past the bound tells a file that is too large, even one that
    // grew after fstat.
    while (problem.empty() && contents.size() <= MaxFileBytes) {
        // Sixteen full buffers make exactly 1 MiB, which still passes the loop test, so a further
        // read finds either the end of the file or the excess.
        char buffer[65536];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            problem = "settings: Unable to read settings file '" + fileName + "'.";
        else if (count == 0)
            break;
        else
            contents.append(buffer, static_cast<std::size_t>(count));
    }
    // Failures after the open are held in `problem` rather than returned at once, so that they too
    // reach this close.
    close(fd);
    if (problem.empty() && contents.size() > MaxFileBytes)
        problem = "settings: Settings file '" + fileName + "' is larger than 1 MiB, not read.";
    if (problem.empty())
        return true;
    Report(problem, problem + "\n");
    contents.clear();
    return false;
}

void Settings::ParseLine(const std::string& line)
{
    std::vector<std::string> parts;
    boost::algorithm::split(parts, line, boost::algorithm::is_any_of("="));
    // "A=" gives two parts and is stored with an empty value; "A" gives one and "A=b=c" three, so
    // neither is stored.
    if (parts.size() != 2) {
        Report("settings: error parsing line '" + line + "'.", "Settings: error parsing line '" + line + "'.\n");
        return;
    }
    entries.emplace_back(parts[0], parts[1]);
}

std::string Settings::GetValueOf(const std::string& key, const std::string& defaultValue) const
{
    // File order decides, not the closest match: with "GamutMinimum=5" ahead of "GamutMin=3",
    // asking for "GamutMin" returns "5".
    for (const auto& [storedKey, value] : entries) {
        // Only the requested key's length is compared, so "GamutMin" finds a
        // stored "GamutMinimum" and a key written with a trailing blank.
        if (storedKey.compare(0, key.size(), key) == 0)
            return value.empty() ? defaultValue : value;
    }
    return defaultValue;
}
