#pragma once

#include "qatester/CliListener.h"
#include "qatester/TestCatalogue.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QATester;

// One test's outcome with what the engine told its listener meanwhile.
struct TestReport {
    std::string name;
    CatalogueTest::Outcome outcome;
    // The exception calls, as lines for a reader.
    std::vector<std::string> listenerCalls;
    std::vector<std::string> streamSetupExceptions;
    int pixelFormatExceptions = 0;
};

// Runs several tests in one pass over the file (QATester::runInOnePass), on
// one QATester with a listener per test; the reports are what the tests give
// run one by one. With QATESTER_READER_PER_TEST set in the environment (for
// measuring the difference) or a single test, they run as follows instead.
//
// Runs the tests on up to `jobs` threads. The tests are independent: each
// thread takes the next test not yet begun and runs it on a QATester of its
// own (made by `makeTester` for the thread's listener), for one QATester
// must not run two tests at once. The reports come back in the order of
// `tests`, however the runs overlapped. The tests that open windows run on
// the calling thread: the window system's objects belong to the thread that
// made the first window, and the process tears them down from its main
// thread at exit (from a worker, Qt warns that its timers cannot be stopped).
// The QATesters are made first, on the calling thread; the engine prints its
// banner for the first only.
std::vector<TestReport> runTests(const std::vector<const CatalogueTest*>& tests, int jobs,
                                 const std::function<std::unique_ptr<QATester>(QAListener*)>& makeTester,
                                 const std::function<CatalogueTest::Outcome(const CatalogueTest&, QATester&)>& run,
                                 ProgressBoard* board);
