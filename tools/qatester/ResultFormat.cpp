#include "qatester/ResultFormat.h"

#include <cstdio>

nlohmann::json resultDocument(const FileCheckResult& result)
{
    nlohmann::json results = nlohmann::json::object();
    nlohmann::json valid = result.problem ? nlohmann::json(false) : nlohmann::json(nullptr);
    std::vector<std::string> setupExceptions;
    int pixelFormatExceptions = 0;
    for (const TestReport& report : result.reports) {
        results[report.name] = report.outcome.result;
        if (report.name == "validate")
            valid = report.outcome.result;
        setupExceptions.insert(setupExceptions.end(), report.streamSetupExceptions.begin(),
                               report.streamSetupExceptions.end());
        pixelFormatExceptions += report.pixelFormatExceptions;
    }
    nlohmann::json document = {
        {"file", result.media},
        {"valid", valid},
        {"results", results},
        {"listener", {{"streamSetupExceptions", setupExceptions}, {"pixelFormatExceptions", pixelFormatExceptions}}},
    };
    if (result.problem)
        document["error"] = *result.problem;
    return document;
}

std::string resultText(const FileCheckResult& result)
{
    std::string text = result.media + "\n";
    const auto line = [&](const std::string& column, const std::string& rest) {
        char head[32];
        std::snprintf(head, sizeof head, "  %-12s ", column.c_str());
        text += head + rest + "\n";
    };
    for (const TestReport& report : result.reports) {
        line(report.name, report.outcome.summary);
        for (const std::string& detail : report.outcome.details)
            line("", detail);
        for (const std::string& call : report.listenerCalls)
            line("", "  " + call);
    }
    return text;
}
