/*
 * Checks sleeping on the real boot-time clock and on a fake clock whose time the tests move with
 * advance(). Sleeping coroutines are started without being awaited: each runs up to its first
 * suspension inside the call and later reports through a probe or a vector, which must outlive it.
 * Sleepers on the main thread resume only while the event loop turns, so the tests call waitUntil
 * or drainEvents before judging a result.
 */
#include "platform/concurrency/BootTimeClock.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "tests/support/FakeClock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

namespace veltrin::platform {
namespace {

using namespace std::chrono_literals;
using Duration = ContinuousClock::Duration;
using testing::waitUntil;

// Asks the system directly, so the clock under test is compared with its source and not with
// itself.
Duration bootTime()
{
    timespec time {};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    // Seconds and nanoseconds add up in one unit: 2 s and 5 ns become 2,000,000,005 ns.
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

TEST(BootTimeClock, readsTheBootTimeClock)
{
    BootTimeClock clock;
    // The two direct readings bracket the tested one. Equality is allowed, since readings close
    // together may give the same time.
    const Duration before = bootTime();
    const Duration now = clock.now();
    const Duration after = bootTime();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(ContinuousClock, sharedIsTheSystemClockUnlessAFakeIsInstalled)
{
    // The cast answers null for a clock of another type, so this checks the dynamic type behind
    // the shared reference.
    EXPECT_NE(dynamic_cast<BootTimeClock*>(&ContinuousClock::shared()), nullptr);
    {
        testing::FakeClock fake;
        // Declared after the fake and so destroyed before it: the fake is uninstalled while it
        // still exists.
        const testing::UseFakeClock use(fake);
        EXPECT_EQ(&ContinuousClock::shared(), &fake);
        EXPECT_EQ(ContinuousClock::shared().now(), testing::FakeClock::start);
    }
    EXPECT_NE(dynamic_cast<BootTimeClock*>(&ContinuousClock::shared()), nullptr);
}

// Atomic because the coroutine may finish on a serial queue's thread while the test polls from the
// main thread.
struct SleepProbe {
    std::atomic<bool> onExecutor { false };
    std::atomic<bool> cancelled { false };
    std::atomic<bool> done { false };
    // Stays -1 unless a sleep ran to its end.
    std::atomic<qint64> slept { -1 }; // nanoseconds on the clock
};

// The clock and the probe are held by reference across the suspension; the token is copied into
// the coroutine.
QCoro::Task<> sleepAndRecord(ContinuousClock& clock, Duration duration, std::stop_token token, SleepProbe& probe)
{
    // Taken before the await: asked afterwards, it would name whatever executor the coroutine
    // landed on, and the check below would prove nothing.
    Executor* executor = Executor::current();
    const Duration start = clock.now();
    try {
        co_await clock.sleep(duration, token);
        probe.slept = (clock.now() - start).count();
    } catch (const CancellationError&) {
        probe.cancelled = true;
    }
    probe.onExecutor = executor->isCurrent();
    // Written last, because the tests read the other fields as soon as they see this one.
    probe.done = true;
}

class RealSleep : public ::testing::TestWithParam<On> { };

TEST_P(RealSleep, resumesOnItsExecutorNotBeforeTheDuration)
{
    BootTimeClock clock;
    SerialQueue serial(QStringLiteral("test.sleep"));
    SleepProbe probe;
    // The returned task is dropped on purpose; the coroutine goes on without it and reports
    // through the probe.
    runAsItemOf(executorFor(GetParam(), serial), [&] { sleepAndRecord(clock, 20ms, {}, probe); });
    ASSERT_TRUE(waitUntil([&] { return probe.done.load(); }));
    EXPECT_FALSE(probe.cancelled);
    // Only a lower bound is checked, since a busy machine may resume the sleeper late.
    EXPECT_GE(probe.slept.load(), Duration(20ms).count());
    EXPECT_TRUE(probe.onExecutor);
}

INSTANTIATE_TEST_SUITE_P(Executors, RealSleep, ::testing::Values(On::main, On::serial),
    [](const auto& info) { return std::string(name(info.param)); });

enum class Clock { boot, fake };
enum class Stop { beforeTheCall, whileSleeping };

using StopCase = std::tuple<Clock, Stop>;

class StoppedSleep : public ::testing::TestWithParam<StopCase> {
protected:
    // The cast gives both branches one type; the two clock classes have no common type of their
    // own.
    ContinuousClock& clock()
    {
        return std::get<0>(GetParam()) == Clock::boot ? static_cast<ContinuousClock&>(m_boot) : m_fake;
    }

    BootTimeClock m_boot;
    testing::FakeClock m_fake;
};

// An hour will not pass during the test, so a finished probe means that the stop ended the sleep.
TEST_P(StoppedSleep, throwsCancellationOnItsExecutor)
{
    std::stop_source source;
    SleepProbe probe;
    if (std::get<1>(GetParam()) == Stop::beforeTheCall) {
        source.request_stop();
        auto task = sleepAndRecord(clock(), 1h, source.get_token(), probe);
        EXPECT_TRUE(task.isReady()) << "a stopped token must not suspend";
    } else {
        sleepAndRecord(clock(), 1h, source.get_token(), probe);
        EXPECT_FALSE(probe.done);
        // The stop comes from a thread without an executor, so the onExecutor check shows that the
        // coroutine went back to the main thread instead of running on inside request_stop().
        std::thread([&] { source.request_stop(); }).join();
    }
    ASSERT_TRUE(waitUntil([&] { return probe.done.load(); }));
    EXPECT_TRUE(probe.cancelled);
    EXPECT_TRUE(probe.onExecutor);
    // Tells something in the fake cases only: a cancelled sleeper must no longer be counted.
    EXPECT_EQ(m_fake.sleepers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Clocks, StoppedSleep,
    ::testing::Combine(
        ::testing::Values(Clock::boot, Clock::fake), ::testing::Values(Stop::beforeTheCall, Stop::whileSleeping)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == Clock::boot ? "boot" : "fake")
            + (std::get<1>(info.param) == Stop::beforeTheCall ? "_before_the_call" : "_while_sleeping");
    });

using ShortCase = std::tuple<Clock, Duration>;

class ShortSleep : public ::testing::TestWithParam<ShortCase> { };

// A zero or negative duration is due at once but still suspends: the probe is unfinished right
// after the call, and the sleeper ends when the loop turns, without the fake being advanced.
TEST_P(ShortSleep, stillResumesOnALaterTurn)
{
    BootTimeClock boot;
    testing::FakeClock fake;
    ContinuousClock& clock = std::get<0>(GetParam()) == Clock::boot ? static_cast<ContinuousClock&>(boot) : fake;
    SleepProbe probe;
    sleepAndRecord(clock, std::get<1>(GetParam()), {}, probe);
    EXPECT_FALSE(probe.done);
    ASSERT_TRUE(waitUntil([&] { return probe.done.load(); }));
    EXPECT_FALSE(probe.cancelled);
    EXPECT_TRUE(probe.onExecutor);
    EXPECT_EQ(fake.sleepers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Durations, ShortSleep,
    ::testing::Combine(
        ::testing::Values(Clock::boot, Clock::fake), ::testing::Values(Duration::zero(), Duration(-5ms))),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == Clock::boot ? "boot" : "fake")
            + (std::get<1>(info.param) == Duration::zero() ? "_zero" : "_negative");
    });

// The name is taken by value, as the caller's temporary string is gone before the sleeper wakes.
QCoro::Task<> sleepThenNote(
    testing::FakeClock& clock, Duration duration, std::string name, std::vector<std::string>& woken)
{
    co_await clock.sleep(duration, {});
    woken.push_back(name);
}

TEST(FakeClock, advanceWakesTheDueSleepersInDeadlineOrder)
{
    testing::FakeClock clock;
    std::vector<std::string> woken; // on the main thread only
    sleepThenNote(clock, 30s, "thirty", woken);
    sleepThenNote(clock, 20s, "twenty", woken);
    sleepThenNote(clock, 10s, "ten", woken);
    // Shares its deadline with "twenty" but slept later, so it must also wake later.
    sleepThenNote(clock, 20s, "twenty again", woken);
    EXPECT_EQ(clock.sleepers(), 4);

    // One second short of the earliest deadline. Draining the loop gives a sleeper woken too early
    // the chance to show up.
    clock.advance(9s);
    testing::drainEvents();
    EXPECT_TRUE(woken.empty());

    // 9 s + 16 s = 25 s, which passes the deadlines at 10, 20 and 20 s and leaves the one at 30 s.
    // The count falls within advance(), before the woken coroutines have run.
    clock.advance(16s);
    EXPECT_EQ(clock.now(), testing::FakeClock::start + 25s);
    EXPECT_EQ(clock.sleepers(), 1);
    ASSERT_TRUE(waitUntil([&] { return woken.size() == 3; }));
    EXPECT_EQ(woken, (std::vector<std::string> { "ten", "twenty", "twenty again" }));

    // Reaches 30 s exactly: a deadline equal to the current time counts as due.
    clock.advance(5s);
    ASSERT_TRUE(waitUntil([&] { return woken.size() == 4; }));
    EXPECT_EQ(woken.back(), "thirty");
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST(FakeClock, aSleeperResumesOnTheExecutorItSleptOn)
{
    testing::FakeClock clock;
    SerialQueue serial(QStringLiteral("test.fake.sleep"));
    SleepProbe onMain;
    SleepProbe onSerial;
    sleepAndRecord(clock, 1s, {}, onMain);
    // sync() returns once the coroutine has suspended, so both sleepers are registered before the
    // clock moves.
    serial.sync([&] { sleepAndRecord(clock, 1s, {}, onSerial); });
    EXPECT_EQ(clock.sleepers(), 2);
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return onMain.done && onSerial.done; }));
    EXPECT_TRUE(onMain.onExecutor);
    EXPECT_TRUE(onSerial.onExecutor);
    // Fake time moves by exact steps, so equality can be checked here, unlike with the real clock.
    EXPECT_EQ(onSerial.slept.load(), Duration(1s).count());
}

} // namespace
} // namespace veltrin::platform
