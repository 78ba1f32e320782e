/*
 * Runs Speakers end to end against the synthetic tone model: open, begin, hear and finish, then
 * the decision that wait hands out. The model folder is written once and shared by the suite,
 * while gtest builds a new fixture, and with it a new temporary home, for each test. Teaching
 * comes after the decision, on the speaker queue, so a finished run does not mean that a profile
 * is stored yet. Tests that need the profile therefore poll the defaults for it.
 */
#include "speech/Speakers.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/ml/Features.hpp"
#include "speech/SpeakerError.hpp"
#include "speech/tests/NpyFiles.hpp"
#include "speech/tests/RecognitionTesting.hpp"
#include "speech/tests/SpeakerTesting.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using testing::take;
using testing::Voiced;

class SpeakersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        models = new QTemporaryDir;
        testing::writeSpeakerModel(folder());
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the model folder from the disk.
        delete models;
        models = nullptr;
    }
    static QString folder() { return models->filePath(QStringLiteral("diarize-v1")); }

    platform::Defaults& defaults() { return platform::Defaults::standard(); }

    void open(Speakers& speakers) { testing::finish(speakers.open(folder())); }

    // A whole take through `speakers`, heard in 100 ms buffers; its decision.
    static SpeakerFilter::Decision run(Speakers& speakers, const std::vector<float>& samples)
    {
        EXPECT_TRUE(speakers.begin());
        // 1600 samples are 100 ms, and a row is 1280, so buffers and rows do not line up: 100 rows
        // are 128000 samples, or 80 buffers. The min cuts the last buffer short when the length is
        // no multiple of 1600; an empty take is never heard at all.
        for (std::size_t at = 0; at < samples.size(); at += 1600)
            speakers.hear(std::vector(samples.begin() + std::ptrdiff_t(at),
                samples.begin() + std::ptrdiff_t(std::min(at + 1600, samples.size()))));
        const std::optional<SpeakerFilter::Decision> decision = speakers.finish()->wait(60s);
        // ASSERT needs a void function, so a timeout is recorded here and the caller goes on with
        // an empty decision.
        EXPECT_TRUE(decision);
        return decision.value_or(SpeakerFilter::Decision {});
    }

    // The stored profile, once the queue has stored it.
    std::optional<SpeakerFilter::Voice> stored()
    {
        // Read afresh at each call, since the speaker queue may store a profile between two polls.
        const std::optional<QByteArray> data = defaults().data(Speakers::profileKey);
        return data ? SpeakerFilter::Voice::decoded(*data) : std::nullopt;
    }

    // Teaches voice 3 from one take of 300 rows spoken alone: 280 frames.
    void teach(Speakers& speakers)
    {
        (void)run(speakers, take(300, { { 3, 0, 300 } }));
        ASSERT_TRUE(testing::waitUntil([&] { return stored().has_value(); }));
    }

    // The words of a take in which voice 3 speaks first and voice 6 from row
    // 45, each word a row long.
    static std::vector<SpeakerFilter::Span> words() { return { { 10 * 1280, 11 * 1280 }, { 60 * 1280, 61 * 1280 } }; }

    static inline QTemporaryDir* models = nullptr;
    testing::TemporaryHome home;
};

TEST_F(SpeakersTest, beginsOnlyWhenOpenAndSwitchedOn)
{
    Speakers speakers(defaults(), platform::ContinuousClock::shared());
    EXPECT_FALSE(speakers.begin()) << "closed";
    open(speakers);
    EXPECT_TRUE(speakers.begin()) << "the switch absent";
    (void)speakers.finish();
    // The same open object must follow the switch at its next begin, without being opened again.
    defaults().set(Speakers::key, false);
    EXPECT_FALSE(speakers.begin());
    defaults().set(Speakers::key, QStringLiteral("no"));
    EXPECT_TRUE(speakers.begin()) << "a switch of another type counts as on";
    (void)speakers.finish()->wait(10s);
}

