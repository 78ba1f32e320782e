/*
 * Tests how telemetry rows become batch files and how those are posted, capped, kept or deleted.
 * Rows gather in the outbox's current file; a flush seals that file into a ".sending" batch and
 * posts the batches oldest first through a scripted sender. Some tests drive an Outbox directly
 * with hand-written batch files, others go through TelemetryQueue and the static Telemetry calls
 * with a fake clock. The environment lends pointers to the fixture's clock and keychain, so an
 * outbox or queue must be gone before the fixture is.
 */
#include "core/Outbox.hpp"
#include "core/Telemetry.hpp"
#include "core/TelemetryQueue.hpp"

#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/keychain/MemoryKeychain.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeWallClock.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/UseTelemetryQueue.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <vector>

namespace veltrin {
namespace {

using SendResult = TelemetrySender::SendResult;
using Components::Schemas::TelemetryIngestRequest;

// Milliseconds, used both as the fake wall clock's first reading and as the time given to
// hand-made rows, so times can be compared exactly.
const qint64 start = 1'765'000'000'000;

// Answers each post with the next scripted result (delivered when none is
// left), or holds it until release() while `hold` is set. Thread-safe.
class FakeSender final : public TelemetrySender {
public:
    struct Post {
        QString batchID;
        TelemetryIngestRequest request;
    };

    QCoro::Task<SendResult> post(QString batchID, TelemetryIngestRequest request, std::stop_token) override
    {
        // Filled only when the post is held. It lives outside the locked block because the wait
        // below must happen after the mutex is let go; waiting with it locked would block
        // release(), which needs the same mutex to find the continuation.
        std::optional<platform::Continuation<SendResult>> held;
        SendResult answer = SendResult::delivered;
        {
            const std::lock_guard lock(m_mutex);
            m_posts.push_back({ std::move(batchID), std::move(request) });
            if (hold) {
                held.emplace();
                // The list gets a copy and this coroutine awaits its own, so resuming the copy is
                // what wakes the post.
                m_held.push_back(*held);
            } else if (!m_script.empty()) {
                answer = m_script.front();
                m_script.pop_front();
            }
        }
        if (held)
            co_return co_await *held;
        co_return answer;
    }

    void script(std::initializer_list<SendResult> results)
    {
        const std::lock_guard lock(m_mutex);
        m_script.insert(m_script.end(), results);
    }
    void release(SendResult result)
    {
        std::vector<platform::Continuation<SendResult>> held;
        {
            const std::lock_guard lock(m_mutex);
            // Taken out under the lock but resumed after it. A resumed flush may post its next
            // batch at once, and post() locks the same non-recursive mutex.
            held.swap(m_held);
            // Posts made after the release are answered from the script again, or as delivered.
            hold = false;
        }
        for (auto& one : held)
            one.resume(result);
    }
    // Returns a copy, so a test can look at the posts while another thread is still adding to
    // them.
    [[nodiscard]] std::vector<Post> posts() const
    {
        const std::lock_guard lock(m_mutex);
        return m_posts;
    }

    bool hold = false; // set before posting starts

private:
    mutable std::mutex m_mutex;
    std::deque<SendResult> m_script;
    std::vector<Post> m_posts;
    std::vector<platform::Continuation<SendResult>> m_held;
};

class SendingTest : public ::testing::Test {
protected:
    // Built anew for each outbox or queue, yet all of them share the fixture's folder, keychain
    // and clock. That is how an outbox finds the batches which writeBatch() left there.
    Outbox::Environment environment()
    {
        Outbox::Environment env;
        env.folder = folder();
        env.serviceVersion = QStringLiteral("1.4");
        env.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        env.locale = [] { return QStringLiteral("en_US"); };
        env.timeZone = [] { return QStringLiteral("Europe/Berlin"); };
        env.defaults = &platform::Defaults::standard();
        env.keychain = &keychain;
        env.deviceService = QStringLiteral("app.veltrin.device");
        env.clock = &clock;
        return env;
    }
    [[nodiscard]] QString folder() const { return home.path() + QStringLiteral("/support/telemetry"); }
    [[nodiscard]] QStringList batchFiles() const
    {
        return QDir(folder()).entryList({ QStringLiteral("*.sending") }, QDir::Files, QDir::Name);
    }

