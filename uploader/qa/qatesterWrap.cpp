#include "qa/qatesterWrap.h"

#include "QATester.h"
#include "qa/Listener.h"
#include "qa/VideoQAFindings.h"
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

void qatesterWrap::setFindings(VideoQAFindings* newFindings)
{
    findings = newFindings;
}

bool qatesterWrap::checkMono()
{
    const bool result = impl->tester.checkMono();
    if (findings)
        findings->mono = result;
    return result;
}

bool qatesterWrap::checkAudioPhase()
{
    const bool result = impl->tester.checkAudioPhase();
    if (findings)
        findings->phase = result;
    return result;
}

bool qatesterWrap::checkAudioLevels()
{
    // Deleting the record frees its entries as well.
    const std::unique_ptr<QA_AudioLevels> levels(impl->tester.checkAudioLevels());
    if (findings)
        findings->levels = levels ? std::vector<QA_ChannelLevel>(levels->entries, levels->entries + levels->count)
                                  : std::vector<QA_ChannelLevel>();
    return audioLevelsWithinLimits(levels.get());
}

bool qatesterWrap::checkITUR1770Loudness()
{
    const QA_LoudnessResult result = impl->tester.checkITUR1770Loudness();
    if (findings)
        findings->loudness = result;
    return result.withinLimits;
}

bool qatesterWrap::checkChroma()
{
    const QA_ChromaLevel result = impl->tester.checkChroma();
    if (findings)
        findings->chroma = result;
    return result.withinLimits;
}

int qatesterWrap::checkFieldDominance()
{
    const QA_FieldDominance result = impl->tester.checkFieldDominance();
    if (findings)
        findings->fieldDominance = result;
    return fieldDominanceCode(result);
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
