#pragma once

#include <string>

// What a caller of the QA engine hears while a test runs. Every call comes on
// the thread that runs the test, in the middle of it. The float callbacks
// carry progress in percent; verdicts are the tests' return values. Each
// operation does nothing unless overridden.
class QAListener {
public:
    // The video stream is not planar YUV 4:2:0, 4:2:2 or 4:4:4.
    virtual void PixelFormatException() {}
    // The file lacks the stream a test needs, or its audio layout is not one
    // the tests read; the text names the test and the reason.
    virtual void StreamSetupException(std::string /*text*/) {}
    virtual void LoudnessCallback(float /*percent*/) {}
    virtual void PhaseCallback(float /*percent*/) {}
    virtual void LevelsCallback(float /*percent*/) {}
    virtual void MonoCallback(float /*percent*/) {}
    virtual void FrameRateCallback(float /*percent*/) {}
    virtual void FieldDominanceCallback(float /*percent*/) {}
    virtual void PullDownCallback(float /*percent*/) {}
    // No test calls it.
    virtual void DropFrameCallback(float /*percent*/) {}
    virtual void ChromaCallback(float /*percent*/) {}
    virtual void GamutCallback(float /*percent*/) {}
    virtual void TearingCallback(float /*percent*/) {}
    // Progress of the transition test and of the timecode test.
    virtual void TransitionCallback(float /*percent*/) {}

protected:
    // The engine never deletes a listener: its caller owns it.
    ~QAListener() = default;
};
