/*
 * Checks the two executors, the main queue and the serial queue. Eight threads post to either one
 * at once to test order, exclusion and completeness; the other tests cover single promises such as
 * waiting, delays, errors and draining on destruction. Items of a serial queue run on its own
 * thread, while items of the main queue run only when waitUntil turns the loop. Results therefore
 * cross threads through atomics, sync() or the destruction of the queue.
 */
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/SerialQueue.hpp"

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace veltrin::platform {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

class ExecutorOrder : public ::testing::TestWithParam<On> { };

TEST_P(ExecutorOrder, keepsEachPostingThreadsOrderRunsOneAtATimeAndLosesNothing)
{
    SerialQueue serial(QStringLiteral("test.order"));
    Executor& executor = executorFor(GetParam(), serial);
    constexpr int threads = 8;
    constexpr int items = 2000;
    std::vector<std::vector<int>> seen(threads); // touched by the executor's items only
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false };
    std::atomic<bool> offExecutor { false };
    std::atomic<int> ran { 0 };

    std::vector<std::thread> posters;
    for (int thread = 0; thread < threads; ++thread) {
        posters.emplace_back([&, thread] {
            for (int item = 0; item < items; ++item) {
                // The loop variables are copied, since the item usually runs after the loop has
                // moved on; everything else is referenced and stays alive until all items have
                // run.
                executor.post([&, thread, item] {
                    // fetch_add answers the count before the addition, so anything but 0 means
                    // that another item is still in progress.
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    if (!executor.isCurrent())
                        offExecutor = true;
                    seen[size_t(thread)].push_back(item);
                    inside.fetch_sub(1);
                    // Counted last, so once the total of 8 * 2000 = 16000 is reached, every item
                    // has also stored its number.
                    ran.fetch_add(1);
                });
            }
        });
    }
    for (auto& poster : posters)
        poster.join();

    ASSERT_TRUE(waitUntil([&] { return ran.load() == threads * items; }));
    // Each thread's list must read 0 to 1999, which rules out lost, repeated and reordered items
    // at once. How the threads interleave is left open.
    std::vector<int> expected(items);
    std::iota(expected.begin(), expected.end(), 0);
    for (int thread = 0; thread < threads; ++thread)
        EXPECT_EQ(seen[size_t(thread)], expected) << "thread " << thread;
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(offExecutor);
}

INSTANTIATE_TEST_SUITE_P(Executors, ExecutorOrder, ::testing::Values(On::main, On::serial),
    [](const auto& info) { return std::string(name(info.param)); });

TEST(Executor, currentNamesTheCallingThreadsExecutor)
{
    SerialQueue queue(QStringLiteral("test.current"));
    EXPECT_EQ(Executor::current(), &MainQueue::shared());
    EXPECT_TRUE(MainQueue::isMain());
    EXPECT_FALSE(queue.isCurrent());

    EXPECT_EQ(queue.sync([] { return Executor::current(); }), &queue);
    EXPECT_TRUE(queue.sync([&] { return queue.isCurrent() && !MainQueue::isMain(); }));

    // Both start with the opposite of the expected answer, so the checks fail if the thread sets
    // nothing.
    Executor* onPlainThread = &queue;
    bool mainOnPlainThread = true;
    std::thread([&] {
        onPlainThread = Executor::current();
        mainOnPlainThread = MainQueue::isMain();
    }).join();
    EXPECT_EQ(onPlainThread, nullptr);
    EXPECT_FALSE(mainOnPlainThread);
}

TEST(SerialQueue, carriesItsLabel)
{
    SerialQueue queue(QStringLiteral("dataset.writes"));
    EXPECT_EQ(queue.label(), QStringLiteral("dataset.writes"));
    // The label is also the name of the thread that runs the items.
    EXPECT_EQ(queue.sync([] { return QThread::currentThread()->objectName(); }), QStringLiteral("dataset.writes"));
}

TEST(SerialQueue, syncRunsOnTheQueueAndAnswersTheResultOrRethrows)
{
    SerialQueue queue(QStringLiteral("test.sync"));
    EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
    EXPECT_EQ(queue.sync([] { return QStringLiteral("answer"); }), QStringLiteral("answer"));
    // The exception is thrown on the queue's thread but must reach the caller of sync().
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("no answer"); }), std::runtime_error);
    const std::function<void()> failing = [] { throw std::invalid_argument("bad"); };
    EXPECT_THROW(queue.sync(failing), std::invalid_argument);
}

