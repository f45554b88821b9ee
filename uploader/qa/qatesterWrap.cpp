#include "qa/qatesterWrap.h"

#include "QATester.h"
#include "qa/Listener.h"
#include "qa/VideoQAProgressView.h"

#include <algorithm>
#include <memory>

// The engine object, constructed in place, and the listener it was given.
// The engine does not own the listener: the wrapper deletes both.
struct qatesterImpl {
    qatesterImpl(const std::string& fileName, Listener* listener, const std::string& settingsFile,
                 const std::string& logFile)
        : tester(fileName, listener, settingsFile, logFile)
        , listener(listener)
    {
    }

    QATester tester;
    Listener* listener;
};

qatesterWrap::qatesterWrap(const QString& filename, const QString& configfile, const QString& logfile)
{
    // The listener calls back into this wrapper; it never outlives it, since
    // the destructor deletes it.
    auto listener = std::make_unique<Listener>([this](float percent) { progressCallback(percent); });
    impl = new qatesterImpl(filename.toStdString(), listener.get(), configfile.toStdString(), logfile.toStdString());
    listener.release();
}

qatesterWrap::~qatesterWrap()
{
    delete impl->listener;
    delete impl;
}

void qatesterWrap::progressCallback(float percent)
{
    VideoQAProgressView* bar = advQACheckProgressIndicator;
    if (!bar)
        return;
    // The engine reports how far the test has come, not how far it came since
    // its last call, so the bar is set to the share rather than advanced by it.
    const double value
        = std::min(std::max(bar->qaBarValue(), static_cast<double>(percent)), VideoQAProgressView::qaBarMaximum);
    bar->setQABarValue(value);
    bar->displayQA();
}

void qatesterWrap::setAdvQACheckProgressIndicator(VideoQAProgressView* indicator)
{
    advQACheckProgressIndicator = indicator;
}

bool qatesterWrap::checkMono()
{
    return impl->tester.checkMono();
}

bool qatesterWrap::checkAudioPhase()
{
    return impl->tester.checkAudioPhase();
}

bool qatesterWrap::checkAudioLevels()
{
    // Deleting the record frees its entries as well.
    const std::unique_ptr<QA_AudioLevels> levels(impl->tester.checkAudioLevels());
    return audioLevelsWithinLimits(levels.get());
}

bool qatesterWrap::checkITUR1770Loudness()
{
    return impl->tester.checkITUR1770Loudness().withinLimits;
}

bool qatesterWrap::checkChroma()
{
    return impl->tester.checkChroma().withinLimits;
}

int qatesterWrap::checkFieldDominance()
{
    return fieldDominanceCode(impl->tester.checkFieldDominance());
}

bool qatesterWrap::audioLevelsWithinLimits(const QA_AudioLevels* levels)
{
    if (!levels)
        return true;
    return std::all_of(levels->entries, levels->entries + levels->count,
                       [](const QA_ChannelLevel& entry) { return entry.withinLimits; });
}

int qatesterWrap::fieldDominanceCode(const QA_FieldDominance& result)
{
    switch (result.first) {
    case QA_FRAME_PROGRESSIVE:
        return progressive;
    case QA_FRAME_INTERLACED:
        return result.second == QA_FIELD_LOWER_FIRST ? interlacedLowerFieldFirst : interlacedOtherOrUnknown;
    default:
        return interlacedOtherOrUnknown;
    }
}
