// The timecode inspection aid and the drop-frame placeholder.

#include "Logger.h"
#include "QATestRun.h"
#include "QATester.h"
#include "Timecode.h"
#include "Visual.h"

#include <opencv2/highgui.hpp>

#include <limits>

#ifndef QA_UPLOADER_BUILD
bool QATester::checkTimecode()
{
    VideoTestShape shape{"QATimecode", nullptr, &QAListener::TransitionCallback};
    shape.skipsSlate = false;
    // It has no stopping line of its own and borrows the transition test's.
    shape.stoppingPrefix = "QATransition";
    shape.logsCompletion = false;
    VideoTestRun run(*this, shape);
    if (!run.start())
        return false;

    KFVideoStream* video = run.video();
    const float fps = video->getFPS();
    // Without a known duration the frames are read until the stream ends.
    const double duration = video->getDurationSeconds();
    run.setFrameChecks(duration >= 0.0 ? truncateToInt(truncateToInt(fps * duration) - fps)
                                       : std::numeric_limits<int>::max());
    // Its windows are its whole purpose, so they open whatever the
    // visualisation setting; without a window system there is nothing to
    // show, and no reason to decode the whole file for nobody.
    const bool canShow = Visual::displayAvailable();
    if (canShow) {
        const int wholeFps = truncateToInt(fps + 0.5f);
        int index = 0;
        run.checkRGBFrames([&](KFVideoFrameRGB& frame) {
            Visual::plotImageData(frame, "Timecode Video");
            Visual::show(
                "Timecodes",
                Visual::drawTimecodes(getTimeCode(index, true, wholeFps), getTimeCode(index, false, wholeFps), index));
            cv::waitKey(1);
            ++index;
            return true;
        });
    } else {
        log("QATimecode: No display available, the timecode windows are not shown.");
    }
    run.stop();
    if (canShow && !visual)
        cv::destroyAllWindows();
    run.complete();
    return true;
}
#endif

bool QATester::checkDropNoDrop()
{
    return false;
}
