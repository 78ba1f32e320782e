#include "platform/system/EndSignals.hpp"

#include "tests/support/EventLoop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <vector>

namespace veltrin::platform {
namespace {

using veltrin::testing::waitUntil;

std::atomic<int> before { 0 }; // signals the handler in place before the object heard

extern "C" void countBefore(int)
{
    before.fetch_add(1);
}

// Puts `handler` in place for every end signal; answers what was there.
std::vector<struct sigaction> handleWith(void (*handler)(int))
{
    std::vector<struct sigaction> previous(std::size(EndSignals::handled));
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < previous.size(); ++i)
        ::sigaction(EndSignals::handled[i], &action, &previous[i]);
    return previous;
}

void restore(const std::vector<struct sigaction>& previous)
{
    for (std::size_t i = 0; i < previous.size(); ++i)
        ::sigaction(EndSignals::handled[i], &previous[i], nullptr);
}

TEST(EndSignals, EachEndSignalReachesTheEventLoopInOrderAndTheOldHandlersComeBack)
{
    const std::vector<struct sigaction> original = handleWith(&countBefore);
    before = 0;
    {
        std::vector<int> received;
        EndSignals ends([&](int signal) { received.push_back(signal); });
        // Raised before the loop turns: heard once it does, in their order.
        for (const int signal : { SIGTERM, SIGHUP, SIGINT, SIGTERM })
            ASSERT_EQ(::raise(signal), 0);
        EXPECT_TRUE(received.empty()) << "the handler only writes to the pipe";
        ASSERT_TRUE(waitUntil([&] { return received.size() == 4; }));
        EXPECT_EQ(received, (std::vector<int> { SIGTERM, SIGHUP, SIGINT, SIGTERM }));
        EXPECT_EQ(before, 0);
    }
    for (const int signal : EndSignals::handled)
        ASSERT_EQ(::raise(signal), 0);
    EXPECT_EQ(before, 3) << "the handlers from before the object are back";
    restore(original);
}

TEST(EndSignals, AStormOfSignalsIsHeardWithoutBlockingTheSender)
{
    int heard = 0;
    EndSignals ends([&](int) { ++heard; });
    // More than the pipe holds: the handler never blocks; the rest are dropped.
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return heard > 0; }));
    veltrin::testing::drainEvents();
    EXPECT_GT(heard, 0);
    EXPECT_LE(heard, 100000);
}

} // namespace
} // namespace veltrin::platform
