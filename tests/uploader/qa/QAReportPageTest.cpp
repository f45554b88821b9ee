#include "qa/QAReportPage.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {

// Every text and attribute value of a page that parses as XML.
struct ParsedPage {
    pugi::xml_document document;
    bool parsed = false;
    std::vector<std::string> texts;

    explicit ParsedPage(const std::string& html)
    {
        parsed = document.load_string(html.c_str(), pugi::parse_default | pugi::parse_doctype);
        for (const pugi::xpath_node& node : document.select_nodes("//node()")) {
            if (node.node().type() == pugi::node_pcdata)
                texts.push_back(node.node().value());
            for (const pugi::xml_attribute attribute : node.node().attributes())
                texts.push_back(attribute.value());
        }
    }
    bool holds(const std::string& text) const
    {
        for (const std::string& each : texts) {
            if (each.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
};

const std::string Hostile = "</td><script>alert('x')</script>&amp;\"<img src=http://example.invalid/>";

} // namespace

// Whatever a file, its tags or the settings bring, the page shows it as
// text: it still parses, holds no element that the text spelled, and every
// text is there as given.
TEST(QAReportPage, ShowsEveryTextItIsGivenAsText)
{
    QAReport report;
    report.media = "/media/" + Hostile + ".mov";
    report.duration = Hostile;
    report.verdicts = {{Hostile, Hostile, true, Hostile, {Hostile}}, {"chroma", "fail", false, "outside", {}}};
    report.probe = {{Hostile, {{Hostile, Hostile}}}};
    report.plots = {{Hostile, Hostile, {0x89, 'P', 'N', 'G'}}};
    report.settingsSource = Hostile;
    report.settings = {{Hostile, Hostile}};
    const ParsedPage page(QAReportPage::page(report));
    ASSERT_TRUE(page.parsed);
    EXPECT_TRUE(page.document.select_nodes("//script").empty());
    EXPECT_EQ(page.document.select_nodes("//img").size(), 1u) << "the plot's alone";
    EXPECT_EQ(std::string(page.document.select_node("//img").node().attribute("src").value()),
              "data:image/png;base64,iVBORw==");
    EXPECT_TRUE(page.holds(report.media));
    size_t count = 0;
    for (const std::string& text : page.texts)
        count += text.find(Hostile) != std::string::npos ? 1 : 0;
    // The path, the duration, the verdict's four texts, the group's three,
    // the plot's two, the source and the setting's two (the title names the
    // file by what follows the text's last '/').
    EXPECT_EQ(count, 14u);
}

// An index links each page by a name that cannot make the link say anything
// else, and shows a file that could not be checked with its reason alone.
TEST(QAReportPage, IndexesEachFileWithItsVerdictsOrItsProblem)
{
    std::vector<QAReportIndexEntry> entries = {
        {"/a.mov", "a.mov.html", "0:02.00", std::nullopt, {{"chroma", "pass", true, "", {}}}, false},
        {"/b c.mov", "b c#?\"../x.html", "", std::string("it is empty"), {}, std::nullopt},
    };
    const ParsedPage index(QAReportPage::index(entries, {"chroma", "loudness"}));
    ASSERT_TRUE(index.parsed);
    const pugi::xpath_node_set rows = index.document.select_nodes("//table/tr");
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::string> cells;
    for (const pugi::xml_node cell : rows[1].node().children("td"))
        cells.push_back(cell.child_value());
    EXPECT_EQ(cells, (std::vector<std::string>{"", "0:02.00", "pass", "-", "fail"}));
    EXPECT_EQ(std::string(rows[1].node().select_node("td/a").node().attribute("href").value()), "a.mov.html");
    EXPECT_EQ(std::string(rows[1].node().select_node("td[3]").node().attribute("class").value()), "pass");
    EXPECT_EQ(std::string(rows[2].node().select_node("td/a").node().attribute("href").value()),
              "b%20c%23%3F%22..%2Fx.html");
    const pugi::xml_node problem = rows[2].node().select_node("td[2]").node();
    EXPECT_EQ(std::string(problem.child_value()), "could not be checked: it is empty");
    EXPECT_EQ(std::string(problem.attribute("colspan").value()), "4");
}

// A file that could not be checked has a page that says why, and no
// verdicts.
TEST(QAReportPage, SaysWhyAFileCouldNotBeChecked)
{
    QAReport report;
    report.media = "/x/missing.mov";
    report.problem = "No such file or directory";
    const ParsedPage page(QAReportPage::page(report));
    ASSERT_TRUE(page.parsed);
    EXPECT_TRUE(page.holds("The file could not be checked: No such file or directory."));
    EXPECT_TRUE(page.document.select_nodes("//h2[text()='Verdicts']").empty());
    EXPECT_TRUE(page.document.select_nodes("//img").empty());
}
