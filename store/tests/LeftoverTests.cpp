// Which take folders the opening of the store removes: those that no record
// names, that are older than an hour and that hold only what an unfinished
// keep leaves; never one of a store made by the same open.

#include "store/Dataset.hpp"

#include "store/Wave.hpp"
#include "store/tests/StoreTesting.hpp"
#include "tests/support/FixtureFiles.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace veltrin {
namespace {

using testing::describeTree;
using testing::finish;
using testing::instant;
using testing::makeOlder;
using testing::writeFile;

// In seconds, the unit makeOlder takes. The cases use 2 * hour for folders that are due and hour /
// 2 for one that is still too young.
constexpr qint64 hour = 60 * 60;

struct LeftoverCase {
    const char* name;
    std::function<void(const QString& folder)> fill; // fills the take folder, which exists
    qint64 age; // seconds, of the folder and all in it
    bool removed;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const LeftoverCase& c, std::ostream* out)
{
    *out << c.name;
}

// The default content makes a file that is not empty; keep marks are written with {} and so have
// no bytes.
void file(const QString& path, const QByteArray& bytes = "bytes")
{
    writeFile(path, bytes);
}

// A complete wave file. Its first 30 bytes serve as unfinished audio, cut off inside the usual
// 44-byte header.
const QByteArray wholeWave = wave(QByteArray(96, '\x05'), 24000, 1);

// Each test gets a temporary home of its own, so no store or folder of one case is seen by the
// next.
class Leftover : public ::testing::TestWithParam<LeftoverCase> {
protected:
    [[nodiscard]] QString support() const { return home.path() + QStringLiteral("/support"); }
    [[nodiscard]] QString samples() const { return support() + QStringLiteral("/samples"); }

    testing::TemporaryHome home;
};

TEST_P(Leftover, IsRemovedOnlyWhenNothingInItCouldBeWanted)
{
    const LeftoverCase& c = GetParam();
    {
        // The store must exist before the open under test, because an open that makes the store
        // removes no folder. The scope closes this one again before the folder is filled.
        Dataset earlier(support());
        ASSERT_TRUE(earlier.container());
    }
    const QString folder = samples() + QStringLiteral("/20250102-134501-123");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Filled first and aged afterwards: writing a file sets new times on the file and on the
    // folder that holds it.
    c.fill(folder);
    makeOlder(folder, c.age);
    // Taken right before the open, so a difference found afterwards comes from the open.
    const QString before = describeTree(support() + QStringLiteral("/samples"));

    Dataset store(support());
    ASSERT_TRUE(store.container());
    // The samples folder itself has to stay even when the only take folder in it was removed.
    EXPECT_TRUE(QFileInfo(samples()).isDir());
    if (c.removed) {
        EXPECT_FALSE(QFileInfo::exists(folder));
    } else {
        EXPECT_EQ(describeTree(samples()), before);
    }
}

// Age alone does not decide. An empty folder or one with only partial audio goes once it is old,
// but whole audio or a movie goes only beside a keep mark, since without the mark it may be a
// finished take. The mark in turn does not cover everything: a file with a foreign name or an
// inner folder keeps the whole folder in place.
INSTANTIATE_TEST_SUITE_P(Dataset, Leftover,
    ::testing::Values(LeftoverCase { "Empty", [](const QString&) {}, 2 * hour, true },
        LeftoverCase { "EmptyAndYoung", [](const QString&) {}, hour / 2, false },
        LeftoverCase { "UnfinishedAudio",
            [](const QString& f) { file(f + QStringLiteral("/audio.wav.partial"), wholeWave.first(30)); }, 2 * hour,
            true },
        LeftoverCase { "MarkedWithWholeFiles",
            [](const QString& f) {
                file(f + QStringLiteral("/keeping.partial"), {});
                file(f + QStringLiteral("/audio.wav"), wholeWave);
                file(f + QStringLiteral("/video.mov"));
            },
            2 * hour, true },
        LeftoverCase { "MarkedButOneFileIsYoung",
            [](const QString& f) {
                file(f + QStringLiteral("/keeping.partial"), {});
                file(f + QStringLiteral("/video.mov"));
                makeOlder(f, 2 * hour);
                file(f + QStringLiteral("/audio.wav.partial"));
            },
            0, false },
        LeftoverCase { "MarkedWithAFileOfSomeoneElse",
            [](const QString& f) {
                file(f + QStringLiteral("/keeping.partial"), {});
                file(f + QStringLiteral("/notes.txt"));
            },
            2 * hour, false },
        LeftoverCase { "MarkedWithAFolderInside",
            [](const QString& f) {
                file(f + QStringLiteral("/keeping.partial"), {});
                ASSERT_TRUE(QDir().mkpath(f + QStringLiteral("/inner")));
            },
            2 * hour, false },
        LeftoverCase { "AnOlderVersionsWholeTake",
            [](const QString& f) { file(f + QStringLiteral("/audio.wav"), wholeWave); }, 2 * hour, false },
        LeftoverCase { "AnOlderVersionsMovedMovie", [](const QString& f) { file(f + QStringLiteral("/video.mov")); },
            2 * hour, false },
        LeftoverCase { "ALinkWithAnUnfinishedName",
            [](const QString& f) {
                // The path climbs from the take folder through samples to the support folder, so
                // the link's target lies outside the samples. The link has the name of unfinished
                // audio and is itself made old, and still must stay because it is a link.
                file(f + QStringLiteral("/../../elsewhere"));
                ASSERT_TRUE(
                    QFile::link(f + QStringLiteral("/../../elsewhere"), f + QStringLiteral("/audio.wav.partial")));
            },
            2 * hour, false }),
    [](const auto& info) { return std::string(info.param.name); });

// Reuses the home and the paths of Leftover. Its tests are not parameterised, so GetParam must not
// be called in them.
class Leftovers : public Leftover { };

TEST_F(Leftovers, AFolderThatARecordNamesAndLinksInTheSamplesFolderStay)
{
    const QString outside = home.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    QString named;
    {
        Dataset earlier(support());
        // No audio, no movie: its folder is empty and still the take's.
        ASSERT_TRUE(finish(earlier.keep(testing::take(instant()))));
        // Only one take was kept, so the first of the page is that take. The name is read here
        // because the store closes at the end of the scope.
        named = samples() + QLatin1Char('/') + earlier.page(std::nullopt).first()->folder();
    }
    ASSERT_TRUE(QFile::link(outside, samples() + QStringLiteral("/linked")));
    // Aged separately, since makeOlder on the samples changes the link itself and does not go into
    // the folder it points to.
    makeOlder(outside, 2 * hour);
    makeOlder(samples(), 2 * hour);
    const QString before = describeTree(samples()) + describeTree(outside);

    // Capturing starts before the store is opened, as the removal and its messages happen during
    // the open.
    testing::LogCapture log;
    Dataset store(support());
    EXPECT_TRUE(QFileInfo(named).isDir());
    EXPECT_TRUE(QFileInfo(outside).isDir());
    EXPECT_EQ(describeTree(samples()) + describeTree(outside), before);
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.message.startsWith(QStringLiteral("Removed"))) << line.message.toStdString();
}

