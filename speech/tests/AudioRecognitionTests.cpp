/*
 * Drives AudioRecognition with fake readers that log their calls, so the tests can tell which
 * reader served a take and in what order it was called. Builds makes the factory handed to the
 * recogniser, and the readers it makes hold references to its trace, faults and samples, which the
 * tests set or drain between finished operations. A take runs open, hear and read, each finished
 * before the next begins. Builds can also be held by folder, which lets a test choose which of two
 * loads ends first, or let a reset or the destructor overtake one.
 */
#include "speech/AudioRecognition.hpp"

#include "models/tests/TestRouting.hpp"
#include "platform/core/Defaults.hpp"
#include "speech/tests/RecognitionTesting.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace veltrin {
namespace {

using testing::finish;
using testing::Outcome;
using Reading = AudioRecognition::Reading;

// What the fake readers did, as "<model> <call>" lines, in order.
class Trace {
public:
    void add(const QString& line)
    {
        const std::lock_guard lock(m_mutex);
        m_lines.push_back(line);
    }
    // The lines since the last take().
    std::vector<QString> take()
    {
        const std::lock_guard lock(m_mutex);
        // Moves the lines out and leaves an empty list under one lock, so a line added meanwhile
        // lands in the next batch instead of being lost.
        return std::exchange(m_lines, {});
    }

private:
    std::mutex m_mutex;
    std::vector<QString> m_lines;
};

// How the fake readers fail; the test changes it at any time.
struct Faults {
    std::atomic<bool> warm = false;
    std::atomic<int> hears = 0; // how many hear() calls still fail
    std::atomic<bool> read = false;
};

// A reader that records its calls. It reads "  words of <model> \n" once it
// has heard a sample, and has "settled" as its settled text.
class FakeReader final : public Reader {
public:
    FakeReader(QString model, Trace& trace, Faults& faults, std::vector<float>& samples)
        : m_model(std::move(model))
        , m_trace(trace)
        , m_faults(faults)
        , m_samples(samples)
        , m_ran(platform::ContinuousClock::shared().now())
    {
    }

    [[nodiscard]] QString model() const override { return m_model; }
    [[nodiscard]] Instant ran() const override { return m_ran; }
    // Padded on purpose: the expected text is "settled", so the recogniser has to trim this text
    // just as it trims what read() gives.
    [[nodiscard]] QString settled() const override { return QStringLiteral(" settled\n"); }
    void warm() override
    {
        // The call is logged and the time taken before the throw, so a failed warm-up still shows
        // in the trace.
        m_trace.add(m_model + QStringLiteral(" warm"));
        m_ran = platform::ContinuousClock::shared().now();
        if (m_faults.warm)
            throw std::runtime_error("warming failed");
    }
    void forget() override
    {
        m_trace.add(m_model + QStringLiteral(" forget"));
        m_heard = false;
    }
    void learn(const QStringList& words) override
    {
        m_trace.add(m_model + QStringLiteral(" learn ") + words.join(QLatin1Char('|')));
    }
    void prompt(const std::optional<QString>& language) override
    {
        m_trace.add(m_model + QStringLiteral(" prompt ") + language.value_or(QStringLiteral("none")));
    }
    void hear(std::span<const float> samples) override
    {
        m_trace.add(m_model + QStringLiteral(" hear"));
        // The count drops before the throw, so a value of 1 fails one call and lets the next
        // through. A failed call keeps no samples and leaves m_heard as it was.
        if (m_faults.hears > 0) {
            --m_faults.hears;
            throw std::runtime_error("hearing failed");
        }
        m_samples.insert(m_samples.end(), samples.begin(), samples.end());
        // An empty span does not count as hearing. Once set, the flag stays until forget().
        m_heard = m_heard || !samples.empty();
    }
    [[nodiscard]] QString read() override
    {
        m_trace.add(m_model + QStringLiteral(" read"));
        if (m_faults.read)
            throw std::runtime_error("reading failed");
        // For model "A" this is "  words of A \n", which the tests expect back as "words of A".
        // With nothing heard the text is null.
        return m_heard ? QStringLiteral("  words of ") + m_model + QStringLiteral(" \n") : QString();
    }

private:
    QString m_model;
    // The references point into the Builds that made the reader, so that object must outlive it.
    Trace& m_trace;
    Faults& m_faults;
    std::vector<float>& m_samples;
    // Time of construction or of the latest warm(); hearing and reading do not move it.
    Instant m_ran;
    bool m_heard = false;
};

// Builds fake readers named after their folders, at once or, for a folder
// the test holds, once it lets it go; a failing folder throws.
class Builds {
public:
    // The factory captures this object by pointer, so the Builds must outlive each copy of it. The
    // folder decides whether a build waits or throws; the name only becomes the reader's model.
    AudioRecognition::Build build()
    {
        return [this](const QString& folder, platform::ComputeUnits, Engine, const QString& name) {
            std::unique_lock lock(m_mutex);
            // Blocks the building thread but gives up m_mutex while waiting, so release() can get
            // in from another thread. Failure is looked up afterwards, so a folder marked as
            // failing while held throws once it is let go.
            m_changed.wait(lock, [&] { return !m_held.contains(folder); });
            if (m_failing.contains(folder))
                throw std::runtime_error("the folder cannot serve");
            return std::make_unique<FakeReader>(name, trace, faults, samples);
        };
    }
    void hold(const QString& folder)
    {
        const std::lock_guard lock(m_mutex);
        m_held.insert(folder);
    }
    void release(const QString& folder)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_held.erase(folder);
        }
        // Builds of different folders may be waiting on the same condition, so all are woken and
        // each checks its own folder again.
        m_changed.notify_all();
    }
    void fail(const QString& folder)
    {
        const std::lock_guard lock(m_mutex);
        m_failing.insert(folder);
    }

    Trace trace;
    Faults faults;
    std::vector<float> samples; // every sample the readers heard; read on the worker only while it runs

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<QString> m_held; // guarded by m_mutex
    std::set<QString> m_failing; // guarded by m_mutex
};

