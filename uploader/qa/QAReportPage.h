#pragma once

#include <optional>
#include <string>
#include <vector>

// The QA report a person reads: one self-contained HTML page per media file,
// and an index page over a batch of them. Free of Qt and of the engine, so
// that qatester writes it and the uploader's import sheet can show it.
//
// The pages need nothing but themselves: no script, no style sheet, font or
// image from elsewhere (the plots are inline `data:` PNG images), so they
// open offline in any browser or web view. Every text given here is escaped
// for HTML, whatever the file or its metadata put in it.

// One named fact: ("codec", "mpeg2video"), ("QATesterSlateSeconds", "5").
struct QAReportFact {
    std::string name;
    std::string value;
};

// Facts under one heading: the container, or one stream.
struct QAReportGroup {
    std::string title;
    std::vector<QAReportFact> facts;
};

// One test's verdict.
struct QAReportVerdict {
    std::string test;
    // In a word or two: "pass", "fail", "none", or what the test found.
    std::string word;
    // Passed or failed; nothing for a test that judges nothing.
    std::optional<bool> pass;
    // The verdict in words with its figures, and lines under it.
    std::string summary;
    std::vector<std::string> details;
};

// A plot shown in the page.
struct QAReportPlot {
    std::string title;
    // What the picture shows, for a reader who cannot see it (its alt text).
    std::string description;
    std::vector<unsigned char> png;
};

// What one file's page shows.
struct QAReport {
    // The file as the user named it.
    std::string media;
    // Why the file could not be read; then the page shows no verdicts.
    std::optional<std::string> problem;
    std::string duration;
    std::vector<QAReportVerdict> verdicts;
    // The file's probe facts: the container first, then each stream.
    std::vector<QAReportGroup> probe;
    std::vector<QAReportPlot> plots;
    // Where the settings came from, and the settings the tests read.
    std::string settingsSource;
    std::vector<QAReportFact> settings;
};

// One file's line in the index page.
struct QAReportIndexEntry {
    std::string media;
    // Its page's file name, beside the index.
    std::string page;
    std::string duration;
    std::optional<std::string> problem;
    std::vector<QAReportVerdict> verdicts;
    // The delivery profile's verdict, when one was asked for.
    std::optional<bool> compliance;
};

namespace QAReportPage {

// The page of one file.
std::string page(const QAReport& report);

// The index of a batch: a table with a line per file linking its page, with
// a column per test named in `tests` (a file without that test shows "-"),
// and one of the profile's compliance when an entry has it.
std::string index(const std::vector<QAReportIndexEntry>& entries, const std::vector<std::string>& tests);

} // namespace QAReportPage
