/*
 * Exercises the coroutine layer from the main queue, from serial queues and from plain threads:
 * hopping with resumeOn, starting work with spawn, calling a worker with runOn, and cancelling
 * through a TaskHandle. The bodies note where they ran in flags, a step list or a probe owned by
 * the test, and the test reads these once a wait reports the end. Because bodies reach those
 * locals by reference, the wait also keeps them alive long enough. Cases that differ only in
 * executor, caller or exception share one parameterized test.
 */
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/concurrency/TaskHandle.hpp"

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "tests/support/FakeClock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <thread>

namespace veltrin::platform {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

TEST(Cancellation, checkThrowsOnlyOnceStopWasRequested)
{
    std::stop_source source;
    EXPECT_NO_THROW(checkCancellation(source.get_token()));
    // A default-made token has no stop state and can never report a stop, so code run without a
    // source passes the check.
    EXPECT_NO_THROW(checkCancellation(std::stop_token {}));
    source.request_stop();
    EXPECT_THROW(checkCancellation(source.get_token()), CancellationError);
}

// Records where a hop leaves the coroutine; the test adds "returned" when the
// call gives control back, so the order shows whether a hop was inline.
QCoro::Task<> hopThereAndBack(SerialQueue& queue, std::vector<std::string>& steps)
{
    // QCoro::Task starts eagerly, so this step is recorded inside the call itself, before the
    // first hop.
    steps.push_back("started");
    co_await resumeOn(queue);
    steps.push_back(queue.isCurrent() ? "on queue" : "not on queue");
    co_await resumeOn(MainQueue::shared());
    steps.push_back(MainQueue::isMain() ? "on main" : "not on main");
}

TEST(ResumeOn, continuesAsALaterWorkItemOfTheTarget)
{
    SerialQueue queue(QStringLiteral("test.hop"));
    // The queue stays busy until the call has returned, so a hop that is a
    // later item runs after "returned" and the two threads never write the
    // steps at once; a hop that ran inline or waited for the queue would
    // break the order (the bound only keeps such a fault from hanging).
    std::binary_semaphore returned { 0 };
    queue.post([&] { (void)returned.try_acquire_for(10s); });
    std::vector<std::string> steps;
    auto task = hopThereAndBack(queue, steps);
    steps.push_back("returned");
    // Must follow the push of "returned": the release and the acquire on the queue also order that
    // write before the queue's own push.
    returned.release();
    complete(task);
    EXPECT_EQ(steps, (std::vector<std::string> { "started", "returned", "on queue", "on main" }));
}

class SpawnOn : public ::testing::TestWithParam<On> { };

TEST_P(SpawnOn, startsOnALaterTurnOfItsExecutorAndKeepsTheBodyAlive)
{
    SerialQueue serial(QStringLiteral("test.spawn"));
    Executor& executor = executorFor(GetParam(), serial);
    std::atomic<bool> entered { false };
    std::atomic<bool> onExecutor { false };
    std::atomic<bool> capturesSurvived { false };
    // Starts out true so that the test fails if the assignment below is never reached.
    bool enteredInline = true;
    TaskHandle handle;
    // Captured by value, so reading it after the hop goes through the closure object, which a
    // coroutine lambda's frame refers to but does not hold.
    const auto marker = std::make_shared<int>(42);
    // Spawning from within an item of the same executor is where an inline start would be
    // possible. The item still occupies the executor when `entered` is read, so a body queued as a
    // later item cannot have begun.
    runAsItemOf(executor, [&] {
        // A coroutine lambda with captures: spawn must keep it alive across
        // the body's suspension.
        handle = spawn(executor, [&, marker](std::stop_token) -> QCoro::Task<> {
            entered = true;
            onExecutor = executor.isCurrent();
            co_await resumeOn(executor);
            capturesSurvived = *marker == 42;
        });
        enteredInline = entered.load();
    });
    EXPECT_FALSE(enteredInline);
    ASSERT_TRUE(waitUntil([&] { return handle.isFinished(); }));
    EXPECT_TRUE(onExecutor);
    EXPECT_TRUE(capturesSurvived);
}

INSTANTIATE_TEST_SUITE_P(Executors, SpawnOn, ::testing::Values(On::main, On::serial),
    [](const auto& info) { return std::string(name(info.param)); });

enum class From { main, serial, plainThread };

struct CurrentCase {
    const char* name;
    From from;
    // Where the body should run: true for the serial queue, false for the main queue. The test
    // checks both flags, so running on neither fails as well.
    bool expectsSerial;
};

class SpawnOnCurrent : public ::testing::TestWithParam<CurrentCase> { };

TEST_P(SpawnOnCurrent, runsOnTheCallersExecutorElseOnMain)
{
    SerialQueue serial(QStringLiteral("test.spawn.current"));
    std::atomic<bool> onMain { false };
    std::atomic<bool> onSerial { false };
    std::atomic<bool> done { false };
    const auto start = [&] {
        spawn([&](std::stop_token) -> QCoro::Task<> {
            onMain = MainQueue::isMain();
            onSerial = serial.isCurrent();
            // Set last, so once the test sees it, both flags above hold their final values.
            done = true;
            co_return;
        });
    };
    switch (GetParam().from) {
    case From::main:
        start();
        break;
    case From::serial:
        // The sync returns when `start` has run on the queue; the spawned body may still be
        // waiting for its turn, hence the wait below.
        serial.sync(start);
        break;
    case From::plainThread:
        // This thread belongs to neither queue, so `onMain` being true shows that the body was
        // handed over and not run where spawn was called.
        std::thread(start).join();
        break;
    }
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(onSerial.load(), GetParam().expectsSerial);
    EXPECT_EQ(onMain.load(), !GetParam().expectsSerial);
}

INSTANTIATE_TEST_SUITE_P(Callers, SpawnOnCurrent,
    ::testing::Values(CurrentCase { "main", From::main, false }, CurrentCase { "serial_queue", From::serial, true },
        CurrentCase { "plain_thread", From::plainThread, false }),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    std::function<void()> raise;
    std::optional<QString> logged; // a text the one log line contains; nullopt: no line
};

class SpawnedFailure : public ::testing::TestWithParam<FailureCase> { };

// Takes the callable by value so that the coroutine frame owns a copy; a reference could dangle
// once the hop has let the caller go on.
QCoro::Task<> failingBody(std::function<void()> raise)
{
    // Hopping first puts the throw in a resumed coroutine, after the call that started it has
    // returned, so no caller is left on the stack to catch it.
    co_await resumeOn(MainQueue::shared());
    raise();
}

TEST_P(SpawnedFailure, neverEscapesAndIsLoggedUnlessItIsCancellation)
{
    // Capturing starts before the spawn, so a line logged at any point of the task's run is
    // counted.
    LogCapture log;
    const auto handle = spawn([raise = GetParam().raise](std::stop_token) { return failingBody(raise); });
    ASSERT_TRUE(waitUntil([&] { return handle.isFinished(); }));
    // Reading the lines here relies on a failure being logged before the handle reports that it is
    // finished.
    const auto lines = log.lines();
    if (!GetParam().logged) {
        EXPECT_TRUE(lines.empty());
        return;
    }
    // An ASSERT, because the checks below index the first line and must not run on an empty list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Log::Level::error);
    EXPECT_EQ(lines[0].subsystem, QStringLiteral("app.veltrin"));
    EXPECT_EQ(lines[0].category, QStringLiteral("tasks"));
    EXPECT_TRUE(lines[0].message.contains(*GetParam().logged)) << lines[0].message.toStdString();
}

// The thrown 7 is no std::exception and has no what() text, so its line is recognised by the words
// "unknown type" instead.
INSTANTIATE_TEST_SUITE_P(Failures, SpawnedFailure,
    ::testing::Values(FailureCase { "cancellation", [] { throw CancellationError {}; }, std::nullopt },
        FailureCase {
            "standard_exception", [] { throw std::runtime_error("disk full"); }, QStringLiteral("disk full") },
        FailureCase { "other_exception", [] { throw 7; }, QStringLiteral("unknown type") }),
    [](const auto& info) { return std::string(info.param.name); });

QCoro::Task<> sleepUntilCancelled(std::atomic<bool>& cancelled, std::stop_token token)
{
    try {
        co_await ContinuousClock::shared().sleep(1h, token);
    } catch (const CancellationError&) {
        cancelled = true;
        // Rethrown so that the flag only observes the cancellation and the task still ends by it.
        throw;
    }
}

TEST(TaskHandle, cancelStopsTheTokenTheBodyWaitsWith)
{
    testing::FakeClock clock;
    // In place before the spawn, because the body asks for the shared clock when it runs. The test
    // never advances the fake clock, so the one-hour sleep is left to end by cancellation.
    const testing::UseFakeClock useClock(clock);
    std::atomic<bool> cancelled { false };
    auto handle = spawn([&](std::stop_token token) { return sleepUntilCancelled(cancelled, token); });
    // Cancelling before the body sleeps would test a task that never started, which is the next
    // test's case.
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; }));
    EXPECT_FALSE(handle.isFinished());

    // Cancelling a copy on another thread while watching the original shows that both handles
    // stand for one task.
    TaskHandle copy = handle;
    std::thread([copy]() mutable { copy.cancel(); }).join();
    ASSERT_TRUE(waitUntil([&] { return handle.isFinished(); }));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST(TaskHandle, aTaskCancelledBeforeItsTurnNeverStartsItsBody)
{
    // The body stands for one that reads its object, cancelled by the
    // object's end before the executor's turn came.
    bool started = false;
    auto handle = spawn([&](std::stop_token) -> QCoro::Task<> {
        started = true;
        co_return;
    });
    // The main queue gets no turn between the spawn and this call, so the cancel comes first
    // without a race.
    handle.cancel();
    ASSERT_TRUE(waitUntil([&] { return handle.isFinished(); }));
    EXPECT_FALSE(started);
}

