#include "qatester/ResultFormat.h"

#include "qatester/Verdicts.h"

#include <algorithm>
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

SummaryRow summaryRow(const FileCheckResult& result, const std::vector<std::string>& tests)
{
    SummaryRow row;
    row.file = result.media;
    if (result.problem) {
        row.problem = "cannot read: " + *result.problem;
        return row;
    }
    row.duration = result.facts.durationSeconds ? durationText(*result.facts.durationSeconds) : "unknown";
    for (const std::string& test : tests) {
        const auto report = std::find_if(result.reports.begin(), result.reports.end(),
                                         [&](const TestReport& each) { return each.name == test; });
        row.verdicts.push_back(report == result.reports.end() ? "-" : verdictOf(*report).word);
    }
    const std::optional<bool> compliance = complianceOf(result.reports);
    row.compliance = compliance ? (*compliance ? "pass" : "fail") : "-";
    return row;
}

std::string summaryTable(const std::vector<SummaryRow>& rows, const std::vector<std::string>& tests)
{
    std::vector<std::string> heads = {"file", "duration"};
    heads.insert(heads.end(), tests.begin(), tests.end());
    heads.push_back("compliance");
    std::vector<size_t> widths;
    for (const std::string& head : heads)
        widths.push_back(head.size());
    const auto cells = [&](const SummaryRow& row) {
        std::vector<std::string> line = {row.file, row.duration};
        line.insert(line.end(), row.verdicts.begin(), row.verdicts.end());
        line.push_back(row.compliance);
        return line;
    };
    for (const SummaryRow& row : rows) {
        widths[0] = std::max(widths[0], row.file.size());
        if (!row.problem.empty())
            continue;
        const std::vector<std::string> line = cells(row);
        for (size_t c = 0; c < line.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], line[c].size());
    }
    const auto render = [&](const std::vector<std::string>& line) {
        std::string text;
        for (size_t c = 0; c < line.size(); ++c) {
            text += line[c];
            if (c + 1 < line.size())
                text += std::string(widths[c] - std::min(widths[c], line[c].size()) + 2, ' ');
        }
        return text + "\n";
    };
    std::string table = render(heads);
    for (const SummaryRow& row : rows)
        table += row.problem.empty() ? render(cells(row)) : render({row.file, row.problem});
    return table;
}
