#pragma once

#include "./QAListener.h"
#include "./QAResults.h"
#include "./QATypes.h"

#include <cstdint>

#include <memory>
#include <string>

class KFWrap;
class Logger;
class QAMeasurementSink;
class Settings;

// The QA engine's entry point: one object per media file.
//
// The constructor opens the log (when a path is given), loads the settings
// and writes a header into the log; it does not open the media file. Call
// isValidFile() first and run the tests only when it returned true. Each test
// opens its own reader on the file, so tests are independent and may run in
// any order, but one QATester must not run two tests at once. No operation
// throws: a file a test cannot use gives the test's initial result.
class QATester {
public:
    QATester(const std::string& fileName, QAListener* listener, const std::string& settingsFile,
             const std::string& logFile);
    ~QATester();
    QATester(const QATester&) = delete;
    QATester& operator=(const QATester&) = delete;

    // True when the file has a planar YUV video stream the tests read and an
    // audio layout they support. Otherwise logs why and, except for a file
    // that cannot be opened, tells the listener (StreamSetupException or
    // PixelFormatException).
    bool isValidFile();

    // Picture tests. Each skips the slate (QATesterSlateSeconds) unless said
    // otherwise, checks its frame count of frames, reports progress through
    // its listener callback, and returns its initial result when the file
    // cannot be opened, has no video stream (StreamSetupException) or has a
    // pixel format it cannot read (PixelFormatException).

#ifndef QA_UPLOADER_BUILD
    // The extremes of the BT.601 R, G and B values; within limits when a
    // picture was checked and all lie strictly inside GamutMin ... GamutMax.
    // Progress: GamutCallback.
    QA_GamutLevel checkGamut();
#endif
    // As checkGamut with ChromaRGBMin ... ChromaRGBMax, and the luma samples
    // strictly inside ChromaYMin ... ChromaYMax. Progress: ChromaCallback.
    QA_ChromaLevel checkChroma();
    // Interlaced or progressive, and which field comes first, from the
    // decoder's flags. Initially (unknown, unknown). Progress:
    // FieldDominanceCallback.
    QA_FieldDominance checkFieldDominance();
#ifndef QA_UPLOADER_BUILD
    // The declared frame rate against the rate measured from the frames' time
    // stamps; no slate is skipped. Progress: FrameRateCallback.
    QA_FrameRateResult checkFrameRate();
    // Looks for the repeated fields of a 2:3 cadence in groups of five
    // frames. Progress: PullDownCallback.
    QA_PullDownResult checkFramePullDown();
    // True when torn lines cover less than TearingThreshold of the picture on
    // average; false initially. Progress: TearingCallback.
    bool checkTearing();
    // The number of abrupt picture changes (cuts); 0 initially. Progress:
    // TransitionCallback.
    int32_t checkVideoTransitions();
    // Plays the video with each frame's drop-frame and non-drop-frame
    // timecode in windows, whatever the visualisation setting, for comparison
    // with burnt-in timecode; without a display it only logs that. True when
    // it ran. Progress: TransitionCallback.
    bool checkTimecode();
#endif
    // Not implemented by the engine: always false, without looking at the file.
    bool checkDropNoDrop();

    // Sound tests. Each skips the slate, reads its block count of audio
    // blocks, reports progress through its listener callback, and returns its
    // initial result when the file cannot be opened, has no audio stream or
    // (except the level test) an unsupported audio layout
    // (StreamSetupException).

    // Every channel's highest and lowest level in dB below the format's
    // dynamic range, judged against LevelPeakThreshold and LevelLowThreshold;
    // any layout. A new record the caller deletes, or null when the file
    // cannot be opened or has no audio. Progress: LevelsCallback.
    QA_AudioLevels* checkAudioLevels();
    // The ungated ITU-R BS.1770 loudness of the main pair, judged strictly
    // inside LoudnessMinThreshold ... LoudnessMaxThreshold. Initially (0.0,
    // false). Progress: LoudnessCallback.
    QA_LoudnessResult checkITUR1770Loudness();
    // True when the two channels of the main pair differ enough not to be
    // mono; false initially. Progress: MonoCallback.
    bool checkMono();
    // True when the two channels of the main pair are not shifted against
    // each other; false initially. Progress: PhaseCallback.
    bool checkAudioPhase();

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

    // What the engine's reader finds in `fileName`, without a QATester, a log
    // or a test: for telling a file the tests cannot read at all.
    static QA_FileStreams probeFile(const std::string& fileName);
    // True when the settings file turns the visualisations on, as
    // isVisual() of a QATester made with it would be. The file is read as
    // the constructor reads it, its problems reported on standard output.
    static bool showsVisualisations(const std::string& settingsFile);

    // A new reader on the file (or the bytes set in its place).
    std::unique_ptr<KFWrap> openReader() const;

    // The layout of the reader's audio streams.
    static QA_StreamSetup getAudioStreamSetup(KFWrap* reader);

    // Texts of the enumerations, in new arrays the caller frees with release().
    static char* getStreamSetupText(QA_StreamSetup setup);
    static char* getFrameTypeText(QA_FrameType type);
    static char* getFieldTypeText(QA_FieldType type);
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
    Settings* getSettings() const
    {
        return settings;
    }
    Logger* getLogger() const
    {
        return logger;
    }
    int getSlateSeconds() const
    {
        return slateSeconds;
    }
    bool isVisual() const
    {
        return visual;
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
