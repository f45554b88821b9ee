#include "Logger.h"

#include <cstdio>
#include <ctime>

namespace {

thread_local std::vector<std::string>* capturedLines = nullptr;

} // namespace

void Logger::captureOnThisThread(std::vector<std::string>* lines)
{
    capturedLines = lines;
}

Logger::Logger(const std::string& fileName)
    : fileName(fileName)
{
}

void Logger::SetOutput(bool file, bool console)
{
    fileOutput = file;
    consoleOutput = console;
}

void Logger::SetLogFile(const std::string& path)
{
    fileName = path;
}

std::string Logger::GetTimeStamp() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d]", local.tm_hour, local.tm_min, local.tm_sec);
    return stamp;
}

void Logger::Log(const std::string& text)
{
    if (text.empty())
        return;
    if (capturedLines) {
        capturedLines->push_back(text);
        return;
    }
    const std::string stamp = GetTimeStamp();
    if (consoleOutput) {
        std::printf("%s %s\n", stamp.c_str(), text.c_str());
        std::fflush(stdout);
    }
    if (fileOutput)
        SaveToFile(stamp + " " + text + "\n");
}

void Logger::EmptyLog()
{
    if (fileName.empty())
        return;
    if (std::FILE* file = std::fopen(fileName.c_str(), "w"))
        std::fclose(file);
}

void Logger::SaveToFile(const std::string& text)
{
    if (fileName.empty())
        return;
    std::FILE* file = std::fopen(fileName.c_str(), "a");
    if (!file) {
        // Printed directly, because going through Log would call SaveToFile again and recurse
        // while the file stays unopenable.
        std::printf("%s Error: Unable to open log file.\n", GetTimeStamp().c_str());
        std::fflush(stdout);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}
