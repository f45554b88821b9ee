#include "CliListener.h"

#include <algorithm>
#include <cstdio>

CliListener::CliListener(bool showProgress)
    : showProgress(showProgress)
{
}

void CliListener::beginTest(const std::string& name)
{
    testName = name;
    testCalls.clear();
}

void CliListener::endTest()
{
    if (barShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        barShown = false;
    }
}

void CliListener::PixelFormatException()
{
    ++pixelFormatCount;
    testCalls.push_back("pixel format exception");
}

void CliListener::StreamSetupException(std::string text)
{
    testCalls.push_back("stream setup exception: " + text);
    setupTexts.push_back(std::move(text));
}

void CliListener::progress(float percent)
{
    if (!showProgress)
        return;
    constexpr int width = 40;
    const int filled = std::clamp(static_cast<int>(percent * width / 100.0f), 0, width);
    std::fprintf(stderr, "\r\033[K%-12s [%s%s] %3.0f%%", testName.c_str(), std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), percent);
    std::fflush(stderr);
    barShown = true;
}