QByteArray captured(std::initializer_list<qint16> samples)
{
    // This constructor copies the bytes, which matters because the list's array is gone once the
    // caller's expression ends. Samples keep the machine's byte order.
    return QByteArray(reinterpret_cast<const char*>(std::data(samples)), qsizetype(samples.size() * sizeof(qint16)));
}

// A 1 kHz tone of `count` samples at 24 kHz.
QByteArray tone(int count)
{
    QByteArray bytes(count * 2, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        // One period is 24000 / 1000 = 24 samples: i = 6 gives the peak 8000 and i = 18 gives
        // -8000.
        const auto sample = qint16(std::lround(8000 * std::sin(2 * M_PI * 1000 * i / 24000.0)));
        std::memcpy(bytes.data() + 2 * i, &sample, 2);
    }
    return bytes;
}

class Recognition : public ::testing::Test {
protected:
    // Waits for the load to end and throws its failure, so a test can wrap the call in
    // EXPECT_THROW.
    void use(const char* name)
    {
        finish(audio.use(folder(name), platform::ComputeUnits::cpuOnly, Engine::parakeet, QString::fromLatin1(name)));
    }
    // "A" becomes "/models/A". Nothing has to exist there, as the fake factory uses the path only
    // as a key.
    static QString folder(const char* name) { return QStringLiteral("/models/") + QLatin1StringView(name); }

    // One take of `audio`, read back.
    Reading take(const QByteArray& bytes = tone(2400))
    {
        finish(audio.open());
        finish(audio.hear(bytes));
        return finish(audio.read());
    }

    // What a take must give with the fake reader of that name: both texts trimmed and equal, then
    // the model.
    static Reading reading(const char* model)
    {
        return { QStringLiteral("words of ") + QLatin1StringView(model),
            QStringLiteral("words of ") + QLatin1StringView(model), QString::fromLatin1(model) };
    }

    // Members are destroyed from the bottom up, so audio goes first, while the builds its factory
    // points into are still alive. Keep builds above audio.
    testing::TemporaryHome home;
    testing::TestRouting routed { platform::Defaults::standard() };
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };
    Builds builds;
    AudioRecognition audio { platform::Defaults::standard(), routed.routing, builds.build() };
};

TEST_F(Recognition, withoutAReaderEveryTakeReadsEmpty)
{
    EXPECT_EQ(take(), Reading());
    EXPECT_FALSE(finish(audio.behind()));
}