TEST(TaskHandle, aHandleToNoTaskIsFinished)
{
    TaskHandle none;
    none.cancel();
    EXPECT_TRUE(none.isFinished());
}

enum class Body { plain, coroutine };

// Who calls, what kind of body, whether the body throws.
using RunOnCase = std::tuple<On, Body, bool>;

// Appends the kind of body and its ending to the caller's name, such as "_coroutine_throwing" for
// Body::coroutine with true. GoogleTest takes only letters, digits and underscores in these names.
std::string runOnCaseName(const ::testing::TestParamInfo<RunOnCase>& info)
{
    const auto& [caller, body, throws] = info.param;
    return std::string(name(caller)) + (body == Body::plain ? "_plain" : "_coroutine")
        + (throws ? "_throwing" : "_returning");
}

// What one call leaves behind for the test. The initial 0 and empty text are expected values too:
// a throwing call must leave `result` at 0, and a returning one must leave `error` empty. The
// plain string may be read across threads only after `done` is seen as true.
struct RunOnProbe {
    std::atomic<bool> bodyOnWorker { false };
    std::atomic<bool> backOnCaller { false };
    std::atomic<int> result { 0 };
    std::string error; // written before `done`
    std::atomic<bool> done { false };
};

// Calls into `worker` from the current executor. The coroutine body visits
// `elsewhere` and comes back, as a worker's call may interleave at an await.
QCoro::Task<> callWorker(Executor& worker, Executor& elsewhere, Body body, bool throws, RunOnProbe& probe)
{
    // Taken before the first await, while still on the caller. It is dereferenced at the end, so
    // this coroutine must be started from an item of an executor.
    Executor* caller = Executor::current();
    try {
        int value = 0;
        if (body == Body::plain) {
            value = co_await runOn(worker, [&worker, &probe, throws] {
                probe.bodyOnWorker = worker.isCurrent();
                if (throws)
                    throw std::runtime_error("worker failed");
                return 42;
            });
        } else {
            // The closure is a temporary of this co_await expression, so it stays in the waiting
            // frame until the answer arrives, across both hops of the body.
            value = co_await runOn(worker, [&worker, &elsewhere, &probe, throws]() -> QCoro::Task<int> {
                co_await resumeOn(elsewhere);
                co_await resumeOn(worker);
                probe.bodyOnWorker = worker.isCurrent();
                if (throws)
                    throw std::runtime_error("worker failed");
                co_return 42;
            });
        }
        probe.result = value;
    } catch (const std::runtime_error& error) {
        // An exception thrown on the worker surfaces at the co_await, which skips the assignment
        // to `probe.result`.
        probe.error = error.what();
    }
    probe.backOnCaller = caller->isCurrent();
    // The last access to the probe: from here on the test may return and destroy it.
    probe.done = true;
}

