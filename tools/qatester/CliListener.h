#pragma once

#include "QAProgressListener.h"

#include <string>
#include <vector>

class ProgressBoard;

// Hears the engine for the command line, for one test at a time: keeps the
// exception calls for the report and shows the progress on the board (when
// there is one).
class CliListener final : public QAProgressListener {
public:
    explicit CliListener(ProgressBoard* board);

    // Names the test whose calls and progress come next.
    void beginTest(const std::string& name);
    void endTest();

    void PixelFormatException() override;
    void StreamSetupException(std::string text) override;

    // What was heard since the current test began: the exception calls as
    // lines for a reader, the stream setup texts and the pixel format calls.
    const std::vector<std::string>& currentTestCalls() const { return testCalls; }
    const std::vector<std::string>& currentStreamSetupExceptions() const { return setupTexts; }
    int currentPixelFormatExceptions() const { return pixelFormatCount; }

private:
    void progress(float percent) override;

    ProgressBoard* board;
    std::string testName;
    std::vector<std::string> testCalls;
    std::vector<std::string> setupTexts;
    int pixelFormatCount = 0;
};