    // A batch file sealed at `millisecond`, of `size` bytes: one event line
    // padded by a line that does not decode.
    QString writeBatch(qint64 millisecond, qint64 size)
    {
        QDir().mkpath(folder());
        // The name starts with the time, and the tests use times of equal length, so sorting by
        // name is sorting by age. The name without its suffix is also the batch identifier the
        // posts are compared with.
        const QString name = QString::number(millisecond) + QStringLiteral("-00000000-0000-4000-8000-000000000000");
        QFile file(folder() + u'/' + name + QStringLiteral(".sending"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray line = eventLine(name) + '\n';
        file.write(line);
        // The size is a lower limit for short files: when the event line is already longer than
        // asked, no padding is written and the file is as long as the line.
        if (size > line.size())
            file.write(QByteArray(size - line.size(), 'x'));
        return name;
    }

    // An event row whose name is `name`.
    QByteArray eventLine(const QString& name)
    {
        // A real outbox writes the row, so the tests need no copy of the row format and follow it
        // when it changes.
        Outbox scratch(environment());
        scratch.event(name, {}, start);
        QFile file(scratch.currentFile());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray line = file.readAll().trimmed();
        // Removed so that the row does not stay in the shared current file, where the outbox under
        // test would seal it as a batch of its own.
        file.remove();
        return line;
    }

    void flush(Outbox& outbox)
    {
        // Runs the flush to its end, so posts and files can be checked right after without
        // waiting.
        auto task = outbox.flush(sender);
        platform::complete(task);
    }

    static QStringList eventNames(const FakeSender::Post& post)
    {
        QStringList names;
        for (const auto& event : post.request.events)
            names.append(event.event);
        return names;
    }

    testing::TemporaryHome home;
    testing::FakeWallClock clock { start, 1 };
    platform::MemoryKeychain keychain;
    FakeSender sender;
};

} // namespace

TEST_F(SendingTest, theCapKeepsTheNewestFiveMillionBytes)
{
    // Together the three files hold 5,500,000 bytes. Counted from the newest, 1,000,000 and
    // 1,500,000 make 2,500,000, and the oldest would take that past 5,000,000, so it is the one to
    // go.
    writeBatch(1000, 3'000'000);
    const QString middle = writeBatch(2000, 1'500'000);
    const QString newest = writeBatch(3000, 1'000'000);
    Outbox outbox(environment());
    flush(outbox);
    const auto posts = sender.posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].batchID, middle);
    EXPECT_EQ(posts[1].batchID, newest);
    // The padding line does not decode and is left out, so a batch of 1,500,000 bytes posts just
    // its one event.
    EXPECT_EQ(eventNames(posts[0]), QStringList { middle });
    EXPECT_TRUE(batchFiles().isEmpty());
}

TEST_F(SendingTest, theBoundKeepsTheNewestBatchesAndSaysOnceHowManyWent)
{
    testing::LogCapture log;
    QStringList written;
    // Writes 64 + 6 = 70 small files. Their total is far below the byte cap, so the count alone
    // decides what is dropped.
    for (int batch = 0; batch < Outbox::batchCountCap + 6; ++batch)
        written.append(writeBatch(1000 + batch, 100));
    Outbox outbox(environment());
    QStringList kept;
    // Listing the batches is also what applies the bounds: the six oldest files are deleted from
    // the folder by this call, before any flush.
    for (const QString& path : outbox.batches())
        kept.append(QFileInfo(path).completeBaseName());
    EXPECT_EQ(kept, written.mid(6));
    EXPECT_EQ(batchFiles().size(), Outbox::batchCountCap);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
        u"The telemetry outbox dropped its 6 oldest unsent batches to stay within 64 batches and 5000000 bytes.");
    // A second listing finds exactly the cap, which is allowed, so it neither drops nor logs.
    EXPECT_EQ(outbox.batches().size(), Outbox::batchCountCap);
    EXPECT_EQ(log.lines().size(), 1u) << "nothing dropped, nothing said";
}

