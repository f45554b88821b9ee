#pragma once

#include <string>
#include <vector>

// The engine's time-stamped log: each line goes to standard output and is
// appended to the log file, opening and closing the file for every line so
// that the log can be read or removed between lines.
class Logger {
public:
    explicit Logger(const std::string& fileName);

    void SetOutput(bool fileOutput, bool consoleOutput);
    void SetLogFile(const std::string& fileName);

    // Writes "[hh:mm:ss] text"; an empty text writes nothing. On a thread
    // that captures its lines, the text is kept there instead.
    void Log(const std::string& text);
    // Makes Log() on the calling thread keep its texts in `lines` (null: write
    // them again), for a test run beside others whose lines are written
    // afterwards, test by test.
    static void captureOnThisThread(std::vector<std::string>* lines);
    // Truncates the log file.
    void EmptyLog();
    // The local wall-clock time as "[%02d:%02d:%02d]".
    std::string GetTimeStamp() const;
    // Appends `text` to the log file as it stands.
    void SaveToFile(const std::string& text);

    bool GetFileOutput() const { return fileOutput; }
    bool GetConsoleOutput() const { return consoleOutput; }
    const std::string& GetLogFile() const { return fileName; }

private:
    bool fileOutput = true;
    bool consoleOutput = true;
    std::string fileName;
};
