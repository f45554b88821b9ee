#include "qatester/TestRunner.h"

#include "QATester.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <thread>

namespace {

// One thread's listener and the QATester it runs its tests on.
struct Worker {
    explicit Worker(ProgressBoard* board)
        : listener(board)
    {
    }
    CliListener listener;
    std::unique_ptr<QATester> tester;
};

// Runs `make` with the process's standard output sent nowhere: the engine
// prints its banner there whenever a QATester is made, and a run with several
// shows it once. Only the calling thread runs now, before any test.
template <typename Make> void withoutStandardOutput(Make make)
{
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const bool quiet = saved >= 0 && nowhere >= 0 && dup2(nowhere, STDOUT_FILENO) >= 0;
    if (nowhere >= 0)
        close(nowhere);
    try {
        make();
    } catch (...) {
        std::fflush(stdout);
        if (quiet)
            dup2(saved, STDOUT_FILENO);
        if (saved >= 0)
            close(saved);
        throw;
    }
    std::fflush(stdout);
    if (quiet)
        dup2(saved, STDOUT_FILENO);
    if (saved >= 0)
        close(saved);
}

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
    if (tests.empty())
        return reports;
    std::vector<size_t> onCaller;
    std::vector<size_t> onPool;
    const size_t threads = std::clamp<size_t>(static_cast<size_t>(std::max(jobs, 1)), 1, tests.size());
    for (size_t k = 0; k < tests.size(); ++k)
        (threads > 1 && tests[k]->opensWindows ? onCaller : onPool).push_back(k);

    // The calling thread's worker first, then one per thread of the pool.
    std::vector<std::unique_ptr<Worker>> workers;
    const size_t poolThreads = threads == 1 ? 0 : std::min(threads, onPool.size());
    const size_t count = (threads == 1 || !onCaller.empty() ? 1 : 0) + poolThreads;
    for (size_t w = 0; w < count; ++w) {
        workers.push_back(std::make_unique<Worker>(board));
        Worker& worker = *workers.back();
        if (w == 0)
            worker.tester = makeTester(&worker.listener);
        else
            withoutStandardOutput([&] { worker.tester = makeTester(&worker.listener); });
    }

    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    const auto work = [&](Worker& worker, const std::function<std::optional<size_t>()>& take) {
        try {
            for (std::optional<size_t> k = take(); k && !failed; k = take()) {
                const CatalogueTest& test = *tests[*k];
                worker.listener.beginTest(test.name);
                CatalogueTest::Outcome outcome = run(test, *worker.tester);
                worker.listener.endTest();
                reports[*k]
                    = {test.name, std::move(outcome), worker.listener.currentTestCalls(),
                       worker.listener.currentStreamSetupExceptions(), worker.listener.currentPixelFormatExceptions()};
            }
        } catch (...) {
            // The first failure ends the run; the other threads finish the
            // test they are in.
            if (!failed.exchange(true))
                failure = std::current_exception();
        }
    };
    const auto takeFromPool = [&]() -> std::optional<size_t> {
        const size_t at = next++;
        return at < onPool.size() ? std::optional<size_t>(onPool[at]) : std::nullopt;
    };

    if (threads == 1) {
        work(*workers.front(), takeFromPool);
    } else {
        const size_t firstOfPool = onCaller.empty() ? 0 : 1;
        std::vector<std::thread> pool;
        for (size_t w = firstOfPool; w < workers.size(); ++w)
            pool.emplace_back(work, std::ref(*workers[w]), takeFromPool);
        if (!onCaller.empty()) {
            size_t callerNext = 0;
            work(*workers.front(), [&]() -> std::optional<size_t> {
                return callerNext < onCaller.size() ? std::optional<size_t>(onCaller[callerNext++]) : std::nullopt;
            });
        }
        for (std::thread& thread : pool)
            thread.join();
    }
    if (failure)
        std::rethrow_exception(failure);
    return reports;
}
