#pragma once

#include "QAListener.h"

#include <string>
#include <vector>

// Hears the engine for the command line: keeps the exception calls for the
// report and, when standard error is a terminal, draws a progress bar there.
class CliListener final : public QAListener {
public:
    explicit CliListener(bool showProgress);

    // Names the test whose progress the bar shows next.
    void beginTest(const std::string& name);
    // Clears the bar.
    void endTest();

    void PixelFormatException() override;
    void StreamSetupException(std::string text) override;
    void LoudnessCallback(float percent) override { progress(percent); }
    void PhaseCallback(float percent) override { progress(percent); }
    void LevelsCallback(float percent) override { progress(percent); }
    void MonoCallback(float percent) override { progress(percent); }
    void FrameRateCallback(float percent) override { progress(percent); }
    void FieldDominanceCallback(float percent) override { progress(percent); }
    void PullDownCallback(float percent) override { progress(percent); }
    void DropFrameCallback(float percent) override { progress(percent); }
    void ChromaCallback(float percent) override { progress(percent); }
    void GamutCallback(float percent) override { progress(percent); }
    void TearingCallback(float percent) override { progress(percent); }
    void TransitionCallback(float percent) override { progress(percent); }

    const std::vector<std::string>& streamSetupExceptions() const { return setupTexts; }
    int pixelFormatExceptions() const { return pixelFormatCount; }

    // The exception calls heard since the current test began, as lines for
    // a reader.
    const std::vector<std::string>& currentTestCalls() const { return testCalls; }

private:
    void progress(float percent);

    bool showProgress;
    std::string testName;
    bool barShown = false;
    std::vector<std::string> setupTexts;
    int pixelFormatCount = 0;
    std::vector<std::string> testCalls;
};
