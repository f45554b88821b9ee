#pragma once

#include "QAListener.h"
#include "QAResults.h"
#include "QATypes.h"

#include <cstdint>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class KFWrap;
class Logger;
class QAMeasurementSink;
class Settings;
class QATester;

// One test of a pass (QATester::runInOnePass).
struct QAPassTest {
    // The test `run` runs.
    QA_Test test = QA_TEST_CHROMA;
    // Calls that test's operation on the tester it is given, once, and keeps
    // what it returns. It runs on a thread of the pass's own.
    std::function<void(QATester& tester)> run;
    // Where the test's listener calls go; null for the tester's listener.
    QAListener* listener = nullptr;
};

// libkv_qa_analysis: the QA engine, one QATester per media file.
//
// A QATester reads its settings and writes a header into its log when made;
// it opens the media file only in its tests, each test on a reader of its
// own, so the tests may run in any order; runInOnePass runs several of them
// over one reading of the file. isValidFile() says whether the
// file suits the tests; each test copes with one that does not and returns
// its initial result.
//
// Threads: every operation runs on the caller's thread and returns when it
// is done; the listener and the measurement sink are called on that thread
// in the middle of a test. One QATester runs one test at a time; QATesters
// of their own may run tests at once on several threads, except with the
// visualisations on: their windows belong to one thread.
//
// Ownership: the listener, the measurement sink and the media bytes stay
// the caller's and must outlive the tests; QATester keeps its settings and
// log and closes them when destroyed. What a test returns is the caller's.
//
// Output: with a log, its lines are printed on standard output as well (the
// tests' own only while QATesterConsoleOutput is on); the few lines the
// engine prints for itself (a settings line it cannot parse, a pixel format
// it cannot read) go there in any case.
//
// Errors: no operation throws.
//
// The uploader's build (QA_UPLOADER_BUILD, defined for its callers too)
// leaves out the tests marked below, reads 10-bit 4:2:2 pictures as well
// and numbers the audio layouts its own way (QATypes.h).
class QATester {
public:
    // Nothing is read from `fileName` yet. An empty `logFile` keeps no log;
    // an empty or unreadable `settingsFile` leaves the defaults.
    QATester(const std::string& fileName, QAListener* listener, const std::string& settingsFile,
             const std::string& logFile);
    ~QATester();
    QATester(const QATester&) = delete;
    QATester& operator=(const QATester&) = delete;

    // True when the file has a planar YUV video stream the tests read and an
    // audio layout they support. Otherwise false, having logged why, and
    // StreamSetupException (no audio, an unsupported layout, no video) or
    // PixelFormatException, but no call for a file that cannot be opened.
    bool isValidFile();

    // Picture tests. Each skips the slate (QATesterSlateSeconds) unless said
    // otherwise and checks as many frames as its ...FrameChecks setting says.
    // It returns its initial result for a file that cannot be opened, with no
    // call; for one without video after StreamSetupException; for a pixel
    // format the tests cannot read after PixelFormatException.

#ifndef QA_UPLOADER_BUILD
    // The extremes of the BT.601 R, G and B values; within limits when a
    // picture was checked and all lie strictly inside GamutMin ... GamutMax.
    // Initially QA_GamutLevel(). Progress: GamutCallback.
    QA_GamutLevel checkGamut();
#endif
    // As checkGamut with ChromaRGBMin ... ChromaRGBMax, and the luma samples
    // strictly inside ChromaYMin ... ChromaYMax; each picture checked is lent
    // to the measurement sink. Initially QA_ChromaLevel(). Progress:
    // ChromaCallback.
    QA_ChromaLevel checkChroma();
    // Interlaced or progressive from the decoder's flags; which field comes
    // first from the flags when they name the upper field, else from the
    // field order the stream declares, else from the pictures themselves
    // (`source`, when given, says which). Initially (unknown, unknown).
    // Progress: FieldDominanceCallback.
    QA_FieldDominance checkFieldDominance(QA_FieldOrderSource* source = nullptr);
#ifndef QA_UPLOADER_BUILD
    // The declared frame rate against the rate measured from the frames' time
    // stamps; no slate is skipped. Initially QA_FrameRateResult(), no match.
    // Progress: FrameRateCallback.
    QA_FrameRateResult checkFrameRate();
    // Looks for the repeated fields of a 2:3 cadence in groups of five
    // frames. Initially QA_PullDownResult(), unconfirmed. Progress:
    // PullDownCallback.
    QA_PullDownResult checkFramePullDown();
    // True when torn lines cover less than TearingThreshold of the picture on
    // average; false initially. Progress: TearingCallback.
    bool checkTearing();
    // The number of abrupt picture changes (cuts); 0 initially. Progress:
    // TransitionCallback.
    int32_t checkVideoTransitions();
    // Plays the video from its first frame, with each frame's drop-frame
    // and non-drop-frame timecode in windows, whatever the visualisation
    // setting, for comparison with burnt-in timecode; without a display it
    // only logs that. True when it ran, false initially. Progress, with a
    // display only: TransitionCallback.
    bool checkTimecode();
#endif
    // Not implemented by the engine: always false, without looking at the
    // file or calling the listener.
    bool checkDropNoDrop();

