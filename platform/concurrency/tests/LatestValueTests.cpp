/*
 * Checks LatestValue, a stream that keeps only the newest unread value, from both ends. Scripts of
 * sends, reads and finishes pin down the buffering on one thread, and a producer thread against a
 * consumer on a serial queue covers the waiting side. The remaining tests start a reader that
 * suspends on an empty stream and then end its wait with finish(), a stopped token or a value. A
 * rival second reader must be refused without disturbing the first.
 */
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/LatestValue.hpp"

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <variant>

namespace veltrin::platform {
namespace {

using testing::waitUntil;

struct Send {
    int value;
};
struct Finish { };
struct Read {
    // An empty optional expects the end of the stream.
    std::optional<int> expected;
};
using Step = std::variant<Send, Finish, Read>;

struct ScriptCase {
    const char* name;
    std::vector<Step> steps;
};

class LatestValueScript : public ::testing::TestWithParam<ScriptCase> { };

// Every read in the scripts follows a value or a finish, so complete() has an answer to fetch and
// does not run out its patience.
TEST_P(LatestValueScript, answersTheNewestUnreadValueThenTheEnd)
{
    LatestValue<int> stream;
    int step = 0;
    for (const Step& s : GetParam().steps) {
        if (const auto* send = std::get_if<Send>(&s)) {
            stream.send(send->value);
        } else if (std::holds_alternative<Finish>(s)) {
            stream.finish();
        } else {
            // Kept in a variable because complete() takes the task by reference.
            auto next = stream.next();
            EXPECT_EQ(complete(next), std::get<Read>(s).expected) << "step " << step;
        }
        ++step;
    }
}

// In the third script 5 is sent before the finish, so the first read answers 5 and both later
// reads answer the end: the end can be read repeatedly.
INSTANTIATE_TEST_SUITE_P(Scripts, LatestValueScript,
    ::testing::Values(
        ScriptCase { "unread_values_collapse_to_the_newest", { Send { 1 }, Send { 2 }, Send { 3 }, Read { 3 } } },
        ScriptCase { "each_value_is_read_once", { Send { 1 }, Read { 1 }, Send { 2 }, Read { 2 } } },
        ScriptCase { "the_buffered_value_outlives_finish",
            { Send { 5 }, Finish {}, Read { 5 }, Read { std::nullopt }, Read { std::nullopt } } },
        ScriptCase { "values_after_finish_are_dropped", { Finish {}, Send { 4 }, Read { std::nullopt } } }),
    [](const auto& info) { return std::string(info.param.name); });

// The values need no lock, because done is stored after the last of them and the test reads them
// only once it has seen done.
struct Consumer {
    std::vector<int> values; // written on the consuming queue, read after `done`
    std::atomic<bool> alwaysOnQueue { true };
    std::atomic<bool> done { false };
};

QCoro::Task<> consumeAll(LatestValue<int>& stream, SerialQueue& queue, Consumer& consumer)
{
    // The loop tests whether there is a value, not what it is, so a 0 would not end it.
    while (const auto value = co_await stream.next()) {
        if (!queue.isCurrent())
            consumer.alwaysOnQueue = false;
        consumer.values.push_back(*value);
    }
    // The wake that brings the end must arrive on the queue too.
    if (!queue.isCurrent())
        consumer.alwaysOnQueue = false;
    consumer.done = true;
}

// The consumer may miss values while it is busy, so the test does not expect all 5000, only a
// strictly rising sequence that ends with the last one.
TEST(LatestValue, aWaitingConsumerNeverReadsAnOlderValueAndResumesOnItsExecutor)
{
    constexpr int last = 5000;
    LatestValue<int> stream;
    SerialQueue queue(QStringLiteral("test.latest.consumer"));
    Consumer consumer;
    // The stream is still empty, so the consumer is already suspended when sync() returns and the
    // producer starts.
    queue.sync([&] { consumeAll(stream, queue, consumer); });
    std::thread producer([&] {
        for (int value = 1; value <= last; ++value)
            stream.send(value);
        stream.finish();
    });
    producer.join();
    ASSERT_TRUE(waitUntil([&] { return consumer.done.load(); }));
    ASSERT_FALSE(consumer.values.empty());
    // Looks for the first neighbours where the left is not smaller, such as 4, 4 or 5, 3; finding
    // none means strictly rising.
    EXPECT_TRUE(std::adjacent_find(consumer.values.begin(), consumer.values.end(), std::greater_equal<>())
        == consumer.values.end())
        << "a value was not newer than the one before";
    // The last value is sent before finish(), so the consumer must still get it before the end.
    EXPECT_EQ(consumer.values.back(), last);
    EXPECT_TRUE(consumer.alwaysOnQueue);
}

// Tells the two kinds of refusal apart by text; an empty text means that the read succeeded. All
// references must stay valid until done is set.
QCoro::Task<> readOnce(LatestValue<int>& stream, std::stop_token token, std::optional<int>& value, std::string& failure,
    std::atomic<bool>& done)
{
    try {
        value = co_await stream.next(token);
    } catch (const CancellationError&) {
        failure = "cancelled";
    } catch (const std::logic_error&) {
        failure = "logic error";
    }
    done = true;
}

TEST(LatestValue, finishWakesAWaitingConsumerWithTheEnd)
{
    LatestValue<int> stream;
    // Starts with a value, so the empty result below can only come from the stream.
    std::optional<int> value = 1;
    std::string failure;
    std::atomic<bool> done { false };
    readOnce(stream, {}, value, failure, done);
    EXPECT_FALSE(done);
    std::thread([&] { stream.finish(); }).join();
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(value, std::nullopt);
    EXPECT_EQ(failure, "");
}

TEST(LatestValue, aStoppedTokenEndsTheWaitAndLosesNoValue)
{
    LatestValue<int> stream;
    std::stop_source source;
    std::optional<int> value;
    std::string failure;
    std::atomic<bool> done { false };
    readOnce(stream, source.get_token(), value, failure, done);
    EXPECT_FALSE(done);
    source.request_stop();
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    EXPECT_EQ(failure, "cancelled");

    // No reader is waiting any more, so 7 stays buffered. The next read uses the token that is
    // already stopped and must leave the value in place for the read without a token.
    stream.send(7);
    std::string stoppedAgain;
    done = false;
    readOnce(stream, source.get_token(), value, stoppedAgain, done);
    EXPECT_EQ(stoppedAgain, "cancelled") << "a stopped token throws even with a value buffered";

    auto next = stream.next();
    EXPECT_EQ(complete(next), 7);
}

TEST(LatestValue, aSecondConcurrentConsumerIsRefused)
{
    LatestValue<int> stream;
    std::optional<int> first;
    std::optional<int> second;
    std::string firstFailure;
    std::string secondFailure;
    std::atomic<bool> firstDone { false };
    std::atomic<bool> secondDone { false };
    readOnce(stream, {}, first, firstFailure, firstDone);
    readOnce(stream, {}, second, secondFailure, secondDone);
    // The refusal is thrown during the call, so it can be checked before the loop turns.
    EXPECT_EQ(secondFailure, "logic error");
    stream.send(3);
    ASSERT_TRUE(waitUntil([&] { return firstDone.load(); }));
    EXPECT_EQ(first, 3);
}

} // namespace
} // namespace veltrin::platform
