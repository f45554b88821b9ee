#include "qa/VideoQAFindings.h"

#include "catalogue/Asset.h"

#include <QVariant>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string decibels(double value, const char* unit)
{
    return std::isfinite(value) ? format("%.2f ", value) + unit : std::string("-inf ") + unit;
}

QAReportVerdict judged(const char* test, bool pass, std::string summary)
{
    return {test, pass ? "pass" : "fail", pass, std::move(summary), {}};
}

// The engine leaves the colour extremes at their starting values when it
// checked no picture.
bool picturesChecked(const QA_ChromaLevel& level)
{
    return level.minY <= level.maxY;
}

QAReportVerdict levelsVerdict(const std::vector<QA_ChannelLevel>& channels)
{
    if (channels.empty())
        return {"levels", "none", std::nullopt, "No sound to measure", {}};
    int within = 0;
    std::vector<std::string> lines;
    for (const QA_ChannelLevel& channel : channels) {
        within += channel.withinLimits ? 1 : 0;
        const std::string name
            = "Stream " + std::to_string(channel.stream) + ", channel " + std::to_string(channel.channel + 1);
        // The engine gives a channel it read no sample of a range of 0 dB:
        // its zero levels are no measurement.
        if (channel.dynamicRange <= 0) {
            lines.push_back(name + ": not measured, no sound was read");
            continue;
        }
        lines.push_back(name + ": peak " + format("%.2f", channel.maxLevel) + " dB, lowest "
                        + format("%.2f", channel.minLevel) + " dB, of a " + format("%.0f", channel.dynamicRange)
                        + " dB range: " + (channel.withinLimits ? "within limits" : "outside limits"));
    }
    const bool pass = within == static_cast<int>(channels.size());
    QAReportVerdict verdict = judged(
        "levels", pass, std::to_string(within) + " of " + std::to_string(channels.size()) + " channels within limits");
    verdict.details = std::move(lines);
    return verdict;
}

QAReportVerdict chromaVerdict(const QA_ChromaLevel& level)
{
    if (!picturesChecked(level))
        return judged("chroma", level.withinLimits, "No picture checked");
    return judged("chroma", level.withinLimits,
                  std::string(level.withinLimits ? "Within limits" : "Outside limits") + ": Y "
                      + std::to_string(level.minY) + ".." + std::to_string(level.maxY) + ", R "
                      + std::to_string(level.minR) + ".." + std::to_string(level.maxR) + ", G "
                      + std::to_string(level.minG) + ".." + std::to_string(level.maxG) + ", B "
                      + std::to_string(level.minB) + ".." + std::to_string(level.maxB));
}

QAReportVerdict fieldVerdict(const QA_FieldDominance& result)
{
    // The order of the fields is a fact the service judges, not a pass or a
    // failure of the file.
    std::string word = "unknown";
    if (result.first == QA_FRAME_PROGRESSIVE)
        word = "progressive";
    else if (result.first == QA_FRAME_INTERLACED)
        word = result.second == QA_FIELD_LOWER_FIRST ? "lower field first"
            : result.second == QA_FIELD_UPPER_FIRST  ? "upper field first"
                                                     : "interlaced";
    const std::string summary = result.first == QA_FRAME_INTERLACED ? "Interlaced, " + word
        : result.first == QA_FRAME_PROGRESSIVE                      ? std::string("Progressive")
                                                                    : std::string("The scan could not be told");
    return {"field", word, std::nullopt, summary, {}};
}

template <typename T> void addFact(QAReportGroup& group, const char* name, const std::optional<T>& value)
{
    if (value)
        group.facts.push_back({name, QVariant::fromValue(*value).toString().toStdString()});
}

void addFact(QAReportGroup& group, const char* name, const QString& value)
{
    if (!value.isEmpty())
        group.facts.push_back({name, value.toStdString()});
}

} // namespace

std::vector<QAReportGroup> videoQAProbeFacts(const Asset& asset)
{
    QAReportGroup file{"File", {}};
    addFact(file, "format", asset.format());
    addFact(file, "length", asset.assetLength());
    QAReportGroup picture{"Picture", {}};
    addFact(picture, "codec", asset.videoCodecList());
    addFact(picture, "width", asset.videoWidth());
    addFact(picture, "height", asset.videoHeight());
    addFact(picture, "aspect ratio", asset.videoAspectRatio());
    addFact(picture, "frame rate", asset.videoFrameRate());
    addFact(picture, "bit rate", asset.videoBitRate());
    addFact(picture, "scan type", asset.scanType());
    addFact(picture, "scan order", asset.scanOrder());
    QAReportGroup sound{"Sound", {}};
    addFact(sound, "format", asset.audioFormat());
    addFact(sound, "channels", asset.audioChannels());
    addFact(sound, "sample rate", asset.audioSampleRate());
    addFact(sound, "bit depth", asset.audioBitDepth());
    std::vector<QAReportGroup> groups;
    for (QAReportGroup* group : {&file, &picture, &sound}) {
        if (!group->facts.empty())
            groups.push_back(std::move(*group));
    }
    return groups;
}

QAReport videoQAReport(const QString& fileName, const VideoQAFindings& findings, const QString& settingsPath)
{
    QAReport report;
    report.media = fileName.toStdString();
    report.settingsSource = settingsPath.isEmpty() ? std::string("The engine's own settings.")
                                                   : "Settings file: " + settingsPath.toStdString() + ".";
    if (findings.mono)
        report.verdicts.push_back(
            judged("mono", *findings.mono, *findings.mono ? "The channels are not all the same" : "Mono or no sound"));
    if (findings.phase)
        report.verdicts.push_back(judged("phase", *findings.phase,
                                         *findings.phase ? "The channels are in phase" : "Out of phase or no sound"));
    if (findings.levels)
        report.verdicts.push_back(levelsVerdict(*findings.levels));
    if (findings.loudness)
        report.verdicts.push_back(
            judged("loudness", findings.loudness->withinLimits,
                   decibels(findings.loudness->loudness, "LKFS")
                       + (findings.loudness->withinLimits ? ": within limits" : ": outside limits")));
    if (findings.chroma)
        report.verdicts.push_back(chromaVerdict(*findings.chroma));
    if (findings.fieldDominance)
        report.verdicts.push_back(fieldVerdict(*findings.fieldDominance));
    return report;
}