class RunOn : public ::testing::TestWithParam<RunOnCase> { };

TEST_P(RunOn, runsTheBodyOnTheWorkerAndAnswersOnTheCallersExecutor)
{
    const auto& [caller, body, throws] = GetParam();
    SerialQueue worker(QStringLiteral("test.worker"));
    SerialQueue elsewhere(QStringLiteral("test.elsewhere"));
    SerialQueue callerQueue(QStringLiteral("test.caller"));
    RunOnProbe probe;
    // The returned task is dropped, so the test learns of the end from `probe.done` alone.
    runAsItemOf(executorFor(caller, callerQueue), [&] { callWorker(worker, elsewhere, body, throws, probe); });

    ASSERT_TRUE(waitUntil([&] { return probe.done.load(); }));
    EXPECT_TRUE(probe.bodyOnWorker);
    EXPECT_TRUE(probe.backOnCaller);
    if (throws) {
        EXPECT_EQ(probe.error, "worker failed");
        EXPECT_EQ(probe.result, 0);
    } else {
        EXPECT_EQ(probe.error, "");
        EXPECT_EQ(probe.result, 42);
    }
}

// Two callers, two kinds of body and two endings combine to 2 x 2 x 2 = 8 cases.
INSTANTIATE_TEST_SUITE_P(Calls, RunOn,
    ::testing::Combine(
        ::testing::Values(On::main, On::serial), ::testing::Values(Body::plain, Body::coroutine), ::testing::Bool()),
    runOnCaseName);