TEST_F(SendingTest, aSingleBatchOverTheCapIsDroppedUnsent)
{
    writeBatch(1000, 6'000'000);
    Outbox outbox(environment());
    // Being the newest and only batch does not spare it: 6,000,000 bytes exceed the cap alone, and
    // the file is deleted, not left for later.
    EXPECT_TRUE(outbox.batches().isEmpty());
    EXPECT_TRUE(batchFiles().isEmpty());
    flush(outbox);
    EXPECT_TRUE(sender.posts().empty());
}

TEST_F(SendingTest, onlyFilesEndingInDotSendingAreBatches)
{
    QDir().mkpath(folder());
    // Name filters of QDir ignore case by default, so "*.sending" would match this file too. The
    // outbox has to compare the suffix exactly, and the test checks the file by its path because
    // batchFiles() would list it.
    const QString other = folder() + QStringLiteral("/notes.SENDING");
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content is a valid row, so only the file's name can keep it from being posted.
    file.write(eventLine(QStringLiteral("not ours")) + '\n');
    file.close();
    Outbox outbox(environment());
    EXPECT_TRUE(outbox.batches().isEmpty());
    flush(outbox);
    EXPECT_TRUE(sender.posts().empty());
    EXPECT_TRUE(QFile::exists(other));
}

TEST_F(SendingTest, aFlushSealsAndPostsDecodableRowsWithPersonsAlwaysGiven)
{
    Outbox outbox(environment());
    outbox.event(QStringLiteral("app_launched"), {}, start);
    outbox.log(Telemetry::Level::warning, QStringLiteral("sign-in failed"), {}, start);
    {
        // The inner block closes the file before the flush, so the appended bytes are on disk when
        // the outbox seals it.
        QFile current(outbox.currentFile());
        ASSERT_TRUE(current.open(QIODevice::Append));
        // Three rows to skip: broken JSON, an empty line, and an object that parses but is neither
        // an event nor a log. None of them may cost the two good rows.
        current.write("{not json\n\n{}\n");
    }
    flush(outbox);
    const auto posts = sender.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(eventNames(posts[0]), QStringList { QStringLiteral("app_launched") });
    ASSERT_EQ(posts[0].request.logs.size(), 1u);
    // An empty list must be present in the request; a missing one would be std::nullopt and
    // compare unequal.
    EXPECT_EQ(posts[0].request.persons, std::optional(std::vector<Components::Schemas::TelemetryPerson> {}));
    EXPECT_FALSE(QFile::exists(outbox.currentFile()));
    EXPECT_TRUE(batchFiles().isEmpty());
}

struct OutcomeCase {
    const char* name;
    SendResult first;
    int posts; // posts of the flush
    int filesLeft; // batch files after it
};

class SendingOutcome : public SendingTest, public ::testing::WithParamInterface<OutcomeCase> { };

