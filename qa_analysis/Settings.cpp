#include "Settings.h"

#include "Logger.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

Settings::Settings(const std::string& fileName, Logger* logger)
    : logger(logger)
    , fileName(fileName)
{
    if (!fileName.empty())
        LoadFileContents();
}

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
    std::ifstream file(fileName, std::ios::binary);
    if (!file.is_open()) {
        Report("settings: Unable to open settings file '" + fileName + "'.",
               "settings: Unable to open settings file '" + fileName + "'.\n");
        return;
    }
    ParseLines(file);
}

void Settings::ParseText(const std::string& text)
{
    std::istringstream input(text);
    ParseLines(input);
}

void Settings::ParseLines(std::istream& input)
{
    try {
        std::string line;
        while (std::getline(input, line)) {
#ifdef QA_UPLOADER_BUILD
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

void Settings::ParseLine(const std::string& line)
{
    std::vector<std::string> parts;
    boost::algorithm::split(parts, line, boost::algorithm::is_any_of("="));
    if (parts.size() != 2) {
        Report("settings: error parsing line '" + line + "'.", "Settings: error parsing line '" + line + "'.\n");
        return;
    }
    entries.emplace_back(parts[0], parts[1]);
}

std::string Settings::GetValueOf(const std::string& key, const std::string& defaultValue) const
{
    for (const auto& [storedKey, value] : entries) {
        // Only the requested key's length is compared, so "GamutMin" finds a
        // stored "GamutMinimum" and a key written with a trailing blank.
        if (storedKey.compare(0, key.size(), key) == 0)
            return value.empty() ? defaultValue : value;
    }
    return defaultValue;
}