TEST(RunOn, failsWithoutRunningTheBodyOnAThreadWithoutAnExecutor)
{
    SerialQueue worker(QStringLiteral("test.worker.unreachable"));
    std::atomic<bool> bodyRan { false };
    bool threwLogicError = false;
    std::thread([&] {
        // Called outside the try on purpose of the check: the error has to arrive through the
        // task. Thrown from the call itself, it would escape the thread function and end the
        // process.
        auto task = runOn(worker, [&] { bodyRan = true; });
        try {
            outcome(task);
        } catch (const std::logic_error&) {
            threwLogicError = true;
        }
    }).join();
    EXPECT_TRUE(threwLogicError);
    // An empty item works as a barrier: a body posted to this serial queue earlier would have run
    // before it, so the flag is final afterwards.
    worker.sync([] {});
    EXPECT_FALSE(bodyRan);
}

// An executor that takes no more work, as the main queue once the
// application object is gone.
class ClosedExecutor final : public Executor {
public:
    void post(std::function<void()>) override { throw std::logic_error("closed"); }
    [[nodiscard]] bool isCurrent() const override { return false; }
};

TEST(ResumeOn, aTargetThatTakesNoWorkLeavesTheCoroutineSuspended)
{
    ClosedExecutor closed;
    bool before = false;
    bool after = false;
    bool failed = false;
    auto hop = [&]() -> QCoro::Task<> {
        before = true;
        try {
            co_await resumeOn(closed);
            after = true;
        } catch (const std::logic_error&) {
            failed = true;
        }
    };
    // Dropping the task would destroy its suspended frame, which is what the
    // end of a process does not do: it is kept.
    static std::optional<QCoro::Task<>> kept;
    // The kept frame refers to the lambda and to this test's locals, which end with the test, so
    // it must never be resumed later.
    kept.emplace(hop());
    EXPECT_TRUE(before);
    EXPECT_FALSE(after) << "the rest ran on the thread that hopped";
    EXPECT_FALSE(failed) << "the error was thrown into the coroutine";
}

} // namespace
} // namespace veltrin::platform
