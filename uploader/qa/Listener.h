#pragma once

#include "QAListener.h"

#include <functional>
#include <utility>

// Hands every progress call of the QA engine, whichever test makes it, to one
// callable. The two exception hooks keep the engine's empty handling: a test
// that cannot use the file still returns its initial result, which the caller
// stores like any other.
//
// Final, because the engine's listener interface has no virtual destructor:
// its owner deletes it as a Listener.
class Listener final : public QAListener {
public:
    using Progress = std::function<void(float)>;

    explicit Listener(Progress progress)
        : progress(std::move(progress))
    {
    }

    void LoudnessCallback(float percent) override { report(percent); }
    void PhaseCallback(float percent) override { report(percent); }
    void LevelsCallback(float percent) override { report(percent); }
    void MonoCallback(float percent) override { report(percent); }
    void FrameRateCallback(float percent) override { report(percent); }
    void FieldDominanceCallback(float percent) override { report(percent); }
    void PullDownCallback(float percent) override { report(percent); }
    void DropFrameCallback(float percent) override { report(percent); }
    void ChromaCallback(float percent) override { report(percent); }
    void GamutCallback(float percent) override { report(percent); }
    void TearingCallback(float percent) override { report(percent); }
    void TransitionCallback(float percent) override { report(percent); }

private:
    void report(float percent)
    {
        if (progress)
            progress(percent);
    }

    Progress progress;
};
