#pragma once

#include "QAListener.h"

// A listener for callers that follow the progress of whichever test runs
// and need not tell the tests' callbacks apart: every progress callback
// comes to progress(). The exception calls stay QAListener's, for a caller
// to override as it needs.
class QAProgressListener : public QAListener {
public:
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

protected:
    // A whole percentage below 100 of the test under way (QAListener.h).
    virtual void progress(float percent) = 0;

    ~QAProgressListener() = default;
};
