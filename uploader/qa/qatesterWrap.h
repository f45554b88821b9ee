#pragma once

#include "QAResults.h"

#include <QString>

class VideoQAProgressView;
struct VideoQAFindings;
struct qatesterImpl;

// The import's handle on the QA engine for one video: it owns the engine
// object and the listener that turns the engine's progress calls into steps
// of the import sheet's QA bar, and reduces each test's result to the code
// the asset stores. Main thread only; the tests block until they end.
class qatesterWrap {
public:
    // The field-dominance codes an asset stores.
    static constexpr int interlacedLowerFieldFirst = 0;
    static constexpr int interlacedOtherOrUnknown = 1;
    static constexpr int progressive = 2;

    // Opens the engine's log `logfile` (appended to) and its settings
    // `configfile` for tests of `filename`; the media file is opened by each
    // test. All three go to the engine as UTF-8.
    qatesterWrap(const QString& filename, const QString& configfile, const QString& logfile);
    // Deletes the listener, then the engine, which closes its settings and log.
    ~qatesterWrap();
    qatesterWrap(const qatesterWrap&) = delete;
    qatesterWrap& operator=(const qatesterWrap&) = delete;

    // One progress call of the running test, `percent` being the share of
    // the test done so far (whole numbers, 1 to 99, rising). The bar moves up
    // to it, never down and never past its maximum, and is redrawn at once.
    void progressCallback(float percent);
    // The QA bar; not owned, may be null.
    void setAdvQACheckProgressIndicator(VideoQAProgressView* indicator);
    // Where each test also leaves what the engine returned, before it is
    // reduced; not owned, may be null.
    void setFindings(VideoQAFindings* findings);

    // Each runs one engine test over the whole file and returns its reduced
    // result. A file the test cannot use gives the test's initial result,
    // reduced the same way.
    bool checkMono();
    bool checkAudioPhase();
    // True when the engine found no audio to measure or every channel lies
    // within the level window.
    bool checkAudioLevels();
    bool checkITUR1770Loudness();
    bool checkChroma();
    // One of the field-dominance codes above.
    int checkFieldDominance();

    // The reductions, on their own. `levels` may be null.
    static bool audioLevelsWithinLimits(const QA_AudioLevels* levels);
    static int fieldDominanceCode(const QA_FieldDominance& result);

private:
    qatesterImpl* impl;
    VideoQAProgressView* advQACheckProgressIndicator = nullptr;
    VideoQAFindings* findings = nullptr;
};