TEST_F(SpeakersTest, anEmptyTakeSettlesOneRowAndKeepsEveryWord)
{
    Speakers speakers(defaults(), platform::ContinuousClock::shared());
    open(speakers);
    const SpeakerFilter::Decision decision = run(speakers, {});
    // Zero samples still make one row, which tells a take that was decided from one abandoned by
    // close, whose probabilities are empty.
    EXPECT_EQ(decision.probabilities.size(), 1u);
    EXPECT_TRUE(decision.owner.empty());
}

TEST_F(SpeakersTest, aTeacherTakeTeachesAProfileThatOutlivesTheFilter)
{
    {
        // The inner scope destroys this filter before the second one is made, so the second can
        // know the voice only from the stored profile.
        Speakers speakers(defaults(), platform::ContinuousClock::shared());
        open(speakers);
        // Without a profile every word is kept, and the take still teaches.
        const SpeakerFilter::Decision first = run(speakers, take(300, { { 3, 0, 300 } }));
        EXPECT_TRUE(first.owner.empty());
        ASSERT_TRUE(testing::waitUntil([&] { return stored().has_value(); }));
        EXPECT_EQ(stored()->frames, 280);
    }
    // Neither voice speaks the 38 rows that the stream embeds: both are
    // embedded at the end, since the profile can decide.
    Speakers speakers(defaults(), platform::ContinuousClock::shared());
    open(speakers);
    // The word in row 10 falls into voice 3's rows 0 to 29 and the one in row 60 into voice 6's
    // rows 45 to 74, so only the first belongs to the owner.
    const SpeakerFilter::Decision decision = run(speakers, take(100, { { 3, 0, 30 }, { 6, 45, 75 } }));
    EXPECT_EQ(decision.owner, std::vector { 3 });
    EXPECT_EQ(decision.kept(words()), (std::vector { true, false }));
}

TEST_F(SpeakersTest, aTeacherUnlikeAGrownProfileIsRefused)
{
    Speakers speakers(defaults(), platform::ContinuousClock::shared());
    open(speakers);
    teach(speakers);
    const SpeakerFilter::Voice profile = *stored();
    // Voice 6 alone for 30 rows: a teacher, but unlike the profile. A take
    // after it proves its teaching has ended.
    (void)run(speakers, take(60, { { 6, 0, 30 } }));
    (void)run(speakers, {});
    // Compares the whole voice, so even a slight blend of voice 6 into the profile would fail.
    EXPECT_EQ(stored(), profile);
    // Voice 3 again grows it.
    (void)run(speakers, take(60, { { 3, 0, 30 } }));
    EXPECT_TRUE(testing::waitUntil([&] { return stored()->frames > profile.frames; }));
}

TEST_F(SpeakersTest, forgettingDropsTheProfile)
{
    Speakers speakers(defaults(), platform::ContinuousClock::shared());
    open(speakers);
    teach(speakers);
    speakers.forget();
    // With the profile still there, the word in row 60 would be dropped as voice 6's. No polling
    // is needed below: the removal must have taken effect by the time a later take is decided.
    const SpeakerFilter::Decision decision = run(speakers, take(100, { { 3, 0, 40 }, { 6, 45, 85 } }));
    EXPECT_FALSE(defaults().contains(Speakers::profileKey));
    EXPECT_TRUE(decision.owner.empty());
    EXPECT_EQ(decision.kept(words()), (std::vector { true, true }));
}

TEST_F(SpeakersTest, closingMidTakeKeepsEveryWord)
{
    Speakers speakers(defaults(), platform::ContinuousClock::shared());
    open(speakers);
    teach(speakers);
    ASSERT_TRUE(speakers.begin());
    const std::vector<float> samples = take(100, { { 3, 0, 40 }, { 6, 45, 85 } });
    // 40000 samples are 31.25 rows, so the close falls in the middle of a row while voice 3 is
    // still speaking.
    speakers.hear(std::vector(samples.begin(), samples.begin() + 40000));
    speakers.close();
    EXPECT_FALSE(speakers.begin());
    // Audio that arrives after the close must do no harm, and finish must still give a handle that
    // settles, here with an empty decision.
    speakers.hear(std::vector(samples.begin() + 40000, samples.end()));
    const std::optional<SpeakerFilter::Decision> decision = speakers.finish()->wait(60s);
    ASSERT_TRUE(decision);
    EXPECT_TRUE(decision->owner.empty());
    EXPECT_TRUE(decision->probabilities.empty());
    // Open again, the models serve the next take.
    open(speakers);
    // The profile taught before the close must still be in use, since without one the owner would
    // be empty.
    EXPECT_EQ(run(speakers, samples).owner, std::vector { 3 });
}

