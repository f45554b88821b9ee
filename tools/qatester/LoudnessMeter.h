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
    double truePeak = 0.0; // the higher of the two channels'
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

// Measures a stereo programme with libebur128 as its frames come in, so that
// the programme is decoded once for the engine's test and these figures. The
// measuring runs on threads of its own; add() only queues the frames.
class LoudnessMeter {
public:
    // Throws std::runtime_error when libebur128 cannot measure at this rate.
    explicit LoudnessMeter(int sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // `count` left/right pairs as fractions of full scale.
    void add(const float* frames, size_t count);

    // The figures of everything added; the meter takes no frames after it.
    LoudnessReading finish();

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};
