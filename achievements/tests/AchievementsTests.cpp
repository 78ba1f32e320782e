// The earned badges over a real store: what a check stores, announces and
// answers, overlapping checks, a save the store refuses, and marking seen.

#include "achievements/Achievements.hpp"
#include "platform/persistence/PersistentContainer.hpp"
#include "store/AchievementBadge.hpp"
#include "store/Dataset.hpp"
#include "tests/support/Finish.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <future>

namespace veltrin {
namespace {

using testing::finish;
using testing::waitUntil;

// A tally of one short silent take. Of the twelve rules it meets the first alone: 6 words, 4
// seconds and a run of one day are far below the other thresholds, and apps and languages are left
// as they start.
Tally silentTake()
{
    Tally tally;
    tally.seconds = 4;
    tally.words = 6;
    tally.longestTake = 6;
    tally.silentSeconds = 4;
    tally.silentWords = 6;
    tally.silentTakes = 1;
    tally.activeDays = 1;
    tally.longestRun = 1;
    tally.busiestDay = 4;
    return tally;
}

// Runs a check whose end the test can watch from outside: the result stays empty until the answer
// comes. Both arguments are references, so they must outlive the task.
QCoro::Task<> checkInto(Achievements& achievements, std::optional<bool>& result)
{
    result = co_await achievements.check();
}

class AchievementsTest : public ::testing::Test {
protected:
    // Stands in for the reading of the store and checks the arguments passed to it. The first
    // calls wait on the gates, if there are any; later ones give the answer, and an empty answer
    // turns into an exception.
    Achievements::ReadTally reader()
    {
        return [this](const QString& file, const QString& silent, std::stop_token) -> std::optional<Tally> {
            EXPECT_EQ(file, store.container()->file());
            EXPECT_EQ(silent, QStringLiteral("Video"));
            const int call = calls++;
            // Blocks until the test fulfils the matching promise, which works only because the
            // read runs on another thread than the test.
            if (call < int(gates.size()))
                return gates[std::size_t(call)].get();
            if (!answer)
                throw std::runtime_error("the store cannot be read");
            return answer;
        };
    }

    // The celebration writes to the fixture, so the model must not outlive it.
    std::unique_ptr<Achievements> make()
    {
        auto achievements = std::make_unique<Achievements>(store.container(), reader());
        achievements->celebrate = [this](const Achievement::Rule& rule) { celebrated.append(rule.number); };
        return achievements;
    }

    // Reads through a new context, so the rows are what was saved and not what the main context
    // still holds unsaved.
    [[nodiscard]] QList<std::pair<int, bool>> badges() const
    {
        QList<std::pair<int, bool>> rows;
        auto context = store.container()->newContext();
        for (const auto& badge : context->fetch<AchievementBadge>({}))
            rows.append({ int(badge->number()), badge->isReviewed() });
        // The fetch asks for no order; sorting by number makes the lists comparable.
        std::ranges::sort(rows);
        return rows;
    }

