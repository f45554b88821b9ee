#include "qatester/TestRunner.h"

#include "QATester.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

std::vector<TestReport> runTests(const std::vector<const CatalogueTest*>& tests, int jobs,
                                 const std::function<std::unique_ptr<QATester>(QAListener*)>& makeTester,
                                 const std::function<CatalogueTest::Outcome(const CatalogueTest&, QATester&)>& run,
                                 ProgressBoard* board)
{
    std::vector<TestReport> reports(tests.size());
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    const auto work = [&] {
        CliListener listener(board);
        std::unique_ptr<QATester> tester;
        try {
            tester = makeTester(&listener);
            for (size_t k = next++; k < tests.size() && !failed; k = next++) {
                const CatalogueTest& test = *tests[k];
                listener.beginTest(test.name);
                CatalogueTest::Outcome outcome = run(test, *tester);
                listener.endTest();
                reports[k] = {test.name, std::move(outcome), listener.currentTestCalls(),
                              listener.currentStreamSetupExceptions(), listener.currentPixelFormatExceptions()};
            }
        } catch (...) {
            // The first failure ends the run; the other threads finish the
            // test they are in.
            if (!failed.exchange(true))
                failure = std::current_exception();
        }
    };
    const size_t threads
        = std::clamp<size_t>(static_cast<size_t>(std::max(jobs, 1)), 1, std::max<size_t>(tests.size(), 1));
    if (threads == 1) {
        work();
    } else {
        std::vector<std::thread> pool;
        for (size_t t = 0; t < threads; ++t)
            pool.emplace_back(work);
        for (std::thread& thread : pool)
            thread.join();
    }
    if (failure)
        std::rethrow_exception(failure);
    return reports;
}
