/*
 * Runs the clean-up functions of Leftovers against real folders and checks what is left on disk. A
 * fixture builds a small tree in a temporary folder, a test calls one drop function on it, and the
 * names that remain are compared as a sorted list, so a folder wrongly kept fails a test just as
 * one wrongly deleted does. Ages come through the BirthTimes interface, which lets the tests for
 * stale compilations hand out fixed dates instead of waiting for real ones.
 */
#include "models/Leftovers.hpp"

#include "tests/support/EventLoop.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace veltrin {
namespace {

// GoogleTest builds a new fixture for each test, so each starts with its own empty folder, which
// QTemporaryDir deletes together with the fixture.
class Sweeping : public ::testing::Test {
protected:
    [[nodiscard]] QString at(const QString& name) const { return folder.filePath(name); }

    // Each name becomes a folder, even one like "vocab.json", and holds an empty file, so that
    // deleting it has to be recursive. Missing parents are made too: "cache/24B83/old" also
    // creates "cache" and "cache/24B83".
    void make(const QStringList& names) const
    {
        for (const QString& name : names) {
            QDir().mkpath(at(name));
            QFile file(at(name) + QStringLiteral("/data"));
            file.open(QIODevice::WriteOnly);
        }
    }

    [[nodiscard]] QStringList left(const QString& path = {}) const
    {
        // Hidden names are listed so that a dotted leftover cannot go unnoticed. The list is
        // sorted by name, so expected lists have to be written in that order.
        return QDir(path.isEmpty() ? folder.path() : path)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir folder;
};

// The names in `left` must stand in sorted order, as they are compared with a sorted listing;
// those in `present` may come in any order.
struct ReleaseCase {
    const char* name;
    const char* family;
    const char* keeping;
    const char* present; // names, separated by ","
    const char* left;
};

QStringList names(const char* list)
{
    return QString::fromLatin1(list).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

class EarlierReleases : public Sweeping, public ::testing::WithParamInterface<ReleaseCase> { };

TEST_P(EarlierReleases, goAndTheKeptOneStaysWithItsUnfinishedDownload)
{
    const ReleaseCase& c = GetParam();
    make(names(c.present));
    Leftovers::dropEarlierReleases(QString::fromLatin1(c.family), QString::fromLatin1(c.keeping), folder.path());
    EXPECT_EQ(left(), names(c.left));
}

// In the first case "format-v1", its partial download and "Format-v0" go, so the family is matched
// without regard to case, while the kept "format-v2" holds on to its ".partial" neighbour. The
// last case shows that the family is a bare prefix: "v" also takes "video-v4", and "audio-v3"
// stays because it starts with another letter.
INSTANTIATE_TEST_SUITE_P(Cases, EarlierReleases,
    ::testing::Values(ReleaseCase { "lowerCasedPrefix", "format", "format-v2",
                          "format-v1,format-v1.partial,format-v2,format-v2.partial,Format-v0,audio-v3",
                          "audio-v3,format-v2,format-v2.partial" },
        ReleaseCase { "emptyKeepingDropsTheWholeFamily", "format", "", "format-v1,format-v2,audio-v3", "audio-v3" },
        ReleaseCase { "aPlainPrefix", "v", "v2", "v1,v2,video-v4,audio-v3", "audio-v3,v2" }),
    [](const auto& info) { return std::string(info.param.name); });

// An empty list of graphs in use deletes nothing, so all three entries survive the first call.
// Once one graph is named, the other ".mlmodelc" goes, but "vocab.json" stays although it is not
// in the list either.
TEST_F(Sweeping, unusedGraphsGoOnlyWhenAGraphIsNamed)
{
    make({ QStringLiteral("FastEncoder.mlmodelc"), QStringLiteral("Decoder.mlmodelc"), QStringLiteral("vocab.json") });
    Leftovers::dropUnusedGraphs(folder.path(), {});
    EXPECT_EQ(left().size(), 3);
    Leftovers::dropUnusedGraphs(folder.path(), { QStringLiteral("FastEncoder.mlmodelc") });
    EXPECT_EQ(left(), (QStringList { QStringLiteral("FastEncoder.mlmodelc"), QStringLiteral("vocab.json") }));
}

TEST(BuildFolders, areTwoDigitsACapitalDigitsAndAnOptionalSmallLetter)
{
    for (const char* name : { "24B83", "24A335", "23H124a", "00Z0" })
        EXPECT_TRUE(Leftovers::isBuildFolder(QString::fromLatin1(name))) << name;
    // The whole name has to match: "x24B83" and "24B83 " fail on one extra character, "24B" lacks
    // the digits after the capital, and "24B83ab" has one small letter too many.
    for (const char* name : { "other", "2B83", "24b83", "24B", "24B83ab", "x24B83", "24B83 ", "" })
        EXPECT_FALSE(Leftovers::isBuildFolder(QString::fromLatin1(name))) << name;
}

// Birth times the test hands out; a path it does not name has none.
class GivenBirths final : public Leftovers::BirthTimes {
public:
    // Paths are looked up as exact strings, so a key must be spelled just as the code under test
    // spells the path; otherwise the entry counts as undated.
    std::optional<QDateTime> of(const QString& path) const override
    {
        const auto it = times.find(path);
        return it == times.end() ? std::nullopt : std::optional(it->second);
    }
    std::map<QString, QDateTime> times;
};

// Noon in UTC keeps the order of the days independent of the machine's time zone. `d` has to be a
// day of the month, as QDate is invalid otherwise.
QDateTime day(int d)
{
    return QDateTime(QDate(2026, 3, d), QTime(12, 0), Qt::UTC);
}

class StaleCompilations : public Sweeping {
protected:
    StaleCompilations()
    {
        make({ QStringLiteral("cache/24B83/old"), QStringLiteral("cache/24B83/same"), QStringLiteral("cache/24B83/new"),
            QStringLiteral("cache/24B83/undated"), QStringLiteral("cache/24A335"), QStringLiteral("cache/23H124a"),
            QStringLiteral("cache/other"), QStringLiteral("models/audio-v3"), QStringLiteral("models/video-v5") });
        // The older of the two models was born on day 10, which makes that the limit for the cache
        // entries of days 9, 10 and 11. "undated" and the other build folders are left out on
        // purpose and so have no birth time.
        births.times = {
            { at(QStringLiteral("models/audio-v3")), day(10) },
            { at(QStringLiteral("models/video-v5")), day(12) },
            { at(QStringLiteral("cache/24B83/old")), day(9) },
            { at(QStringLiteral("cache/24B83/same")), day(10) },
            { at(QStringLiteral("cache/24B83/new")), day(11) },
        };
    }

    [[nodiscard]] QStringList current() const
    {
        return { at(QStringLiteral("models/audio-v3")), at(QStringLiteral("models/video-v5")) };
    }

    GivenBirths births;
};

TEST_F(StaleCompilations, otherBuildsGoAndEntriesOlderThanTheOldestFolderInUse)
{
    // With the limit at day 10, "old" (day 9) goes and "new" (day 11) stays. "same" stays as well,
    // since an entry has to be strictly older to go, and so does "undated", whose age is unknown.
    // "24A335" and "23H124a" go as folders of other builds, while "other" does not have the form
    // of a build name and is left.
    Leftovers::dropStaleCompilations(current(), at(QStringLiteral("cache")), QStringLiteral("24B83"), births);
    EXPECT_EQ(left(at(QStringLiteral("cache"))), (QStringList { QStringLiteral("24B83"), QStringLiteral("other") }));
    EXPECT_EQ(left(at(QStringLiteral("cache/24B83"))),
        (QStringList { QStringLiteral("new"), QStringLiteral("same"), QStringLiteral("undated") }));
}

TEST_F(StaleCompilations, nothingGoesWithoutTheRunningBuildOrADateForEveryFolderInUse)
{
    const QString cache = at(QStringLiteral("cache"));
    const QStringList before = left(cache);
    // Each of the four calls lacks one thing needed to judge age or build: the running build, a
    // cache folder for that build, a model in use, and a birth time for one of the models in use.
    Leftovers::dropStaleCompilations(current(), cache, std::nullopt, births);
    Leftovers::dropStaleCompilations(current(), cache, QStringLiteral("25C10"), births);
    Leftovers::dropStaleCompilations({}, cache, QStringLiteral("24B83"), births);
    // current() returns a new list on each call, so the path added here does not reach the other
    // calls.
    Leftovers::dropStaleCompilations(
        current() << at(QStringLiteral("models/missing")), cache, QStringLiteral("24B83"), births);
    EXPECT_EQ(left(cache), before);
    // Even "old" is still there, though the complete set of arguments would delete it.
    EXPECT_EQ(left(at(QStringLiteral("cache/24B83"))).size(), 4);
}

TEST(SweepingHere, thisSystemHasNoBuildSoTheCacheIsLeftAlone)
{
    // No build is the same value that makes dropStaleCompilations leave the cache alone in the
    // test above.
    EXPECT_EQ(Leftovers::build(), std::nullopt);
    EXPECT_TRUE(Leftovers::compiledCache().endsWith(QStringLiteral("/compiled-models")));
}

// Deleting every model deletes the cache too; a cache never made is gone
// already, and only a cache that truly stays says why.
TEST_F(Sweeping, theCompiledCacheGoesWholeAndOneNeverMadeIsGoneAlready)
{
    const QString cache = at(QStringLiteral("cache"));
    make({ QStringLiteral("cache/24B83/Encoder.mlmodelc") });
    // An empty result means that the cache is gone, and a text gives the reason why it is not.
    EXPECT_EQ(Leftovers::dropCompiledCache(cache), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_EQ(Leftovers::dropCompiledCache(cache), std::nullopt) << "removed already";
    EXPECT_EQ(Leftovers::dropCompiledCache(at(QStringLiteral("never/made"))), std::nullopt) << "nor its folder";

    // A file where the cache's folder should be: the cache cannot be reached.
    QFile blocker(at(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto failure = Leftovers::dropCompiledCache(at(QStringLiteral("blocked/compiled-models")));
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(QStringLiteral("compiled-models"))) << failure->toStdString();
}

TEST_F(Sweeping, theFileSystemGivesBirthTimesWhereItKeepsThem)
{
    make({ QStringLiteral("fresh") });
    const auto born = Leftovers::BirthTimes::system().of(at(QStringLiteral("fresh")));
    if (!born)
        GTEST_SKIP() << "this file system keeps no birth times";
    // The extra second allows for a file system clock that runs slightly ahead of the one read
    // here.
    EXPECT_LE(*born, QDateTime::currentDateTimeUtc().addSecs(1));
    EXPECT_EQ(Leftovers::BirthTimes::system().of(at(QStringLiteral("absent"))), std::nullopt);
}

} // namespace
} // namespace veltrin
