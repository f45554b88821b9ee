#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

class Measurements;
class QATester;

// One test the command line can run: its name on the command line, how to
// run it, and its result as the JSON report holds it and as a person reads it
// (a summary, and lines under it for a result with more to say).
struct CatalogueTest {
    struct Outcome {
        nlohmann::json result;
        std::string summary;
        std::vector<std::string> details = {};
    };

    std::string name;
    std::function<Outcome(QATester& tester, Measurements& measurements)> run;
    // It shows windows on a display; see runTests for why that matters.
    bool opensWindows = false;
};

// Every name the command line accepts, in the order the tests run.
const std::vector<std::string>& knownTestNames();

// The tests this engine carries, in the order they run.
const std::vector<CatalogueTest>& availableTests();

// The test of that name, or null when the engine does not carry it.
const CatalogueTest* findTest(const std::string& name);
