/*
 * Checks that a Continuation hands its outcome, whether a value, a plain completion or an
 * exception, to the coroutine awaiting it. The answering side and the coroutine hold separate
 * copies, so the cases also rely on copies sharing one outcome. The answer is given either before
 * the await, which then must not suspend, or from another thread during it. What a second outcome
 * does depends on the build: with QT_NO_DEBUG it is logged, otherwise it ends the process.
 */
#include "platform/concurrency/Continuation.hpp"

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace veltrin::platform {
namespace {

using testing::waitUntil;

enum class Outcome { value, voidValue, failure };
enum class When { beforeTheAwait, whileAwaiting };

using ContinuationCase = std::tuple<Outcome, When>;

struct AwaitProbe {
    std::optional<int> value;
    bool resumed = false; // for Continuation<void>
    std::string error;
    bool onMain = false;
    bool done = false; // all fields are written and read on the main thread
};

// Takes its own copy of the continuation, which lives in the coroutine for as long as it is
// suspended. Only std::runtime_error is recorded, the type that the failure cases use.
QCoro::Task<> awaitValue(Continuation<int> continuation, AwaitProbe& probe)
{
    try {
        probe.value = co_await continuation;
    } catch (const std::runtime_error& error) {
        probe.error = error.what();
    }
    probe.onMain = MainQueue::isMain();
    probe.done = true;
}

// There is no value to store, so reaching the line after the await is itself the proof of the
// outcome.
QCoro::Task<> awaitVoid(Continuation<> continuation, AwaitProbe& probe)
{
    co_await continuation;
    probe.resumed = true;
    probe.onMain = MainQueue::isMain();
    probe.done = true;
}

std::string outcomeCaseName(const ::testing::TestParamInfo<ContinuationCase>& info)
{
    const auto [outcome, when] = info.param;
    const char* kind = outcome == Outcome::value ? "value" : outcome == Outcome::voidValue ? "void" : "failure";
    return std::string(kind) + (when == When::beforeTheAwait ? "_before_the_await" : "_while_awaiting");
}

class ContinuationOutcome : public ::testing::TestWithParam<ContinuationCase> { };

TEST_P(ContinuationOutcome, resumesTheAwaitingCoroutineOnItsExecutorWithTheOutcome)
{
    const auto [outcome, when] = GetParam();
    Continuation<int> valued;
    Continuation<> plain;
    // Captures copies, so the same lambda can run in place or be handed to another thread.
    auto answer = [valued, plain, outcome]() mutable {
        switch (outcome) {
        case Outcome::value:
            valued.resume(9);
            break;
        case Outcome::voidValue:
            plain.resume();
            break;
        case Outcome::failure:
            // Wraps the exception without throwing it here; it is thrown where the coroutine
            // awaits.
            valued.fail(std::make_exception_ptr(std::runtime_error("refused")));
            break;
        }
    };
    const auto start = [&](AwaitProbe& probe) {
        if (outcome == Outcome::voidValue)
            awaitVoid(plain, probe);
        else
            awaitValue(valued, probe);
    };

    AwaitProbe probe;
    if (when == When::beforeTheAwait) {
        answer();
        start(probe);
        EXPECT_TRUE(probe.done) << "an outcome already there needs no suspension";
    } else {
        start(probe);
        EXPECT_FALSE(probe.done);
        // After the join the outcome is set, but the coroutine resumes only when waitUntil turns
        // the main loop. That keeps the plain fields of the probe on one thread.
        std::thread(answer).join();
        ASSERT_TRUE(waitUntil([&] { return probe.done; }));
    }
    EXPECT_TRUE(probe.onMain);
    switch (outcome) {
    case Outcome::value:
        EXPECT_EQ(probe.value, 9);
        break;
    case Outcome::voidValue:
        EXPECT_TRUE(probe.resumed);
        break;
    case Outcome::failure:
        EXPECT_EQ(probe.error, "refused");
        // A failure must leave the value unset, not merely add an error.
        EXPECT_EQ(probe.value, std::nullopt);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ContinuationOutcome,
    ::testing::Combine(::testing::Values(Outcome::value, Outcome::voidValue, Outcome::failure),
        ::testing::Values(When::beforeTheAwait, When::whileAwaiting)),
    outcomeCaseName);

#ifdef QT_NO_DEBUG
// All three outcomes are given before the main loop turns, so the later two arrive while the
// coroutine has yet to resume with the first and must not replace it.
TEST(Continuation, onlyTheFirstOutcomeTakesEffectAndLaterOnesAreLogged)
{
    LogCapture log;
    Continuation<int> continuation;
    AwaitProbe probe;
    awaitValue(continuation, probe);
    continuation.resume(1);
    continuation.resume(2);
    continuation.fail(std::make_exception_ptr(std::runtime_error("late")));
    ASSERT_TRUE(waitUntil([&] { return probe.done; }));
    EXPECT_EQ(probe.value, 1);
    EXPECT_EQ(probe.error, "");
    const auto lines = log.lines();
    // Three outcomes were given and the first was taken, which leaves two fault lines.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.level, Log::Level::fault);
        EXPECT_EQ(line.category, QStringLiteral("tasks"));
    }
}
#else
TEST(ContinuationDeathTest, aSecondOutcomeAssertsInDebugBuilds)
{
    // The block runs in a child process, so the assertion ends that one and not the test run; the
    // text is matched against what the child wrote to its error output.
    EXPECT_DEATH(
        {
            Continuation<int> continuation;
            continuation.resume(1);
            continuation.resume(2);
        },
        "resumed more than once");
}
#endif

} // namespace
} // namespace veltrin::platform
