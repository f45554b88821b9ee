/*
 * Collects what the engine reports so that a test can compare it afterwards: the two exception
 * callbacks add text to calls, and the percentage callbacks add their value to progress.
 */
#pragma once

#include "QAListener.h"

#include <string>
#include <vector>

// Keeps every call the engine makes, in order.
class RecordingListener final : public QAListener {
public:
    void PixelFormatException() override { calls.push_back("PixelFormatException"); }
    void StreamSetupException(std::string text) override { calls.push_back("StreamSetupException: " + text); }
    void GamutCallback(float percent) override { progress.push_back(percent); }
    void ChromaCallback(float percent) override { progress.push_back(percent); }
    void TransitionCallback(float percent) override { progress.push_back(percent); }
    void LevelsCallback(float percent) override { progress.push_back(percent); }
    void LoudnessCallback(float percent) override { progress.push_back(percent); }
    void PhaseCallback(float percent) override { progress.push_back(percent); }
    void MonoCallback(float percent) override { progress.push_back(percent); }

    std::vector<std::string> calls;
    // Values carry no mark of the callback they came from, so one check per listener keeps them
    // apart.
    std::vector<float> progress;
};
