#include "TestCatalogue.h"

#include "QATester.h"

#include <algorithm>

const std::vector<std::string>& knownTestNames()
{
    static const std::vector<std::string> names
        = {"validate", "gamut",     "chroma",   "levels",  "loudness",    "mono",     "phase",
           "field",    "framerate", "pulldown", "tearing", "transitions", "timecode", "dropframe"};
    return names;
}

const std::vector<CatalogueTest>& availableTests()
{
    static const std::vector<CatalogueTest> tests = {
        {"validate",
         [](QATester& tester) {
             const bool valid = tester.isValidFile();
             return CatalogueTest::Outcome{valid, valid ? "valid" : "not valid"};
         }},
    };
    return tests;
}

const CatalogueTest* findTest(const std::string& name)
{
    const auto& tests = availableTests();
    auto it = std::find_if(tests.begin(), tests.end(), [&](const CatalogueTest& test) { return test.name == name; });
    return it == tests.end() ? nullptr : &*it;
}
