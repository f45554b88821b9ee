#pragma once

#include "QATypes.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

class Logger;

// The engine's key=value settings file, read once at construction. Problems
// are reported into the log, or on standard output without one.
class Settings {
public:
    // The largest settings file read. A larger file, or anything but a
    // regular file, is reported and not read at all.
    static constexpr std::size_t MaxFileBytes = QA_MAX_SETTINGS_BYTES;

    // Loads `fileName` at once unless it is empty. `logger` is not owned.
    Settings(const std::string& fileName, Logger* logger);

    void LoadFileContents();
    // Stores the key=value lines of `text` as if they had been read from the
    // settings file, after any entries already stored.
    void ParseText(const std::string& text);
    // Stores one key=value line, or reports it when it does not split at
    // exactly one "=".
    void ParseLine(const std::string& line);

    // The value of the first entry whose key begins with `key`, or
    // `defaultValue` when there is none or its value is empty.
    std::string GetValueOf(const std::string& key, const std::string& defaultValue) const;

    const std::vector<std::pair<std::string, std::string>>& GetEntries() const { return entries; }

private:
    // Reads the whole file into `contents` within MaxFileBytes; reports and
    // returns false when it cannot.
    bool ReadBounded(std::string& contents) const;
    void Report(const std::string& logLine, const std::string& consoleLine) const;
    void ParseLines(std::istream& input);

    Logger* logger;
    std::string fileName;
    std::vector<std::pair<std::string, std::string>> entries;
};
