#include "qatester/CliListener.h"

#include "qatester/ProgressBoard.h"

CliListener::CliListener(ProgressBoard* board)
    : board(board)
{
}

void CliListener::beginTest(const std::string& name)
{
    testName = name;
    testCalls.clear();
    setupTexts.clear();
    pixelFormatCount = 0;
    if (board)
        board->begin(name);
}

// Leaves the collected calls in place, so they can be read until the next beginTest.
void CliListener::endTest()
{
    if (board)
        board->end(testName);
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
    if (board)
        board->update(testName, percent);
}