    // Sound tests. Each skips the slate and reads as many audio blocks as
    // its ...FrameChecks setting says. It returns its initial result for a
    // file that cannot be opened, with no call; for one without audio, or
    // (except the level test) with an audio layout the tests do not read,
    // after StreamSetupException.

    // Every channel's highest and lowest level in dB below the format's
    // dynamic range, judged against LevelPeakThreshold and LevelLowThreshold;
    // any layout. A new record the caller deletes; initially null. Progress:
    // LevelsCallback.
    QA_AudioLevels* checkAudioLevels();
    // The ungated ITU-R BS.1770 loudness of the programme (every channel of
    // a stereo or surround stream in its slot and with its weight, the LFE
    // left out; the first two of mono streams), judged strictly inside
    // LoudnessMinThreshold ... LoudnessMaxThreshold; the whole programme goes
    // to the measurement sink. Initially (0.0, false). Progress:
    // LoudnessCallback.
    QA_LoudnessResult checkITUR1770Loudness();
    // True when the two channels of the main pair are not the same signal
    // (correlation of at least MonoCorrelationThreshold with a difference of
    // at most MonoResidualThreshold of the louder channel) in as many as
    // MonoSimilarSampleCountThreshold of the compared blocks, nor one the
    // other inverted; false initially. Progress: MonoCallback.
    bool checkMono();
    QA_ChannelPairResult checkMonoResult();
    // True when the two channels of the main pair are not shifted against
    // each other (the mean shift of the blocks' correlation peaks of at least
    // PhaseCorrelationThreshold stays under PhaseSampleOffsetThreshold) nor
    // one the other inverted; false initially. Progress: PhaseCallback.
    bool checkAudioPhase();
    QA_ChannelPairResult checkAudioPhaseResult();

    // Runs `tests` together over one reading of the file, with what each
    // would give run alone, one after the other in this order: the same
    // results, the same log lines and, test by test, the same listener
    // calls. Returns when all are done.
    //
    // Each test runs on a thread of its own. The picture tests share one
    // reader: each picture is decoded once, lent read-only to every picture
    // test and converted to BGR and grey once for those that want it; a few
    // pictures are kept at a time, so the memory does not grow with the
    // file. Each sound test reads on a reader of its own. The slate is read
    // once for every picture test that skips it.
    //
    // The listener calls are made on the caller's thread while the tests
    // run, each test's in its own order (the calls of different tests
    // interleave). Each test's log lines are written once it and the tests
    // before it are done, test by test in this order. The measurement sink
    // is called on the tests' threads, one call at a time.
    //
    // With the visualisations on (their windows belong to one thread), or a
    // timecode test where a display is available, the tests run one after
    // the other on the caller's thread instead, with the same results.
    void runInOnePass(const std::vector<QAPassTest>& tests);

    // What the engine's reader finds in `fileName`, without a QATester, a log
    // or a test: for telling a file the tests cannot read at all.
    static QA_FileStreams probeFile(const std::string& fileName);
    // True when the settings file turns the visualisations on, as
    // isVisual() of a QATester made with it would be. The file is read as
    // the constructor reads it, its problems reported on standard output.
    static bool showsVisualisations(const std::string& settingsFile);

    // Makes the tests read these bytes in place of the file; the file name
    // then only names them in the log. The bytes must outlive the tests.
    void setMediaBytes(const QAMediaBytes& bytes)
    {
        mediaBytes = bytes;
    }
    // Lets `sink` see what the tests measure (see QAMeasurementSink); null
    // for none. The sink must outlive the tests.
    void setMeasurementSink(QAMeasurementSink* sink)
    {
        measurementSink = sink;
    }
    QAMeasurementSink* getMeasurementSink() const
    {
        return measurementSink;
    }

    // Texts of the enumerations, in new arrays the caller frees with release().
    static char* getStreamSetupText(QA_StreamSetup setup);
    static char* getFrameTypeText(QA_FrameType type);
    static char* getFieldTypeText(QA_FieldType type);
    // "frame flags", "stream", "picture" or "undecided".
    static const char* fieldOrderSourceText(QA_FieldOrderSource source);
    // Deletes the array *text points to and nulls the pointer.
    static void release(char** text);

    const std::string& getFileName() const
    {
        return fileName;
    }
    QAListener* getListener() const
    {
        return listener;
    }
    // QATesterSlateSeconds, 0 when negative.
    int getSlateSeconds() const
    {
        return slateSeconds;
    }
    // QATesterVisual above 0: the tests show their plots in windows.
    bool isVisual() const
    {
        return visual;
    }

    // What the engine's own test runs read of their tester. The reader, the
    // settings and the log are the engine's own types, named here only so
    // that a caller need not see them.

    // A new reader on the file (or the bytes set in its place).
    std::unique_ptr<KFWrap> openReader() const;
    // The layout of the reader's audio streams.
    static QA_StreamSetup getAudioStreamSetup(KFWrap* reader);
    Settings* getSettings() const
    {
        return settings;
    }
    // Null without a log.
    Logger* getLogger() const
    {
        return logger;
    }

private:
    void log(const std::string& text) const;

    bool visual = false;
    std::string fileName;
    QAListener* listener = nullptr;
    Settings* settings = nullptr;
    Logger* logger = nullptr;
    int slateSeconds = 0;
    QAMediaBytes mediaBytes;
    QAMeasurementSink* measurementSink = nullptr;
};
