/*
 * Compares the tally read from a store file with a plain count over the same rows, and also fixes
 * the telling figures by number. The fixture provides a time zone, an identifier for the program
 * itself and an empty plain file; a test adds rows, reads the tally and checks it. Takes in the
 * mode named by video are the silent ones throughout.
 */
#include "insights/Tally.hpp"
#include "insights/tests/StoreFile.hpp"
#include "platform/core/Bundle.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/Zone.hpp"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using testing::Row;
using testing::StoreFile;

const QString video = QStringLiteral("Video");
const QString own = QStringLiteral("app.veltrin");

// Noon keeps a row well away from the change of day. The time is taken in the process's zone, so a
// Zone must be in place before the call.
double noon(int day, int month = 3)
{
    return secondsSince2001(QDateTime(QDate(2024, month, day), QTime(12, 0)));
}

class TallyTest : public ::testing::Test {
protected:
    TallyTest()
    {
        // The override is shared by the whole process, hence the reset in the destructor. The
        // identifier must match own, which the expected tally leaves out of the applications.
        platform::Bundle::overrideMain(platform::Bundle(QString(), { { QStringLiteral("CFBundleIdentifier"), own } }));
    }
    ~TallyTest() override { platform::Bundle::overrideMain(std::nullopt); }

    [[nodiscard]] Tally read() const { return Tally::read(file.path(), video, {}); }

    // The order matters: the zone comes before any date is worked out, and the home before the
    // file that lies in it.
    testing::Zone zone { "Europe/Berlin" };
    testing::TemporaryHome home;
    StoreFile file { home.path(), StoreFile::Kind::plain };
};

TEST_F(TallyTest, AnEmptyStoreIsAllZeros)
{
    EXPECT_EQ(read(), Tally {});
}

TEST_F(TallyTest, MatchesANaiveCountOfTheStoresOwnRows)
{
    testing::TemporaryHome other;
    StoreFile store(other.path() + QStringLiteral("/support"), StoreFile::Kind::dataset);
    // Days 1, 2, 3 and 5 are active, so the longest run is 3. Day 1 has 10 seconds against 1 + 4
    // on day 5, which makes it the busiest.
    for (const Row& row : {
             Row { .appId = QStringLiteral("a"), .duration = 10, .words = 20, .recordedAt = noon(1) },
             Row { .appId = QStringLiteral("b"), .duration = 2, .words = 2, .mode = video, .recordedAt = noon(2) },
             Row { .appId = own, .duration = 5, .words = 3, .recordedAt = noon(3) },
             Row { .appId = QString(), .duration = 1, .words = 1, .mode = video, .recordedAt = noon(5) },
             Row { .appId = QStringLiteral("a"), .duration = 4, .words = 9, .recordedAt = noon(5) },
         })
        store.add(row);
    const Tally tally = Tally::read(store.path(), video, {});
    EXPECT_EQ(tally, store.expectedTally(video, own));
    EXPECT_EQ(tally.apps, 2); // neither the program's own nor the empty id
    EXPECT_EQ(tally.activeDays, 4);
    EXPECT_EQ(tally.longestRun, 3);
    EXPECT_EQ(tally.busiestDay, 10);
}

TEST_F(TallyTest, ADayOfNegativeDurationsIsActiveWithNoSeconds)
{
    // Negative and missing values both count as zero, but the rows still mark their day as active.
    file.add({ .duration = -5, .words = -2, .recordedAt = noon(1) });
    file.add({ .appId = std::nullopt, .duration = std::nullopt, .words = std::nullopt, .recordedAt = noon(1) });
    const Tally tally = read();
    EXPECT_EQ(tally, file.expectedTally(video, own));
    EXPECT_EQ(tally.activeDays, 1);
    EXPECT_EQ(tally.longestRun, 1);
    EXPECT_EQ(tally.busiestDay, 0);
    EXPECT_EQ(tally.seconds, 0);
    EXPECT_EQ(tally.words, 0);
}

TEST_F(TallyTest, TheLongestTakeCountsSilentTakesToo)
{
    file.add({ .words = 7, .mode = video, .recordedAt = noon(1) });
    file.add({ .words = 12, .mode = video, .recordedAt = noon(2) });
    const Tally tally = read();
    EXPECT_EQ(tally.longestTake, 12);
    EXPECT_EQ(tally.silentTakes, 2);
    // Words of silent takes add up, 7 + 12, while the longest take is the larger of the two.
    EXPECT_EQ(tally.silentWords, 19);
}

struct LanguageCase {
    int english, french;
    qint64 languages;
};

TEST(Tally, ALanguageCountsWithTenTakesAndATwentiethOfAll)
{
    // This test does not use the fixture, so it sets its own zone before noon() is called.
    const testing::Zone zone("UTC");
    // With 200 English takes, 10 French ones are under a twentieth of 210, and 11 are enough for
    // 211. In the second case French fails for having fewer than ten.
    for (const LanguageCase& c : { LanguageCase { 10, 0, 1 }, LanguageCase { 10, 9, 1 }, LanguageCase { 200, 10, 1 },
             LanguageCase { 200, 11, 2 } }) {
        testing::TemporaryHome home;
        StoreFile file(home.path(), StoreFile::Kind::plain);
        // The last 50 rows name no language and must stay out of the total: counted in, they would
        // make it 261 and 11 French takes would no longer be enough.
        for (int i = 0; i < c.english + c.french + 50; ++i) {
            const char* language = i < c.english ? "en" : i < c.english + c.french ? "fr" : "";
            file.add({ .recordedAt = noon(1), .language = QString::fromLatin1(language) });
        }
        const Tally tally = Tally::read(file.path(), video, {});
        EXPECT_EQ(tally.languages, c.languages) << c.english << " English, " << c.french << " French";
        EXPECT_EQ(tally, file.expectedTally(video, QString()));
    }
}

} // namespace
} // namespace veltrin