    // Through a connection of its own, as a fault put into the file.
    void change(const char* sql) const
    {
        sqlite3* database = nullptr;
        // A failed assertion here leaves this helper only; the calling test goes on.
        ASSERT_EQ(sqlite3_open(store.container()->file().toUtf8().constData(), &database), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(database);
        sqlite3_close(database);
    }

    // Declared before the store, so the folder is removed after the store is destroyed.
    QTemporaryDir folder;
    Dataset store { folder.path() };
    std::optional<Tally> answer = Tally {};
    std::atomic<int> calls { 0 };
    // The gate at index n holds back read n; with none set, reads answer at once.
    std::vector<std::shared_future<std::optional<Tally>>> gates;
    QList<int> celebrated;
};

TEST_F(AchievementsTest, aZeroTallyEarnsNothing)
{
    auto achievements = make();
    EXPECT_FALSE(finish(achievements->check()));
    // The tally was read, so the false comes from the rules and not from a skipped read.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(badges().isEmpty());
    EXPECT_TRUE(celebrated.isEmpty());
}

TEST_F(AchievementsTest, theFirstSilentTakeStoresRuleOneUnseenAndCelebratesIt)
{
    auto achievements = make();
    int earnedChanges = 0;
    QObject::connect(achievements.get(), &Achievements::earnedChanged, [&] { ++earnedChanges; });
    answer = silentTake();
    EXPECT_TRUE(finish(achievements->check()));
    EXPECT_EQ(badges(), (QList<std::pair<int, bool>> { { 1, false } }));
    EXPECT_EQ(achievements->earned(), QSet<int> { 1 });
    EXPECT_EQ(achievements->unseen(), QSet<int> { 1 });
    EXPECT_EQ(celebrated, QList<int> { 1 });
    EXPECT_EQ(earnedChanges, 1);

    // Nothing new the second time: no store, no celebration, no change.
    EXPECT_FALSE(finish(achievements->check()));
    EXPECT_EQ(badges().size(), 1);
    EXPECT_EQ(celebrated, QList<int> { 1 });
    EXPECT_EQ(earnedChanges, 1);
}

TEST_F(AchievementsTest, severalRulesAtOnceAreAllStoredAndTheLowestCelebrated)
{
    auto achievements = make();
    Tally tally;
    // 36000 seconds meet rule 10 and 100000 words rule 12; the other fields are left alone. One
    // celebration is expected for the two badges.
    tally.seconds = 36000;
    tally.words = 100000;
    answer = tally;
    EXPECT_TRUE(finish(achievements->check()));
    EXPECT_EQ(achievements->earned(), (QSet<int> { 10, 12 }));
    EXPECT_EQ(badges(), (QList<std::pair<int, bool>> { { 10, false }, { 12, false } }));
    EXPECT_EQ(celebrated, QList<int> { 10 });
}

TEST_F(AchievementsTest, aSilentCheckStoresWithoutCelebratingAndReviewMarksSeen)
{
    auto achievements = make();
    answer = silentTake();
    EXPECT_TRUE(finish(achievements->check(false)));
    EXPECT_TRUE(celebrated.isEmpty());
    EXPECT_EQ(achievements->unseen(), QSet<int> { 1 });

    achievements->review();
    EXPECT_EQ(achievements->unseen(), QSet<int> {});
    EXPECT_EQ(achievements->earned(), QSet<int> { 1 });
    EXPECT_EQ(badges(), (QList<std::pair<int, bool>> { { 1, true } }));

    // A new model over the same store reads the badges back.
    const auto again = make();
    EXPECT_EQ(again->earned(), QSet<int> { 1 });
    EXPECT_TRUE(again->unseen().isEmpty());
}

TEST_F(AchievementsTest, withoutACelebrationStillStores)
{
    // Built without make(), so celebrate stays unset; the check has to cope with that.
    Achievements achievements(store.container(), reader());
    answer = silentTake();
    EXPECT_TRUE(finish(achievements.check()));
    EXPECT_EQ(badges().size(), 1);
}

TEST_F(AchievementsTest, aFailedReadOrNoStoreFindsNothing)
{
    auto achievements = make();
    answer.reset();
    EXPECT_FALSE(finish(achievements->check()));
    EXPECT_TRUE(badges().isEmpty());

    Achievements storeless(nullptr, reader());
    EXPECT_FALSE(finish(storeless.check()));
    EXPECT_EQ(calls, 1) << "no store, no read";
    // Has to return without a store to write to.
    storeless.review();
}

TEST_F(AchievementsTest, withAllTwelveEarnedReadsNoTally)
{
    Tally everything;
    everything.seconds = everything.busiestDay = 1e6;
    everything.silentSeconds = 1e5;
    everything.words = everything.longestTake = everything.silentWords = everything.silentTakes = 1000000;
    everything.apps = everything.activeDays = everything.longestRun = everything.languages = 100;
    answer = everything;
    auto achievements = make();
    EXPECT_TRUE(finish(achievements->check()));
    EXPECT_EQ(achievements->earned().size(), 12);
    EXPECT_EQ(calls, 1);

    // With no rule left to earn, the answer comes without another read: the count stays at 1.
    EXPECT_FALSE(finish(achievements->check()));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(badges().size(), 12);
}

// Holds two reads open at once and answers the second first. The later check stores rule 1 and
// returns true; the earlier one, though its tally also meets the rule, must notice that the badge
// is already there and return false.
TEST_F(AchievementsTest, overlappingChecksAnsweredInReverseOrderStoreNoDuplicate)
{
    std::promise<std::optional<Tally>> first;
    std::promise<std::optional<Tally>> second;
    gates = { first.get_future().share(), second.get_future().share() };
    auto achievements = make();

    std::optional<bool> early;
    std::optional<bool> late;
    auto a = checkInto(*achievements, early);
    // Waiting for the first read before starting the second check ties each check to its own gate.
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    auto b = checkInto(*achievements, late);
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));

