#pragma once

#include <cstddef>
#include <cstdint>

// The QA engine's plain types, for its records and calls (see QATester.h).
// The two builds of the engine number the audio layouts differently: a
// layout is told by its name, and its number means nothing outside the
// build that gave it.

// The largest settings file the engine reads, in bytes. A larger one is not
// read at all: the engine's defaults stand.
constexpr size_t QA_MAX_SETTINGS_BYTES = 1024 * 1024;

// The settings that say how many pictures or audio blocks a test checks
// after the slate; each takes a number or "all" (every one, to the end).
constexpr const char* QA_FRAME_CHECKS_KEYS[] = {
    "GamutFrameChecks",    "ChromaFrameChecks",  "FieldFrameChecks",      "FrameRateFrameChecks",
    "PullDownFrameChecks", "TearingFrameChecks", "TransitionFrameChecks", "LevelFrameChecks",
    "LoudnessFrameChecks", "PhaseFrameChecks",   "MonoFrameChecks",
};

// What the engine's reader finds on opening a file, before any test reads it.
struct QA_FileStreams {
    // False when the file is no container the engine can open.
    bool opened = false;
    // A video stream other than a music file's cover picture.
    bool video = false;
    int32_t audioStreams = 0;
};

// Media bytes held in memory, read in place of a file. The bytes must stay
// untouched while anything reads them.
struct QAMediaBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The audio layout of a file, decided by its number of audio streams; where
// that number is none of the layouts', by its first stream: a stereo or
// surround first stream (a transport stream's first programme) is measured
// alone, as one stereo stream is.
#ifdef QA_UPLOADER_BUILD
enum QA_StreamSetup : int {
    QA_UNSUPPORTED = 0,
    QA_1_STEREO_STREAM = 1,
    QA_2_MONO_STREAMS = 2,
    QA_3_STEREO_STREAMS = 3,
    QA_4_MONO_STREAMS = 4,
    QA_8_MONO_STREAMS = 5,
};
#else
enum QA_StreamSetup : int {
    QA_UNSUPPORTED = 0,
    QA_1_STEREO_STREAM = 1,
    QA_3_STEREO_STREAMS = 2,
    QA_4_MONO_STREAMS = 3,
    QA_8_MONO_STREAMS = 4,
    // Two mono streams measured as a pair (the two tracks of an MXF file),
    // numbered after the others so that theirs stay what they were.
    QA_2_MONO_STREAMS = 5,
};
#endif

// True for the layouts made of stereo streams, false for the mono ones and
// for an unsupported layout.
inline bool isStereoStreamSetup(QA_StreamSetup setup)
{
    return setup == QA_1_STEREO_STREAM || setup == QA_3_STEREO_STREAMS;
}

enum QA_FrameType : int {
    QA_FRAME_UNKNOWN = 0,
    QA_FRAME_INTERLACED = 1,
    QA_FRAME_PROGRESSIVE = 2,
};

enum QA_FieldType : int {
    QA_FIELD_UNKNOWN = 0,
    QA_FIELD_LOWER_FIRST = 1,
    QA_FIELD_UPPER_FIRST = 2,
};

// What decided the field order of an interlaced picture: the decoder's
// flags on each picture, the field order the stream declares, or the
// pictures themselves.
enum QA_FieldOrderSource : int {
    QA_FIELD_ORDER_UNDECIDED = 0,
    QA_FIELD_ORDER_FROM_FRAME_FLAGS = 1,
    QA_FIELD_ORDER_FROM_STREAM = 2,
    QA_FIELD_ORDER_FROM_PICTURE = 3,
};

// The tests of a QATester, for naming one (QATester::runInOnePass).
enum QA_Test : int {
    QA_TEST_GAMUT = 0,
    QA_TEST_CHROMA = 1,
    QA_TEST_FIELD_DOMINANCE = 2,
    QA_TEST_FRAME_RATE = 3,
    QA_TEST_PULLDOWN = 4,
    QA_TEST_TEARING = 5,
    QA_TEST_TRANSITIONS = 6,
    QA_TEST_TIMECODE = 7,
    QA_TEST_AUDIO_LEVELS = 8,
    QA_TEST_LOUDNESS = 9,
    QA_TEST_MONO = 10,
    QA_TEST_PHASE = 11,
    // isValidFile and checkDropNoDrop.
    QA_TEST_VALIDITY = 12,
    QA_TEST_DROP_FRAME = 13,
};

// True for the tests that read pictures.
inline bool isPictureTest(QA_Test test)
{
    return test >= QA_TEST_GAMUT && test <= QA_TEST_TIMECODE;
}

// True for the tests that read sound.
inline bool isSoundTest(QA_Test test)
{
    return test >= QA_TEST_AUDIO_LEVELS && test <= QA_TEST_PHASE;
}