TEST_F(Leftovers, TheNumberRemovedIsLogged)
{
    {
        Dataset earlier(support());
    }
    // The names are 20250100-000000-000 to 20250102-000000-000. The first has a day 00, so a
    // folder is due even when its name is no real date.
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(QDir().mkpath(samples() + QStringLiteral("/2025010%1-000000-000").arg(n)));
    makeOlder(samples(), 2 * hour);
    testing::LogCapture log;
    Dataset store(support());
    EXPECT_EQ(QDir(samples()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QStringList messages;
    for (const auto& line : log.lines())
        messages.append(line.message);
    // One message carries the total of 3.
    EXPECT_TRUE(messages.contains(QStringLiteral("Removed 3 take folders that unfinished keeps left")))
        << messages.join(QLatin1Char('\n')).toStdString();
}

// The process ended between a take's record and the removal of its mark;
// the run before it too, and the open after it could not remove the mark.
TEST_F(Leftovers, TheNewestKeptTakesLoseTheirStaleKeepMarksWhateverTheirAge)
{
    QStringList kept; // oldest first
    {
        Dataset earlier(support());
        // The takes are recorded one second apart, which gives them a definite order.
        for (int n = 0; n < 3; ++n)
            ASSERT_TRUE(finish(earlier.keep(testing::take(instant().addSecs(n)))));
        // The page starts with the newest take, so prepending turns the order round: takes 2, 1, 0
        // are stored as 0, 1, 2.
        for (const auto& sample : earlier.page(std::nullopt))
            kept.prepend(samples() + QLatin1Char('/') + sample->folder());
    }
    ASSERT_EQ(kept.size(), 3);
    for (const QString& folder : kept)
        file(folder + QStringLiteral("/audio.wav"), wholeWave);
    // Skips the oldest take, so two of the three folders carry a mark; that is the 2 in the
    // message expected below.
    for (const QString& folder : kept.mid(1))
        file(folder + QStringLiteral("/keeping.partial"), {});
    // Two hours is old enough for removal, so what protects these marked folders is that a record
    // names them.
    makeOlder(samples(), 2 * hour);

    testing::LogCapture log;
    Dataset store(support());
    // Exactly the audio must be left: the mark is gone and the take's own file is not.
    for (const QString& folder : kept)
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList { QStringLiteral("audio.wav") })
            << folder.toStdString();
    EXPECT_EQ(store.page(std::nullopt).size(), 3);
    QStringList messages;
    for (const auto& line : log.lines())
        messages.append(line.message);
    EXPECT_TRUE(messages.contains(QStringLiteral("Removed the keep mark from 2 kept takes")))
        << messages.join(QLatin1Char('\n')).toStdString();
}

// A new store beside old take folders (a first start over copied folders, or
// after a damaged file was set aside) knows none of them: all stay.
TEST_F(Leftovers, AStoreMadeByThisOpenKeepsEveryFolder)
{
    for (const char* content : { "", "keeping.partial", "audio.wav.partial" }) {
        // The length of the content name keeps the folders apart: 0, 15 and 17 give names with
        // 134500, 1345015 and 1345017 in the middle.
        const QString folder = samples() + QStringLiteral("/20250102-13450%1-000").arg(std::strlen(content));
        ASSERT_TRUE(QDir().mkpath(folder));
        if (*content)
            file(folder + QLatin1Char('/') + QLatin1StringView(content));
    }
    // At this age an open of an existing store would remove all three, so their staying shows the
    // effect of a new store.
    makeOlder(samples(), 2 * hour);
    const QString before = describeTree(samples());
    {
        Dataset store(support());
        ASSERT_TRUE(store.container());
        // Makes sure that the open really made the store; otherwise the comparison below would
        // test another rule.
        ASSERT_TRUE(store.container()->created());
    }
    EXPECT_EQ(describeTree(samples()), before);

    // Nor does the store made in place of an empty file.
    ASSERT_TRUE(QFile::remove(support() + QStringLiteral("/dataset.store")));
    file(support() + QStringLiteral("/dataset.store"), {});
    Dataset store(support());
    ASSERT_TRUE(store.container());
    EXPECT_EQ(describeTree(samples()), before);
}

} // namespace
} // namespace veltrin