    second.set_value(silentTake());
    ASSERT_TRUE(waitUntil([&] { return late.has_value(); }));
    first.set_value(silentTake());
    ASSERT_TRUE(waitUntil([&] { return early.has_value(); }));

    EXPECT_TRUE(*late);
    EXPECT_FALSE(*early);
    EXPECT_EQ(badges(), (QList<std::pair<int, bool>> { { 1, false } }));
    EXPECT_EQ(celebrated, QList<int> { 1 });
}

TEST_F(AchievementsTest, aRefusedSaveRollsBackCelebratesNothingAndLeavesNoDuplicate)
{
    auto achievements = make();
    // The trigger makes each insert of a badge fail, so the save is refused by SQLite itself.
    change("CREATE TRIGGER refuse BEFORE INSERT ON ZACHIEVEMENTBADGE BEGIN SELECT RAISE(ABORT, 'refused'); END");
    answer = silentTake();
    EXPECT_FALSE(finish(achievements->check()));
    EXPECT_TRUE(celebrated.isEmpty());
    EXPECT_TRUE(achievements->earned().isEmpty());
    EXPECT_TRUE(badges().isEmpty());
    // A badge left pending here could be written by the next save and so appear twice.
    EXPECT_FALSE(store.container()->mainContext().hasChanges());

    change("DROP TRIGGER refuse");
    EXPECT_TRUE(finish(achievements->check()));
    EXPECT_EQ(badges(), (QList<std::pair<int, bool>> { { 1, false } }));
    EXPECT_EQ(celebrated, QList<int> { 1 });
}

TEST_F(AchievementsTest, aRefusedReviewRollsBackAndKeepsTheBadgesUnseen)
{
    auto achievements = make();
    answer = silentTake();
    ASSERT_TRUE(finish(achievements->check()));
    // Set after the check, because the badge has to be inserted first; this trigger stops updates
    // only.
    change("CREATE TRIGGER refuse BEFORE UPDATE ON ZACHIEVEMENTBADGE BEGIN SELECT RAISE(ABORT, 'refused'); END");
    achievements->review();
    EXPECT_EQ(achievements->unseen(), QSet<int> { 1 });
    EXPECT_FALSE(store.container()->mainContext().hasChanges());

    change("DROP TRIGGER refuse");
    achievements->review();
    EXPECT_EQ(badges(), (QList<std::pair<int, bool>> { { 1, true } }));
}

TEST_F(AchievementsTest, reviewWithNothingUnseenDoesNotTouchTheStore)
{
    // Made before the insert below, so it starts without badge 3.
    auto achievements = make();
    // A badge stored behind the model's back: a review that went to the
    // store would mark it seen and load it.
    auto context = store.container()->newContext();
    context->insert(std::make_shared<AchievementBadge>(3, QDateTime::currentDateTimeUtc()));
    context->save();

    achievements->review();
    EXPECT_EQ(badges(), (QList<std::pair<int, bool>> { { 3, false } }));
    EXPECT_TRUE(achievements->earned().isEmpty());
}

} // namespace
} // namespace veltrin