TEST_F(Recognition, aTakeReadsTheTrimmedTextAndModelOfItsReader)
{
    platform::Defaults::standard().set(QStringLiteral("vocabulary"), QStringLiteral("Veltrin\nQt"));
    platform::Defaults::standard().set(QStringLiteral("spokenLanguages"), QStringLiteral("ja"));
    use("A");
    // Also empties the trace, so the lines taken next start with the take itself.
    EXPECT_EQ(builds.trace.take(), std::vector<QString> { QStringLiteral("A warm") });
    EXPECT_EQ(take(), reading("A"));
    const std::vector<QString> calls = builds.trace.take();
    // Six is forget, learn, prompt, at least one hear, read and forget. The assertion stops the
    // test before the iterator arithmetic below could leave the vector.
    ASSERT_GE(calls.size(), 6U);
    EXPECT_EQ(std::vector(calls.begin(), calls.begin() + 3),
        (std::vector<QString> {
            QStringLiteral("A forget"), QStringLiteral("A learn Veltrin|Qt"), QStringLiteral("A prompt ja-JP") }));
    EXPECT_EQ(std::vector(calls.end() - 2, calls.end()),
        (std::vector<QString> { QStringLiteral("A read"), QStringLiteral("A forget") }));
    // 2400 samples at 24 kHz are about 1600 at 16 kHz, the flush included.
    EXPECT_NEAR(double(builds.samples.size()), 1600, 2);
}

TEST_F(Recognition, aTakeWithoutAudioReadsEmptyTextsAndItsModel)
{
    use("A");
    finish(audio.open());
    finish(audio.hear({}));
    // Unlike a take without a reader, which gives an empty Reading, this one still names the
    // model.
    EXPECT_EQ(finish(audio.read()), (Reading { {}, {}, QStringLiteral("A") }));
    for (const QString& call : builds.trace.take())
        EXPECT_NE(call, QStringLiteral("A hear"));
}

TEST_F(Recognition, anOddLastByteIsNoSample)
{
    use("A");
    const QByteArray whole = tone(1500);
    // Compares 3 bytes with 2, then 3001 with 3000. The extra byte must neither become a sample
    // nor shift those before it.
    for (const auto& [odd, even] :
        { std::pair { captured({ 9000 }) + '\x7f', captured({ 9000 }) }, std::pair { whole + '\x7f', whole } }) {
        take(odd);
        // Empties the shared list, so the even take is compared on its own samples alone.
        const std::vector<float> fromOdd = std::exchange(builds.samples, {});
        take(even);
        EXPECT_EQ(fromOdd, std::exchange(builds.samples, {})) << odd.size() << " bytes";
    }
}

TEST_F(Recognition, onlyTheLastOfTwoLoadsIsInstalledWhicheverFinishesFirst)
{
    for (const char* first : { "A", "B" }) {
        SCOPED_TRACE(first);
        // Both builds are held before either load starts, so neither can end before the test picks
        // the first.
        builds.hold(folder("A"));
        builds.hold(folder("B"));
        Outcome<void> a, b;
        auto loadA = testing::settle(
            audio.use(folder("A"), platform::ComputeUnits::cpuOnly, Engine::parakeet, QStringLiteral("A")), &a);
        auto loadB = testing::settle(
            audio.use(folder("B"), platform::ComputeUnits::cpuOnly, Engine::parakeet, QStringLiteral("B")), &b);
        testing::drainEvents();
        builds.release(folder(first));
        // The first load must be completely done before the other folder is released; otherwise
        // the finishing order would be left to chance.
        ASSERT_TRUE(testing::waitUntil([&] { return (first[0] == 'A' ? a : b).done; }));
        builds.release(folder(first[0] == 'A' ? "B" : "A"));
        ASSERT_TRUE(testing::waitUntil([&] { return a.done && b.done; }));
        EXPECT_FALSE(a.error);
        EXPECT_FALSE(b.error);
        EXPECT_EQ(take(), reading("B"));
        // Drops B before the second round, which could otherwise pass with the reader left over
        // from the first.
        finish(audio.reset());
    }
}

TEST_F(Recognition, aReaderLoadedDuringATakeWaitsForTheNextTake)
{
    use("A");
    finish(audio.open());
    finish(audio.hear(tone(2400)));
    use("B");
    // B is loaded but waits behind the open take, which A still reads; after that read nothing is
    // waiting.
    EXPECT_TRUE(finish(audio.behind()));
    EXPECT_EQ(finish(audio.read()), reading("A"));
    EXPECT_FALSE(finish(audio.behind()));
    EXPECT_EQ(take(), reading("B"));
}

