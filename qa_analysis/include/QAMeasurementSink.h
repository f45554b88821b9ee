#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the tests measure beyond their verdicts, for a caller's own figures
// and plots: a sink set with QATester::setMeasurementSink() hears the
// loudness test's main pair and sees each picture the chroma test checks.
//
// Threads: every call comes on the thread that runs the test. A sink shared
// by QATesters that run tests at once hears them at once, each on its own
// thread.
//
// Ownership: the caller owns the sink and keeps it alive while the tests
// run; what a call hands over is lent for that call only.

// How a picture's samples lie in its planes: Y, Cb and Cr each in a plane of
// its own, 8 bits a sample unless said otherwise.
enum QA_PictureLayout : int {
    // Any other layout: the planes are the decoder's, with no meaning given.
    QA_PICTURE_OTHER = 0,
    // Chroma halved across and down.
    QA_PICTURE_YUV420 = 1,
    // Chroma halved across.
    QA_PICTURE_YUV422 = 2,
    QA_PICTURE_YUV444 = 3,
    // Chroma halved across; 10 bits a sample in the low bits of 16-bit
    // little-endian words.
    QA_PICTURE_YUV422_10 = 4,
};

// A decoded picture lent to a sink: the engine frees the planes once the
// call returns.
struct QAPicture {
    // Y, Cb, Cr.
    const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    // Bytes from the start of a row to the start of the next, per plane.
    int32_t strides[3] = {0, 0, 0};
    int32_t width = 0;
    int32_t height = 0;
    double pts = 0.0; // presentation time in seconds
    QA_PictureLayout layout = QA_PICTURE_OTHER;
    // The tests convert it by BT.709 (else by BT.601): the matrix it is
    // tagged with, or the one of its definition when untagged.
    bool bt709 = false;
};

// A studio-range BT.601 pixel in R, G and B, unclamped: an out-of-gamut
// colour gives values below 0 or above 255.
struct QA_RGB {
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
};

// The gamut and chroma tests' own conversion of one 8-bit pixel, truncated
// as they truncate it. Computed inside the engine, so that a caller's
// figures round as the tests' do whatever the caller was compiled with.
QA_RGB bt601ToRGB(int32_t y, int32_t cb, int32_t cr);

// One row of a picture as bt601ToRGB judges it: how many of its `width`
// pixels fall outside 0..255 in R, G or B, and its lowest and highest luma.
// `luma` holds a sample per pixel; `cb` and `cr` one per pixel, or one per
// two pixels when `halfWidth`. One call a row keeps a caller's scan of whole
// pictures as fast as the engine's own.
struct QA_RowFigures {
    size_t outOfGamut = 0;
    int32_t minY = 255;
    int32_t maxY = 0;
};
QA_RowFigures bt601RowFigures(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t width, bool halfWidth);
// The same by BT.709 when `bt709`, as the tests judge a picture whose
// QAPicture::bt709 is set.
QA_RowFigures rowFigures(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int32_t width, bool halfWidth,
                         bool bt709);

// Each operation does nothing unless overridden.
class QAMeasurementSink {
public:
    virtual ~QAMeasurementSink() = default;

    // The loudness test's main pair, from the programme's first sample to its
    // last: the slate and the leading silence the test itself passes over
    // are included, and with a sink the test reads on to the end of the
    // programme after its own block count. `frames` holds `count` left/right
    // pairs as fractions of full scale. Started once before any samples;
    // ended once after the last, also when the programme has none; never
    // started when the test cannot run (no file, no audio, another layout).
    virtual void loudnessPairStarted(int /*sampleRate*/) {}
    virtual void loudnessPairSamples(const float* /*frames*/, size_t /*count*/) {}
    virtual void loudnessPairEnded() {}

    // The same programme with every channel the loudness test measures:
    // `count` frames of `channels` values each, and each channel's ITU-R
    // BS.1770 slot in `slots` (0 left, 1 right, 2 centre, 3 low-frequency
    // effects, 4 left surround, 5 right surround, -1 none). The test calls
    // these; by default they hand the first two channels on to the pair
    // calls above.
    virtual void loudnessProgrammeStarted(int sampleRate, const int* slots, size_t channels);
    virtual void loudnessProgrammeSamples(const float* frames, size_t count);
    virtual void loudnessProgrammeEnded();

    // One picture the chroma test checked, in the order checked, before it
    // is released.
    virtual void chromaPictureChecked(const QAPicture& /*picture*/) {}

private:
    size_t programmeChannels = 2;
    std::vector<float> pairFrames;
};
