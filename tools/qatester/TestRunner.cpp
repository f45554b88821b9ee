#include "qatester/TestRunner.h"

#include "QATester.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>

std::vector<TestReport> runTests(const std::vector<const CatalogueTest*>& tests, int jobs,
                                 const std::function<std::unique_ptr<QATester>(QAListener*)>& makeTester,
                                 const std::function<CatalogueTest::Outcome(const CatalogueTest&, QATester&)>& run,
                                 ProgressBoard* board)
{
    std::vector<TestReport> reports(tests.size());
    std::vector<size_t> onCaller;
    std::vector<size_t> onPool;
    for (size_t k = 0; k < tests.size(); ++k)
        (tests[k]->opensWindows ? onCaller : onPool).push_back(k);
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    const auto work = [&](const std::function<std::optional<size_t>()>& take) {
        CliListener listener(board);
        std::unique_ptr<QATester> tester;
        try {
            for (std::optional<size_t> k = take(); k && !failed; k = take()) {
                if (!tester)
                    tester = makeTester(&listener);
                const CatalogueTest& test = *tests[*k];
                listener.beginTest(test.name);
                CatalogueTest::Outcome outcome = run(test, *tester);
                listener.endTest();
                reports[*k] = {test.name, std::move(outcome), listener.currentTestCalls(),
                               listener.currentStreamSetupExceptions(), listener.currentPixelFormatExceptions()};
            }
        } catch (...) {
            // The first failure ends the run; the other threads finish the
            // test they are in.
            if (!failed.exchange(true))
                failure = std::current_exception();
        }
    };
    const auto takeFrom = [&next](const std::vector<size_t>& order) {
        return [&next, &order]() -> std::optional<size_t> {
            const size_t at = next++;
            return at < order.size() ? std::optional<size_t>(order[at]) : std::nullopt;
        };
    };
    const size_t threads
        = std::clamp<size_t>(static_cast<size_t>(std::max(jobs, 1)), 1, std::max<size_t>(tests.size(), 1));
    if (threads == 1) {
        std::vector<size_t> all(tests.size());
        for (size_t k = 0; k < all.size(); ++k)
            all[k] = k;
        work(takeFrom(all));
    } else {
        std::vector<std::thread> pool;
        for (size_t t = 0; t < threads && t < onPool.size(); ++t)
            pool.emplace_back(work, takeFrom(onPool));
        size_t callerNext = 0;
        work([&]() -> std::optional<size_t> {
            return callerNext < onCaller.size() ? std::optional<size_t>(onCaller[callerNext++]) : std::nullopt;
        });
        for (std::thread& thread : pool)
            thread.join();
    }
    if (failure)
        std::rethrow_exception(failure);
    return reports;
}
