#include "qatester/Verdicts.h"

#include <nlohmann/json.hpp>

namespace {

Verdict judged(bool pass)
{
    return {pass ? "pass" : "fail", pass};
}

const Verdict None{"none", std::nullopt};

} // namespace

Verdict verdictOf(const TestReport& report)
{
    const nlohmann::json& result = report.outcome.result;
    const std::string& name = report.name;
    if (result.is_null())
        return None;
    if (name == "validate")
        return {result.get<bool>() ? "valid" : "invalid", result.get<bool>()};
    // A test that could not read the file's streams returns its initial
    // result: a "fail" would judge a programme that was never measured.
    if (!report.streamSetupExceptions.empty() || report.pixelFormatExceptions > 0)
        return None;
    if (name == "gamut" || name == "chroma") {
        // Untouched extremes stay crossed: no picture was checked.
        if (result.value("minR", 0.0) > result.value("maxR", 0.0))
            return None;
        return judged(result.value("withinLimits", false));
    }
    if (name == "levels") {
        const nlohmann::json& entries = result["entries"];
        if (entries.empty())
            return None;
        bool all = true;
        for (const nlohmann::json& entry : entries)
            all = all && entry.value("withinLimits", false);
        return judged(all);
    }
    if (name == "loudness") {
        if (result["loudness"].is_null() && result["integrated"].is_null())
            return None;
        return judged(result.value("withinLimits", false));
    }
    if (name == "mono" || name == "phase") {
        if (result.value("polarityInverted", false))
            return {"inverted", false};
        return judged(result.value("passed", false));
    }
    if (name == "framerate") {
        // No rate measured: nothing to judge.
        if (!result["matches"].is_boolean())
            return None;
        return judged(result["matches"].get<bool>());
    }
    if (name == "field")
        return {result.value("frameType", std::string("unknown")), std::nullopt};
    if (name == "pulldown")
        return result.value("confirmed", false)
            ? Verdict{result.value("cadenceSecond", 0) == 3 ? "2:3" : "2:2", std::nullopt}
            : Verdict{"none", std::nullopt};
    if (name == "transitions")
        return {std::to_string(result.get<int>()) + (result.get<int>() == 1 ? " cut" : " cuts"), std::nullopt};
    if (name == "timecode")
        return {result.get<bool>() ? "ran" : "not run", std::nullopt};
    if (name == "dropframe")
        return {"not checked", std::nullopt};
    if (result.is_boolean())
        return judged(result.get<bool>());
    return None;
}

std::optional<bool> complianceOf(const std::vector<TestReport>& reports)
{
    for (const TestReport& report : reports) {
        if (report.name == "loudness" && report.outcome.result.contains("compliance"))
            return report.outcome.result["compliance"].value("pass", false);
    }
    return std::nullopt;
}
