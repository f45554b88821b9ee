#include "qatester/TestRunner.h"

#include "QATester.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <thread>

namespace {

// The engine's name of a test of the catalogue; none for one it has no name for.
std::optional<QA_Test> engineTest(const std::string& name)
{
    static const std::map<std::string, QA_Test> tests = {
        {"validate", QA_TEST_VALIDITY},   {"gamut", QA_TEST_GAMUT},           {"chroma", QA_TEST_CHROMA},
        {"levels", QA_TEST_AUDIO_LEVELS}, {"loudness", QA_TEST_LOUDNESS},     {"mono", QA_TEST_MONO},
        {"phase", QA_TEST_PHASE},         {"field", QA_TEST_FIELD_DOMINANCE}, {"framerate", QA_TEST_FRAME_RATE},
        {"pulldown", QA_TEST_PULLDOWN},   {"tearing", QA_TEST_TEARING},       {"transitions", QA_TEST_TRANSITIONS},
        {"timecode", QA_TEST_TIMECODE},   {"dropframe", QA_TEST_DROP_FRAME},
    };
    const auto found = tests.find(name);
    if (found == tests.end())
        return std::nullopt;
    return found->second;
}

// Every test in one pass over the file, each with a listener of its own.
std::vector<TestReport> runInOnePass(const std::vector<const CatalogueTest*>& tests,
                                     const std::function<std::unique_ptr<QATester>(QAListener*)>& makeTester,
                                     const std::function<CatalogueTest::Outcome(const CatalogueTest&, QATester&)>& run,
                                     ProgressBoard* board)
{
    std::vector<TestReport> reports(tests.size());
    std::vector<std::unique_ptr<CliListener>> listeners;
    std::vector<QAPassTest> pass;
    for (size_t k = 0; k < tests.size(); ++k) {
        listeners.push_back(std::make_unique<CliListener>(board));
        listeners[k]->beginTest(tests[k]->name);
        CliListener* listener = listeners[k].get();
        pass.push_back({*engineTest(tests[k]->name),
                        [&, k, listener](QATester& tester) {
                            reports[k].name = tests[k]->name;
                            reports[k].outcome = run(*tests[k], tester);
                            listener->endTest();
                        },
                        listener});
    }
    std::unique_ptr<QATester> tester = makeTester(listeners.front().get());
    tester->runInOnePass(pass);
    for (size_t k = 0; k < tests.size(); ++k) {
        reports[k].listenerCalls = listeners[k]->currentTestCalls();
        reports[k].streamSetupExceptions = listeners[k]->currentStreamSetupExceptions();
        reports[k].pixelFormatExceptions = listeners[k]->currentPixelFormatExceptions();
    }
    return reports;
}

} // namespace

std::vector<TestReport> runTests(const std::vector<const CatalogueTest*>& tests, int jobs,
                                 const std::function<std::unique_ptr<QATester>(QAListener*)>& makeTester,
                                 const std::function<CatalogueTest::Outcome(const CatalogueTest&, QATester&)>& run,
                                 ProgressBoard* board)
{
    const bool named = std::all_of(tests.begin(), tests.end(),
                                   [](const CatalogueTest* test) { return engineTest(test->name).has_value(); });
    if (tests.size() > 1 && named && !std::getenv("QATESTER_READER_PER_TEST"))
        return runInOnePass(tests, makeTester, run, board);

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
