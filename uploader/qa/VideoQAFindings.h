#pragma once

#include "QAResults.h"
#include "qa/QAReportPage.h"

#include <QString>

class Asset;

#include <optional>
#include <vector>

// What the quality checks of one video found, as the engine returned it
// before the bridge reduced it to the codes the asset stores: the import
// shows it to the user as the engine's own report. A test that did not run
// is empty.
struct VideoQAFindings {
    std::optional<bool> mono;
    std::optional<bool> phase;
    // Every channel the level test measured; an empty list when the engine
    // found no sound to measure.
    std::optional<std::vector<QA_ChannelLevel>> levels;
    std::optional<QA_LoudnessResult> loudness;
    std::optional<QA_ChromaLevel> chroma;
    std::optional<QA_FieldDominance> fieldDominance;

    bool anyTestRan() const { return mono || phase || levels || loudness || chroma || fieldDominance; }
};

// The report page's content for the video `fileName` (the name the user
// knows it by): a verdict per test that ran, in the order they ran, each
// with the figures the engine measured. `settingsPath` is the engine's
// settings file, or null when it used its defaults.
QAReport videoQAReport(const QString& fileName, const VideoQAFindings& findings, const QString& settingsPath);

// What the media probe found of the video, for the page: its picture and its
// sound, each fact the probe set.
std::vector<QAReportGroup> videoQAProbeFacts(const Asset& asset);