TEST_F(Recognition, aLoadThatEndsAfterAResetIsDropped)
{
    builds.hold(folder("A"));
    Outcome<void> load;
    auto root = testing::settle(
        audio.use(folder("A"), platform::ComputeUnits::cpuOnly, Engine::parakeet, QStringLiteral("A")), &load);
    // Finishes while the build is still held, so a reset does not wait for a running load.
    finish(audio.reset());
    builds.release(folder("A"));
    ASSERT_TRUE(testing::waitUntil([&] { return load.done; }));
    EXPECT_FALSE(load.error);
    EXPECT_EQ(take(), Reading());
}

TEST_F(Recognition, goingAwayWaitsForALoadStillBeingBuilt)
{
    builds.hold(folder("B"));
    auto gone = std::make_unique<AudioRecognition>(platform::Defaults::standard(), routed.routing, builds.build());
    Outcome<void> load;
    auto root = testing::settle(
        gone->use(folder("B"), platform::ComputeUnits::cpuOnly, Engine::parakeet, QStringLiteral("B")), &load);
    testing::drainEvents();
    // The build ends while the recogniser goes, or just before.
    std::thread releasing([&] { builds.release(folder("B")); });
    // The destructor runs on this thread and waits for the held build, so the release has to come
    // from another thread or both would block forever.
    gone.reset();
    releasing.join();
    ASSERT_TRUE(testing::waitUntil([&] { return load.done; }));
    EXPECT_FALSE(load.error);
    // The single warm-up shows that the build ran to its end although its recogniser was going
    // away.
    EXPECT_EQ(builds.trace.take(), std::vector<QString> { QStringLiteral("B warm") });
}

TEST_F(Recognition, aFailedLoadKeepsTheLoadedReader)
{
    use("A");
    builds.fail(folder("B"));
    EXPECT_THROW(use("B"), std::runtime_error);
    // B fails while being built, C only when warmed; A has to survive both.
    builds.faults.warm = true;
    EXPECT_THROW(use("C"), std::runtime_error);
    builds.faults.warm = false;
    EXPECT_EQ(take(), reading("A"));
}

TEST_F(Recognition, aReaderWarmedWhenItWasBuiltIsNotWarmedAgainAfterQuiet)
{
    use("A");
    EXPECT_EQ(builds.trace.take().back(), QStringLiteral("A warm"));
    // Ten quiet minutes pass before the take and six seconds within it, and neither may add a
    // warm-up to the trace drained above.
    clock.advance(std::chrono::minutes(10));
    finish(audio.open());
    finish(audio.hear(tone(240)));
    clock.advance(std::chrono::seconds(6));
    finish(audio.hear(tone(240)));
    EXPECT_EQ(finish(audio.read()), reading("A"));
    const std::vector<QString> trace = builds.trace.take();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), QStringLiteral("A warm")), 0) << "the take waits for no warm-up";
}

TEST_F(Recognition, readerFailuresDuringATakeAreIgnored)
{
    use("A");
    builds.faults.hears = 1;
    finish(audio.open());
    finish(audio.hear(tone(2400)));
    finish(audio.hear(tone(2400)));
    EXPECT_EQ(finish(audio.read()), reading("A"));
    // Shows that the failure really happened; without this the test would also pass if no call had
    // thrown.
    EXPECT_EQ(builds.faults.hears, 0);
}

TEST_F(Recognition, aFailingReadGivesTheSettledTextAndForgetsTheTake)
{
    use("A");
    builds.faults.read = true;
    EXPECT_EQ(take(), (Reading { QStringLiteral("settled"), QStringLiteral("settled"), QStringLiteral("A") }));
    EXPECT_EQ(builds.trace.take().back(), QStringLiteral("A forget"));
}

TEST_F(Recognition, checkBuildsAndWarmsAReaderAndThrowsItsFailure)
{
    const AudioRecognition::Build build = builds.build();
    finish(AudioRecognition::check(folder("A"), platform::ComputeUnits::cpuOnly, Engine::parakeet, build));
    // The line starts with a space because check gives the reader an empty name.
    EXPECT_EQ(builds.trace.take(), std::vector<QString> { QStringLiteral(" warm") });
    builds.fail(folder("B"));
    EXPECT_THROW(finish(AudioRecognition::check(folder("B"), platform::ComputeUnits::cpuOnly, Engine::parakeet, build)),
        std::runtime_error);
    builds.faults.warm = true;
    EXPECT_THROW(finish(AudioRecognition::check(folder("A"), platform::ComputeUnits::cpuOnly, Engine::parakeet, build)),
        std::runtime_error);
    EXPECT_EQ(take(), Reading()) << "check loads nothing";
}

} // namespace
} // namespace veltrin
