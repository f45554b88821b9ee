#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// A programme's loudness figures after EBU R 128 / ITU-R BS.1770-4 and EBU
// Tech 3341 / 3342, in LUFS, LU and dBTP. Minus infinity where there was
// nothing to measure: silence, or too little sound for a gating block.
struct LoudnessFigures {
    double integrated = 0.0;
    double range = 0.0;
    double truePeak = 0.0; // the highest of every channel's
    double momentaryMax = 0.0;
    double shortTermMax = 0.0;
};

// The momentary (400 ms) and short-term (3 s) loudness at the end of one
// 100 ms step of the programme.
struct LoudnessPoint {
    double seconds = 0.0;
    double momentary = 0.0;
    double shortTerm = 0.0;
};

struct LoudnessReading {
    LoudnessFigures figures;
    // Every 100 ms of the programme, in order.
    std::vector<LoudnessPoint> points;
    double seconds = 0.0;
};

// Measures a stereo or surround programme with libebur128 as its frames come in, so that
// the programme is decoded once for the engine's test and these figures. The
// measuring runs on threads of its own; add() only queues the frames.
class LoudnessMeter {
public:
    // Throws std::runtime_error when libebur128 cannot measure at this rate.
    // A stereo programme; or one of as many channels as `slots` has, each
    // in its ITU-R BS.1770 slot (0 left, 1 right, 2 centre, 3 low-frequency
    // effects, 4 left surround, 5 right surround, -1 none), weighted as
    // BS.1770-4 weights it.
    explicit LoudnessMeter(int sampleRate);
    LoudnessMeter(int sampleRate, const std::vector<int>& slots);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // `count` frames of one value per channel (left/right pairs for
    // stereo) as fractions of full scale.
    void add(const float* frames, size_t count);

    // The figures of everything added; the meter takes no frames after it.
    LoudnessReading finish();

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};