TEST(SerialQueue, syncWaitsForEverythingPostedBefore)
{
    SerialQueue queue(QStringLiteral("test.sync.order"));
    QSemaphore gate;
    int value = 0; // touched on the queue only
    // Blocks the queue while the second item is posted, so that item is still waiting behind the
    // first when the gate opens.
    queue.async([&] { gate.acquire(); });
    queue.async([&] { value = 1; });
    gate.release();
    EXPECT_EQ(queue.sync([&] { return value; }), 1);
}

// An item that waited for its own queue would wait forever, as the queue cannot go on until that
// item ends. Nested calls must therefore run in place, with or without a result.
TEST(SerialQueue, syncCalledOnItsOwnQueueRunsInline)
{
    SerialQueue queue(QStringLiteral("test.sync.inline"));
    const auto innerRanInline = queue.sync([&] {
        bool inner = false;
        queue.sync([&] { inner = true; });
        return inner && queue.sync([&] { return queue.isCurrent(); });
    });
    EXPECT_TRUE(innerRanInline);
}

TEST(SerialQueue, afterRunsOnTheQueueNoSoonerThanTheDelay)
{
    SerialQueue queue(QStringLiteral("test.after"));
    QElapsedTimer sinceCall;
    std::atomic<qint64> elapsed { -1 };
    std::atomic<bool> onQueue { false };
    // Started before the call, so the measured time includes the whole delay.
    sinceCall.start();
    queue.after(20ms, [&] {
        // Stored before the elapsed time, because the test stops waiting as soon as that is no
        // longer -1.
        onQueue = queue.isCurrent();
        elapsed = sinceCall.elapsed();
    });
    ASSERT_TRUE(waitUntil([&] { return elapsed.load() >= 0; }));
    EXPECT_GE(elapsed.load(), 20);
    EXPECT_TRUE(onQueue);
}

TEST(SerialQueue, destructionRunsEveryPostedItemAndWhatTheyPostThenDropsDelayedOnes)
{
    std::vector<int> ran; // written on the queue, read once it is gone
    bool delayedRan = false;
    QSemaphore gate;
    auto queue = std::make_unique<SerialQueue>(QStringLiteral("test.drain"));
    SerialQueue* raw = queue.get();
    // Posted before all the others but an hour from due, so destruction must drop it instead of
    // waiting for it.
    queue->after(1h, [&] { delayedRan = true; });
    // Holds back the numbered items until all 100 are posted; the gate opens just before the
    // destruction, which then has a backlog to work off.
    queue->async([&] { gate.acquire(); });
    for (int item = 0; item < 100; ++item) {
        // Goes through the raw pointer, because the unique_ptr is already null while reset()
        // destroys the queue.
        queue->async([&, raw, item] {
            ran.push_back(item);
            if (item == 99)
                raw->async([&] { ran.push_back(100); });
        });
    }
    gate.release();
    // Returns only after the queue has drained, so the plain vector can then be read without a
    // lock.
    queue.reset();

    // Items 0 to 99 and the one that item 99 posted make 101 entries.
    std::vector<int> expected(101);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(ran, expected);
    EXPECT_FALSE(delayedRan);
}

TEST(SerialQueue, anItemThatThrowsIsLoggedAndTheQueueGoesOn)
{
    LogCapture log;
    SerialQueue queue(QStringLiteral("test.throws"));
    queue.async([] { throw std::runtime_error("disk full"); });
    // Proves that the queue survived and also waits for the throwing item, so its log line is
    // there to be read.
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, Log::Level::error);
    EXPECT_EQ(lines[0].subsystem, QStringLiteral("app.veltrin"));
    EXPECT_EQ(lines[0].category, QStringLiteral("tasks"));
    EXPECT_TRUE(lines[0].message.contains(QStringLiteral("disk full")));
}

TEST(MainQueue, asyncRunsOnALaterTurnOfTheMainThread)
{
    bool ran = false;
    bool onMain = false;
    MainQueue::async([&] {
        onMain = MainQueue::isMain();
        ran = true;
    });
    // Even when called on the main thread, async() must return before the item runs.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(waitUntil([&] { return ran; }));
    EXPECT_TRUE(onMain);
}

} // namespace
} // namespace veltrin::platform