TEST_F(SpeakersTest, aDecisionIsHandedOutOnce)
{
    Speakers speakers(defaults(), platform::ContinuousClock::shared());
    open(speakers);
    ASSERT_TRUE(speakers.begin());
    const std::shared_ptr<Deciding> deciding = speakers.finish();
    EXPECT_TRUE(deciding->wait(60s));
    const auto before = std::chrono::steady_clock::now();
    // The first wait took the decision out, so a second one must run for its full timeout and come
    // back empty, not return at once.
    EXPECT_FALSE(deciding->wait(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 50ms);
}

TEST_F(SpeakersTest, theDecisionIsSignalledBeforeTeaching)
{
    Speakers speakers(defaults(), platform::ContinuousClock::shared());
    open(speakers);
    std::atomic<Deciding*> deciding = nullptr;
    // -1 until the profile is stored, then 1 if the decision was already there and 0 if not. Both
    // variables are atomic because the slot runs on the speaker queue while the test thread sets
    // one and polls the other.
    std::atomic<int> decidedWhenTaught = -1;
    // The direct connection runs the slot inside the store itself, so a wait of 0 ms shows whether
    // the decision had been signalled by that moment.
    QObject::connect(
        &defaults(), &platform::Defaults::changed, &defaults(),
        [&](const QString& key) {
            // On the speaker queue, while the profile is stored.
            if (key == Speakers::profileKey && deciding)
                decidedWhenTaught = deciding.load()->wait(0ms).has_value() ? 1 : 0;
        },
        Qt::DirectConnection);
    ASSERT_TRUE(speakers.begin());
    speakers.hear(take(300, { { 3, 0, 300 } }));
    const std::shared_ptr<Deciding> handle = speakers.finish();
    deciding = handle.get();
    // The test must not wait on the handle itself: a decision is handed out once, and taking it
    // here would leave the slot without one.
    ASSERT_TRUE(testing::waitUntil([&] { return decidedWhenTaught != -1; }, 60s));
    EXPECT_EQ(decidedWhenTaught, 1);
}

TEST_F(SpeakersTest, anUnreadableFolderLeavesTheFilterClosed)
{
    QTemporaryDir broken;
    // Folders with the right names but nothing in them, so the failure comes from loading the
    // models.
    for (const char* name : { "Diarizer.mlmodelc", "Embedder.mlmodelc" })
        QDir().mkpath(broken.filePath(QString::fromLatin1(name)));
    Speakers speakers(defaults(), platform::ContinuousClock::shared());
    EXPECT_THROW(testing::finish(speakers.open(broken.path())), platform::MLError);
    EXPECT_FALSE(speakers.begin());

    // Models that load, with a table of the wrong size.
    QTemporaryDir misshapen;
    testing::writeSpeakerModel(misshapen.path());
    // Overwrites one table of an otherwise whole folder, so the error must be the filter's own
    // SpeakerError and not the MLError above.
    testing::writeFile(misshapen.filePath(QStringLiteral("silence.npy")), testing::npy(std::vector(511, 0.0f)));
    EXPECT_THROW(testing::finish(speakers.open(misshapen.path())), SpeakerError);
    EXPECT_FALSE(speakers.begin());
}

TEST_F(SpeakersTest, forgetRemovesTheStoredProfile)
{
    defaults().set(Speakers::profileKey, QByteArray("voice"));
    defaults().set(QStringLiteral("other"), QStringLiteral("kept"));
    // Never opened: forgetting must work without the models. The removal may happen later on the
    // queue, hence the polling.
    Speakers speakers(defaults(), platform::ContinuousClock::shared());
    speakers.forget();
    EXPECT_TRUE(testing::waitUntil([&] { return !defaults().contains(Speakers::profileKey); }));
    EXPECT_TRUE(defaults().contains(QStringLiteral("other")));
}

} // namespace
} // namespace veltrin
