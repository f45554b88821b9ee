#pragma once

#include <string>

// What a caller of the QA engine hears while a test runs (see QATester.h
// for which test makes which call).
//
// Threads: every call comes on the thread that runs the test, in the middle
// of it, so a slow listener slows the test down.
//
// Progress: the callbacks carry whole percentages below 100, each only when
// it differs from the one before (0 at first); no call says that a test has
// ended, its return does. Verdicts are the tests' return values.
//
// Ownership: the caller owns the listener and keeps it alive while its
// QATester runs tests; the engine never deletes one, hence the protected
// destructor. Each operation does nothing unless overridden.
class QAListener {
public:
    // The video stream is not planar YUV 4:2:0, 4:2:2 or 4:4:4 (nor, in the
    // uploader's build, 10-bit 4:2:2): isValidFile() and the picture tests.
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
    ~QAListener() = default;
};
