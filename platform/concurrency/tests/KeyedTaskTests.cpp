/*
 * Checks when a KeyedTask starts, keeps or cancels its body as run() is called with the same or
 * another key, and on cancel() and destruction. The bodies sleep for an hour on the shared clock,
 * which the fixture replaces with a fake, so a body lasts until the test advances the clock or its
 * token is stopped. Each body writes to a journal that is compared as a whole, which checks the
 * order of events as well as their presence.
 */
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/KeyedTask.hpp"

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "tests/support/FakeClock.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace veltrin::platform {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// What the keyed task's bodies did, in order; on the main thread only.
struct Journal {
    std::vector<std::string> events;
};

QCoro::Task<> watch(std::string key, Journal& journal, std::stop_token token)
{
    journal.events.push_back("start " + key);
    try {
        co_await ContinuousClock::shared().sleep(1h, token);
        journal.events.push_back("end " + key);
    } catch (const CancellationError&) {
        journal.events.push_back("cancel " + key);
        // Passed on after noting it, so the body ends as cancelled and not as completed.
        throw;
    }
}

TaskBody watching(const std::string& key, Journal& journal)
{
    // The key is copied because the body may start after the caller's string is gone; the journal
    // is only referenced and must outlive the body.
    return [key, &journal](std::stop_token token) { return watch(key, journal, token); };
}

class KeyedTaskTest : public ::testing::Test {
protected:
    // A cancelled body ends on a later turn; let it end while the journal
    // and the clock it uses are still there.
    ~KeyedTaskTest() override { testing::drainEvents(); }

    testing::FakeClock clock;
    // Follows the clock, so it is destroyed first and uninstalls a fake that still exists.
    const testing::UseFakeClock useClock { clock };
    Journal journal;

    bool eventsAre(const std::vector<std::string>& expected)
    {
        return waitUntil([&] { return journal.events == expected; });
    }
};

TEST_F(KeyedTaskTest, restartsOnlyWhenTheKeyChanges)
{
    KeyedTask task;
    task.run(QStringLiteral("a"), watching("a", journal));
    ASSERT_TRUE(eventsAre({ "start a" }));

    // The different label would make a wrong restart visible as "start a again".
    task.run(QStringLiteral("a"), watching("a again", journal));
    testing::drainEvents();
    EXPECT_EQ(journal.events, (std::vector<std::string> { "start a" }));

    // The expected order also says that the old body has noted its cancellation before the new one
    // starts.
    task.run(QStringLiteral("b"), watching("b", journal));
    EXPECT_TRUE(eventsAre({ "start a", "cancel a", "start b" }));
    EXPECT_EQ(clock.sleepers(), 1);
}

TEST_F(KeyedTaskTest, theSameKeyDoesNotRestartAnEndedTaskUntilCancelled)
{
    KeyedTask task;
    task.run(1, watching("one", journal));
    // The sleep must be registered before the clock moves; otherwise its hour would be counted
    // from the advanced time and never run out.
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; }));
    clock.advance(1h);
    ASSERT_TRUE(eventsAre({ "start one", "end one" }));

    task.run(1, watching("one again", journal));
    testing::drainEvents();
    EXPECT_EQ(journal.events.size(), 2u);

    // Nothing is running here, so no "cancel" event appears; the call only makes the task forget
    // key 1, which may then start again.
    task.cancel();
    task.run(1, watching("one anew", journal));
    EXPECT_TRUE(eventsAre({ "start one", "end one", "start one anew" }));
}

enum class Ending { cancel, destroy };

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class KeyedTaskEnding : public KeyedTaskTest, public ::testing::WithParamInterface<Ending> { };

TEST_P(KeyedTaskEnding, cancelsTheRunningTask)
{
    auto task = std::make_unique<KeyedTask>();
    task->run(QStringLiteral("shown"), watching("shown", journal));
    ASSERT_TRUE(eventsAre({ "start shown" }));
    if (GetParam() == Ending::cancel)
        task->cancel();
    else
        task.reset();
    EXPECT_TRUE(eventsAre({ "start shown", "cancel shown" }));
    EXPECT_EQ(clock.sleepers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, KeyedTaskEnding, ::testing::Values(Ending::cancel, Ending::destroy),
    [](const auto& info) { return std::string(info.param == Ending::cancel ? "cancel" : "destroy"); });

} // namespace
} // namespace veltrin::platform
