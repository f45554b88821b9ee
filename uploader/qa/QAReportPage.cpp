#include "qa/QAReportPage.h"

#include <kainjow/mustache.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

using kainjow::mustache::data;
using kainjow::mustache::mustache;

// Both pages are written as HTML that is also well-formed XML (void elements
// closed, entities XML knows), so that any parser, a strict one included,
// reads them. What both share: plain, readable in print and on a small
// screen.
const char* const Style = R"(<style>
body { font-family: sans-serif; margin: 2em; color: #222; background: #fff; max-width: 70em; }
h1 { font-size: 1.4em; word-break: break-all; }
h2 { font-size: 1.15em; margin-top: 1.8em; border-bottom: 1px solid #ccc; }
h3 { font-size: 1em; margin-bottom: 0.3em; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { text-align: left; vertical-align: top; padding: 0.25em 0.8em 0.25em 0; border-bottom: 1px solid #eee; }
th { font-weight: 600; }
.pass { color: #176617; font-weight: 600; }
.fail { color: #b00020; font-weight: 600; }
.none { color: #666; }
.problem { color: #b00020; }
.details { color: #444; margin: 0.2em 0 0 0; padding-left: 1.2em; }
figure { margin: 1em 0; }
img { max-width: 100%; height: auto; border: 1px solid #ddd; }
code { word-break: break-all; }
</style>)";

const char* const PageTemplate = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8" />
<meta name="viewport" content="width=device-width, initial-scale=1" />
<title>QA report: {{name}}</title>
{{&style}}
</head>
<body>
<h1>QA report: {{name}}</h1>
<p>File: <code>{{media}}</code>{{#duration}}<br />Duration: {{duration}}{{/duration}}</p>
{{#problem}}<p class="problem">The file could not be checked: {{problem}}.</p>{{/problem}}
{{#hasVerdicts}}
<h2>Verdicts</h2>
<table>
<tr><th>Test</th><th>Verdict</th><th>Findings</th></tr>
{{#verdicts}}
<tr><td>{{test}}</td><td class="{{class}}">{{word}}</td><td>{{summary}}{{#hasDetails}}<ul class="details">{{#details}}<li>{{line}}</li>{{/details}}</ul>{{/hasDetails}}</td></tr>
{{/verdicts}}
</table>
{{/hasVerdicts}}
{{#hasPlots}}
<h2>Plots</h2>
{{#plots}}
<figure>
<img src="data:image/png;base64,{{png}}" alt="{{description}}" />
<figcaption>{{title}}</figcaption>
</figure>
{{/plots}}
{{/hasPlots}}
{{#hasProbe}}
<h2>The file</h2>
{{#probe}}
<h3>{{title}}</h3>
<table>
{{#facts}}<tr><th>{{name}}</th><td>{{value}}</td></tr>
{{/facts}}
</table>
{{/probe}}
{{/hasProbe}}
<h2>Settings</h2>
<p>{{settingsSource}}</p>
{{#hasSettings}}
<table>
{{#settings}}<tr><th>{{name}}</th><td>{{value}}</td></tr>
{{/settings}}
</table>
{{/hasSettings}}
</body>
</html>
)";

const char* const IndexTemplate = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8" />
<meta name="viewport" content="width=device-width, initial-scale=1" />
<title>QA reports: {{count}}</title>
{{&style}}
</head>
<body>
<h1>QA reports: {{count}}</h1>
<table>
<tr><th>File</th><th>Duration</th>{{#tests}}<th>{{name}}</th>{{/tests}}{{#compliance}}<th>compliance</th>{{/compliance}}</tr>
{{#entries}}
<tr><td><a href="{{href}}">{{media}}</a></td>{{#problem}}<td class="problem" colspan="{{span}}">could not be checked: {{problem}}</td>{{/problem}}{{^problem}}<td>{{duration}}</td>{{#cells}}<td class="{{class}}">{{word}}</td>{{/cells}}{{/problem}}</tr>
{{/entries}}
</table>
</body>
</html>
)";

std::string base64(const std::vector<unsigned char>& bytes)
{
    if (bytes.empty())
        return {};
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length
        = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(std::max(length, 0)));
    return text;
}

// A page's file name in a link: everything but the unreserved characters
// percent-encoded, so that no name can make the link say something else.
std::string linkTo(const std::string& name)
{
    std::string href;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~') {
            href += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", u);
            href += escaped;
        }
    }
    return href;
}

std::string verdictClass(const QAReportVerdict& verdict)
{
    return verdict.pass ? (*verdict.pass ? "pass" : "fail") : "none";
}

std::string baseName(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

data factList(const std::vector<QAReportFact>& facts)
{
    data list{data::type::list};
    for (const QAReportFact& fact : facts) {
        data item;
        item.set("name", fact.name);
        item.set("value", fact.value);
        list.push_back(item);
    }
    return list;
}

std::string render(const char* text, const data& context)
{
    mustache page{std::string(text)};
    std::string html = page.render(context);
    // The templates are the library's own: one that does not parse is a
    // fault of this file, not of the input.
    if (!page.is_valid())
        throw std::logic_error("the QA report template cannot be read: " + page.error_message());
    return html;
}

} // namespace

namespace QAReportPage {

std::string page(const QAReport& report)
{
    data context;
    context.set("style", Style);
    context.set("name", baseName(report.media));
    context.set("media", report.media);
    if (!report.duration.empty())
        context.set("duration", report.duration);
    if (report.problem)
        context.set("problem", *report.problem);
    data verdicts{data::type::list};
    for (const QAReportVerdict& verdict : report.verdicts) {
        data row;
        row.set("test", verdict.test);
        row.set("word", verdict.word);
        row.set("class", verdictClass(verdict));
        row.set("summary", verdict.summary);
        data details{data::type::list};
        for (const std::string& line : verdict.details) {
            data item;
            item.set("line", line);
            details.push_back(item);
        }
        row.set("details", details);
        row.set("hasDetails", verdict.details.empty() ? data::type::bool_false : data::type::bool_true);
        verdicts.push_back(row);
    }
    context.set("verdicts", verdicts);
    context.set("hasVerdicts", report.verdicts.empty() ? data::type::bool_false : data::type::bool_true);
    data plots{data::type::list};
    for (const QAReportPlot& plot : report.plots) {
        data item;
        item.set("title", plot.title);
        item.set("description", plot.description);
        item.set("png", base64(plot.png));
        plots.push_back(item);
    }
    context.set("plots", plots);
    context.set("hasPlots", report.plots.empty() ? data::type::bool_false : data::type::bool_true);
    data probe{data::type::list};
    for (const QAReportGroup& group : report.probe) {
        data item;
        item.set("title", group.title);
        item.set("facts", factList(group.facts));
        probe.push_back(item);
    }
    context.set("probe", probe);
    context.set("hasProbe", report.probe.empty() ? data::type::bool_false : data::type::bool_true);
    context.set("settingsSource", report.settingsSource);
    context.set("settings", factList(report.settings));
    context.set("hasSettings", report.settings.empty() ? data::type::bool_false : data::type::bool_true);
    return render(PageTemplate, context);
}

std::string index(const std::vector<QAReportIndexEntry>& entries, const std::vector<std::string>& tests)
{
    data context;
    context.set("style", Style);
    context.set("count", entries.size() == 1 ? std::string("1 file") : std::to_string(entries.size()) + " files");
    data heads{data::type::list};
    for (const std::string& test : tests) {
        data head;
        head.set("name", test);
        heads.push_back(head);
    }
    context.set("tests", heads);
    const bool compliance = std::any_of(entries.begin(), entries.end(),
                                        [](const QAReportIndexEntry& entry) { return entry.compliance.has_value(); });
    context.set("compliance", compliance ? data::type::bool_true : data::type::bool_false);
    const size_t columns = tests.size() + 1 + (compliance ? 1 : 0);
    data rows{data::type::list};
    for (const QAReportIndexEntry& entry : entries) {
        data row;
        row.set("media", entry.media);
        row.set("href", linkTo(entry.page));
        row.set("duration", entry.duration);
        if (entry.problem) {
            row.set("problem", *entry.problem);
            row.set("span", std::to_string(columns));
        }
        data cells{data::type::list};
        for (const std::string& test : tests) {
            const auto found = std::find_if(entry.verdicts.begin(), entry.verdicts.end(),
                                            [&](const QAReportVerdict& verdict) { return verdict.test == test; });
            data cell;
            cell.set("word", found == entry.verdicts.end() ? std::string("-") : found->word);
            cell.set("class", found == entry.verdicts.end() ? std::string("none") : verdictClass(*found));
            cells.push_back(cell);
        }
        if (compliance) {
            data cell;
            cell.set("word", entry.compliance ? (*entry.compliance ? "pass" : "fail") : "-");
            cell.set("class", entry.compliance ? (*entry.compliance ? "pass" : "fail") : "none");
            cells.push_back(cell);
        }
        row.set("cells", cells);
        rows.push_back(row);
    }
    context.set("entries", rows);
    return render(IndexTemplate, context);
}

} // namespace QAReportPage