TEST_P(SendingOutcome, laterKeepsTheBatchAndStopsOthersDeleteItAndGoOn)
{
    const QString oldest = writeBatch(1000, 100);
    writeBatch(2000, 100);
    // Only the first post is scripted. The second batch, if the flush gets to it, is answered as
    // delivered.
    sender.script({ GetParam().first });
    Outbox outbox(environment());
    flush(outbox);
    EXPECT_EQ(int(sender.posts().size()), GetParam().posts);
    EXPECT_EQ(batchFiles().size(), GetParam().filesLeft);
    // True only for the "later" row: one post, then a stop with both files kept. The script is
    // used up by now, so the second flush delivers both, and index 1 is the oldest batch for the
    // second time.
    if (GetParam().filesLeft == 2) {
        // Posted again, under the same identifier, on the next flush.
        flush(outbox);
        EXPECT_EQ(sender.posts().at(1).batchID, oldest);
        EXPECT_TRUE(batchFiles().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SendingOutcome,
    ::testing::Values(OutcomeCase { "delivered", SendResult::delivered, 2, 0 },
        OutcomeCase { "refused", SendResult::refused, 2, 0 }, OutcomeCase { "later", SendResult::later, 1, 2 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendingTest, aFlushWhileAnotherPostsOnlySeals)
{
    writeBatch(1000, 100);
    Outbox outbox(environment());
    // Set before the flush starts, since the first post has to find it set to be held.
    sender.hold = true;
    auto first = outbox.flush(sender);
    // Without this wait the second flush could start before the first is posting, and would then
    // send the batch itself.
    ASSERT_TRUE(testing::waitUntil([&] { return sender.posts().size() == 1; }));
    outbox.event(QStringLiteral("during"), {}, start);
    auto second = outbox.flush(sender);
    // Completes although the first post is still held, so a flush that finds another one posting
    // does not wait for it.
    platform::complete(second);
    // One file is the batch in flight, which is deleted only after its answer, the other the batch
    // just sealed from "during".
    EXPECT_EQ(batchFiles().size(), 2);
    EXPECT_EQ(sender.posts().size(), 1u);
    sender.release(SendResult::delivered);
    platform::complete(first);
    // The first flush does not pick up the batch sealed meanwhile; that one waits for the next
    // flush.
    EXPECT_EQ(batchFiles().size(), 1);
    flush(outbox);
    EXPECT_EQ(eventNames(sender.posts().back()), QStringList { QStringLiteral("during") });
}

TEST_F(SendingTest, theLoopSendsAtOnceThenEveryThirtySecondsAndAfterEachSixtyFourthRow)
{
    testing::FakeClock fakeClock;
    // In place before the queue exists, so that the sending loop sleeps on the fake clock and its
    // sleeps can be counted.
    testing::UseFakeClock useClock(fakeClock);
    auto shared = std::make_shared<FakeSender>();
    {
        // The inner block ends the queue before the last check, which expects its destruction to
        // leave no sleeper on the clock.
        TelemetryQueue queue([this] { return environment(); });
        testing::UseTelemetryQueue installed(queue);
        Telemetry::event(QStringLiteral("left over"));
        Telemetry::start(shared);
        // Waits for the sleeper as well as the post: time advanced before the loop sleeps would
        // not count towards its interval.
        ASSERT_TRUE(testing::waitUntil([&] { return shared->posts().size() == 1 && fakeClock.sleepers() == 1; }));

        for (int i = 0; i < Outbox::batchRows; ++i)
            Telemetry::event(QStringLiteral("row"));
        // The clock has not moved since the first post, so only the number of rows can have caused
        // this one.
        ASSERT_TRUE(testing::waitUntil([&] { return shared->posts().size() == 2; }));
        EXPECT_EQ(shared->posts()[1].request.events.size(), size_t(Outbox::batchRows));

        Telemetry::event(QStringLiteral("next pass"));
        // An empty item that waits its turn: once it has run, the event queued before it is in the
        // outbox.
        queue.sync([](Outbox&) {});
        // One second short of the interval. Draining the events gives a post made too early the
        // chance to show up before the count is checked.
        fakeClock.advance(TelemetryQueue::sendInterval - std::chrono::seconds(1));
        testing::drainEvents();
        EXPECT_EQ(shared->posts().size(), 2u);
        fakeClock.advance(std::chrono::seconds(1));
        ASSERT_TRUE(testing::waitUntil([&] { return shared->posts().size() == 3; }));
        EXPECT_EQ(eventNames(shared->posts()[2]), QStringList { QStringLiteral("next pass") });
        // Lets the loop go back to sleep, so the queue is destroyed with a sleeper that has to be
        // ended.
        ASSERT_TRUE(testing::waitUntil([&] { return fakeClock.sleepers() == 1; }));
    }
    EXPECT_EQ(fakeClock.sleepers(), 0);
}

// The lock-free hand-over: items from eight threads, gathered while the queue
// is held busy, each run once, each thread's in its call order, before a
// later sync; an item that throws loses none of the others.
TEST_F(SendingTest, itemsFromManyThreadsRunOnceInEachThreadsOrderBeforeALaterSync)
{
    constexpr int threads = 8;
    constexpr int perThread = 2000;
    TelemetryQueue queue([this] { return environment(); });
    std::binary_semaphore held { 0 };
    // Occupies the queue until the semaphore is released, so the items of all the threads pile up
    // behind it.
    queue.async([&held](Outbox&) { held.acquire(); });
    std::vector<std::pair<int, int>> ran; // on the queue only
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t)
        callers.emplace_back([&queue, &ran, t] {
            for (int i = 0; i < perThread; ++i) {
                queue.async([&ran, t, i](Outbox&) {
                    // Throws before recording, so this one pair is missing from the list while the
                    // items after it must still run.
                    if (t == 3 && i == 1000)
                        throw std::runtime_error("a failing item");
                    ran.emplace_back(t, i);
                });
            }
        });
    // All the callers are joined before the release, so every item is waiting by the time the
    // queue moves on.
    for (std::thread& caller : callers)
        caller.join();
    held.release();
    std::vector<std::pair<int, int>> seen;
    // Copies the list on the queue itself. The call returns after the copy, so reading it here
    // needs no lock.
    queue.sync([&](Outbox&) { seen = ran; });
    // 8 × 2000 items less the one that throws, 15,999.
    ASSERT_EQ(seen.size(), std::size_t(threads * perThread - 1));
    std::vector<int> next(threads, 0);
    for (const auto& [t, i] : seen) {
        // Steps over the gap: after item 999 of thread 3 the next number is 1000, which never ran,
        // so it becomes 1001 before the comparison. The threads may interleave freely; only the
        // order within each is checked.
        if (t == 3 && next[t] == 1000)
            ++next[t];
        ASSERT_EQ(i, next[t]) << "thread " << t;
        ++next[t];
    }
}

TEST_F(SendingTest, recordsAndAStartMadeBeforeAQueueIsInstalledReachItWithTheTimesTheyWereMadeAt)
{
    testing::FakeClock fakeClock;
    testing::UseFakeClock useClock(fakeClock);
    testing::FakeWallClock wall(start + 5);
    platform::WallClock::setShared(&wall);
    // The shared clock is a local of this test. The guard is declared after it and so runs first,
    // and no later test is left with a pointer to a clock that is gone.
    const auto restoreWall = qScopeGuard([] { platform::WallClock::setShared(nullptr); });
    auto shared = std::make_shared<FakeSender>();

    Telemetry::event(QStringLiteral("early"));
    Telemetry::log(Telemetry::Level::error, QStringLiteral("early line"));
    Telemetry::start(shared);
    // Moves the time on to start + 1005 before a queue exists. Rows stamped on arrival would carry
    // that time and not start + 5.
    wall.advance(1000);
    {
        TelemetryQueue queue([this] { return environment(); });
        testing::UseTelemetryQueue installed(queue);
        ASSERT_TRUE(testing::waitUntil([&] { return shared->posts().size() == 1 && fakeClock.sleepers() == 1; }));
        // A copy is needed, as posts() returns a temporary list that ends with this statement.
        const TelemetryIngestRequest request = shared->posts()[0].request;
        EXPECT_EQ(eventNames(shared->posts()[0]), QStringList { QStringLiteral("early") });
        EXPECT_EQ(request.events.at(0).envelope.time, start + 5);
        ASSERT_EQ(request.logs.size(), 1u);
        EXPECT_EQ(request.logs[0].message, QStringLiteral("early line"));
        EXPECT_EQ(request.logs[0].envelope.time, start + 5);
    }
}

} // namespace veltrin
