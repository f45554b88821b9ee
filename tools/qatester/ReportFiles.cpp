#include "qatester/ReportFiles.h"

#include "qatester/Verdicts.h"

#include <set>
#include <sstream>

namespace {

std::vector<QAReportVerdict> verdictsOf(const FileCheckResult& result)
{
    std::vector<QAReportVerdict> verdicts;
    for (const TestReport& report : result.reports) {
        const Verdict verdict = verdictOf(report);
        QAReportVerdict line{report.name, verdict.word, verdict.pass, report.outcome.summary, report.outcome.details};
        for (const std::string& call : report.listenerCalls)
            line.details.push_back(call);
        verdicts.push_back(std::move(line));
    }
    return verdicts;
}

std::string durationOf(const FileCheckResult& result)
{
    return result.facts.durationSeconds ? durationText(*result.facts.durationSeconds) : std::string();
}

std::vector<QAReportGroup> probeOf(const MediaFacts& facts)
{
    if (!facts.opened)
        return {};
    QAReportGroup container{"Container", {{"format", facts.container}}};
    if (facts.durationSeconds)
        container.facts.push_back({"duration", durationText(*facts.durationSeconds)});
    if (facts.bitRate)
        container.facts.push_back({"bit rate", std::to_string(*facts.bitRate / 1000) + " kb/s"});
    container.facts.push_back({"streams", std::to_string(facts.streams.size())});
    for (const auto& [name, value] : facts.metadata)
        container.facts.push_back({name, value});
    std::vector<QAReportGroup> groups = {container};
    for (const MediaFacts::Stream& stream : facts.streams) {
        QAReportGroup group{"Stream " + std::to_string(stream.index) + ": " + stream.kind, {}};
        for (const auto& [name, value] : stream.facts)
            group.facts.push_back({name, value});
        groups.push_back(std::move(group));
    }
    return groups;
}

const char* plotDescription(const std::string& file)
{
    if (file == "loudness.png")
        return "The short-term and momentary loudness over the programme, every 100 ms, over the target band";
    return "Each checked picture's lowest and highest luma and the share of its pixels outside the RGB gamut";
}

} // namespace

ReportSettings reportSettings(const std::string& configPath, const std::string& configText,
                              const std::vector<std::string>& overrides, const std::string& testsRun,
                              const std::string& profile)
{
    ReportSettings settings;
    settings.source = "Tests: " + testsRun + ". Loudness profile: " + (profile.empty() ? "none" : profile)
        + ". Settings file: " + configPath
        + (overrides.empty() ? "" : ", with " + std::to_string(overrides.size()) + " --set line(s) before it") + ".";
    // Read as the engine reads the file: a '#' first is a comment, a line
    // splits at its one '=' and nothing is trimmed; a later line for the
    // same key is shown as the engine takes it, unused.
    std::set<std::string> seen;
    const auto take = [&](const std::string& line) {
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos
            || line.find('=', equals + 1) != std::string::npos)
            return;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        settings.settings.push_back(
            {key, seen.insert(key).second ? value : value + " (unused: an earlier line sets it)"});
    };
    for (const std::string& line : overrides)
        take(line);
    std::istringstream lines(configText);
    for (std::string line; std::getline(lines, line);)
        take(line);
    return settings;
}

QAReport reportOf(const FileCheckResult& result, const std::vector<Plot>& plots, const ReportSettings& settings)
{
    QAReport report;
    report.media = result.media;
    report.problem = result.problem;
    report.duration = durationOf(result);
    report.verdicts = verdictsOf(result);
    report.probe = probeOf(result.facts);
    for (const Plot& plot : plots)
        report.plots.push_back({plot.title, plotDescription(plot.file), plot.png});
    report.settingsSource = settings.source;
    report.settings = settings.settings;
    return report;
}

QAReportIndexEntry indexEntryOf(const FileCheckResult& result, const std::string& page)
{
    return {result.media, page, durationOf(result), result.problem, verdictsOf(result), complianceOf(result.reports)};
}
