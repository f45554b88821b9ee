#pragma once

#include "QAProgressListener.h"

#include <functional>
#include <utility>

// Hands every progress call of the QA engine, whichever test makes it, to one
// callable. The two exception hooks keep the listener's empty handling: a test
// that cannot use the file still returns its initial result, which the caller
// stores like any other.
//
// Final, because the engine's listener interface has no virtual destructor:
// its owner deletes it as a Listener.
class Listener final : public QAProgressListener {
public:
    using Progress = std::function<void(float)>;

    explicit Listener(Progress progress)
        : m_progress(std::move(progress))
    {
    }

private:
    void progress(float percent) override
    {
        if (m_progress)
            m_progress(percent);
    }

    Progress m_progress;
};
