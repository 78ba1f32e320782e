// The celebration artwork over a small package of our own (party: 0.5 s at
// 60 frames a second; fire: 1.5 s at 30) and a cache of the test's: sheets
// rendered and kept, read back, re-rendered when invalid or gone, the sweep
// of older versions, the refusals and cancellation. Then the real package:
// every emoji renders, and its frames are written out to be looked at.

#include "achievements/CelebrationArtwork.hpp"
#include "achievements/CelebrationError.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/core/Bundle.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/FixtureFiles.hpp"
#include "tests/support/Pixels.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using testing::finish;
using testing::pixelsNear;
using testing::readFile;
using testing::writeFile;
using Code = CelebrationError::Code;

// Gives an artwork a package file and a cache folder, waits for prepare() or warmUp() to finish,
// and checks the frames returned and the files left behind. Cached sheets lie in a folder named by
// the SHA-256 of the package's bytes, so the expected paths follow from the package as it stands
// at that moment. prepare() hands back frames and replaces a sheet it cannot read, while warmUp()
// fills gaps in the cache and returns no frames. Most tests work in a temporary folder of their
// own; the last two look up the bundle's package and render the real one.
const QString fixture = QStringLiteral(VELTRIN_ACHIEVEMENT_FIXTURES "/celebration.json");

class CelebrationArtworkTest : public ::testing::Test {
protected:
    // Works on a copy, since one test appends to the package.
    CelebrationArtworkTest() { QFile::copy(fixture, source()); }

    [[nodiscard]] QString source() const { return home.filePath(QStringLiteral("celebration.json")); }
    [[nodiscard]] QString base() const { return home.filePath(QStringLiteral("Celebrations")); }
    // Hashes the file anew at each call. After the package changes this names another folder, so a
    // test that needs the earlier path must save it first.
    [[nodiscard]] QString versioned() const
    {
        return base() + QStringLiteral("/v1-")
            + QString::fromLatin1(QCryptographicHash::hash(readFile(source()), QCryptographicHash::Sha256).toHex());
    }
    [[nodiscard]] QString sheet(const char* name) const
    {
        return versioned() + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".frames");
    }

    std::unique_ptr<CelebrationArtwork> make() { return std::make_unique<CelebrationArtwork>(source(), base()); }

    // Passes an empty stop token, which can never ask for a stop. The map is keyed by emoji, so
    // the same one given twice yields a single entry.
    QMap<CelebrationEmoji, CelebrationArtwork::Frames> prepare(
        CelebrationArtwork& artwork, CelebrationEmoji primary, CelebrationEmoji secondary)
    {
        return finish(artwork.prepare(primary, secondary, {}));
    }

    QTemporaryDir home;
};

// The opaque square of a frame: its cell within the sheet, in pixels.
QRect cellOf(const CelebrationFrames& frames, int i)
{
    // The rectangles are fractions of the sheet. Party's frame 29 is the sixth column of six and
    // the fifth row of five: 5/6 of 1200 and 4/5 of 1000 put its cell at (1000, 800), 200 pixels
    // square.
    const QRectF unit = frames.rectangles()[i];
    const QSizeF size = frames.image().size();
    return QRectF(
        unit.x() * size.width(), unit.y() * size.height(), unit.width() * size.width(), unit.height() * size.height())
        .toAlignedRect();
}

TEST_F(CelebrationArtworkTest, rendersEachEmojiOnceIntoAVersionedCacheFile)
{
    auto artwork = make();
    const auto frames = prepare(*artwork, CelebrationEmoji::fire, CelebrationEmoji::party);
    ASSERT_EQ(frames.size(), 2);

    const CelebrationFrames& fire = *frames[CelebrationEmoji::fire];
    // Sheets hold 60 frames a second whatever the package's own rate: 1.5 s gives 90 frames, in
    // ten columns and nine rows of 200 pixels. Party's 0.5 s gives 30, in six columns and five
    // rows.
    EXPECT_EQ(fire.rectangles().size(), 90);
    EXPECT_EQ(fire.image().size(), QSize(2000, 1800));
    EXPECT_EQ(fire.duration(), 1.5);
    const CelebrationFrames& party = *frames[CelebrationEmoji::party];
    EXPECT_EQ(party.rectangles().size(), 30);
    EXPECT_EQ(party.image().size(), QSize(1200, 1000));
    EXPECT_EQ(party.duration(), 0.5);

    // party: a red square moving right, twice the canvas in a 200-pixel cell.
    const QRect first = cellOf(party, 0);
    const QRect last = cellOf(party, 29);
    EXPECT_EQ(last, QRect(1000, 800, 200, 200));
    // The sampled square has 900 pixels; asking for more than 850 leaves room for soft edges. From
    // first to last frame it moves from x 25 to x 145 within the cell, while y stays at 85.
    EXPECT_GT(pixelsNear(party.image(), QRect(first.x() + 25, first.y() + 85, 30, 30), Qt::red, 2), 850);
    EXPECT_GT(pixelsNear(party.image(), QRect(last.x() + 145, last.y() + 85, 30, 30), Qt::red, 2), 850);
    // fire at 30 frames a second: sheet frame 89 is the animation's frame 44, its last.
    const QRect end = cellOf(fire, 89);
    EXPECT_GT(pixelsNear(fire.image(), QRect(end.x() + 85, end.y() + 145, 30, 30), Qt::blue, 2), 850);
    const QRect middle = cellOf(fire, 45); // frame 22 of 44: halfway down
    EXPECT_GT(pixelsNear(fire.image(), QRect(middle.x() + 85, middle.y() + 85, 30, 30), Qt::blue, 2), 850);

    // Read back from disk, so the files must hold the same layout and duration as the frames
    // handed out.
    EXPECT_EQ(CelebrationFrames::read(sheet("fire"))->rectangles(), fire.rectangles());
    EXPECT_EQ(CelebrationFrames::read(sheet("party"))->duration(), 0.5);
    // The exact list also shows that no temporary file is left beside the two sheets.
    EXPECT_EQ(QDir(versioned()).entryList(QDir::Files),
        (QStringList { QStringLiteral("fire.frames"), QStringLiteral("party.frames") }));
}

TEST_F(CelebrationArtworkTest, takesAValidCacheFileAsItIs)
{
    QImage one(4, 4, QImage::Format_ARGB32_Premultiplied);
    one.fill(Qt::green);
    // A sheet no render of this package would give: one frame lasting 3 s, where party lasts 0.5
    // s. Getting 3.0 back proves the file was used.
    writeFile(sheet("party"), CelebrationFrames(one, { QRectF(0, 0, 1, 1) }, 3).encoded());
    auto artwork = make();
    const auto frames = prepare(*artwork, CelebrationEmoji::party, CelebrationEmoji::party);
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames[CelebrationEmoji::party]->duration(), 3.0);
}

TEST_F(CelebrationArtworkTest, warmUpSkipsExistingFilesAndPrepareRerendersAnInvalidOne)
{
    // Present but unreadable. The warm-up goes by the file's existence and leaves it alone;
    // prepare() has to decode it, fails, and renders a new sheet over it.
    writeFile(sheet("party"), QByteArrayLiteral("not frames"));
    auto artwork = make();
    finish(artwork->warmUp({ CelebrationEmoji::party, CelebrationEmoji::fire }, {}));
    EXPECT_EQ(readFile(sheet("party")), QByteArrayLiteral("not frames"));
    EXPECT_EQ(CelebrationFrames::read(sheet("fire"))->rectangles().size(), 90);

    const auto frames = prepare(*artwork, CelebrationEmoji::party, celebration::cheer);
    EXPECT_EQ(frames[CelebrationEmoji::party]->rectangles().size(), 30);
    EXPECT_EQ(CelebrationFrames::read(sheet("party"))->rectangles().size(), 30);
}

TEST_F(CelebrationArtworkTest, rendersAgainWhenTheCacheFolderIsDeleted)
{
    auto artwork = make();
    (void)prepare(*artwork, CelebrationEmoji::party, CelebrationEmoji::party);
    // The same artwork goes on after its folder has vanished, so it must not count on having made
    // the folder or the sheet earlier.
    ASSERT_TRUE(QDir(base()).removeRecursively());
    const auto frames = prepare(*artwork, CelebrationEmoji::party, CelebrationEmoji::party);
    EXPECT_EQ(frames[CelebrationEmoji::party]->rectangles().size(), 30);
    EXPECT_TRUE(QFile::exists(sheet("party")));
}

TEST_F(CelebrationArtworkTest, aChangedPackageSweepsTheOlderVersionsOnlyWhenMadeAgain)
{
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath(QStringLiteral("kept")), "outside the cache");
    auto artwork = make();
    (void)prepare(*artwork, CelebrationEmoji::party, CelebrationEmoji::party);
    // Saved now, because versioned() gives a different path once the package has changed.
    const QString old = versioned();
    // Four things for the sweep to judge. A plain file beginning with v, a folder with a capital V
    // and a link must all go; keep-me, with another first letter, must stay.
    writeFile(base() + QStringLiteral("/version.txt"), "v");
    writeFile(base() + QStringLiteral("/V2-upper/party.frames"), "x");
    writeFile(base() + QStringLiteral("/keep-me"), "x");
    ASSERT_TRUE(QFile::link(elsewhere.path(), base() + QStringLiteral("/vlink")));

    // A trailing newline is mere white space in JSON, so the package still loads, but its hash and
    // with it the folder name differ.
    QFile package(source());
    ASSERT_TRUE(package.open(QIODevice::Append));
    package.write("\n");
    package.close();
    // A half-written folder of the current version. The sweep must spare it although its name
    // begins with v and is not the version's own.
    writeFile(versioned() + QStringLiteral(".partial/party.frames"), "half");
    ASSERT_NE(versioned(), old);
    EXPECT_TRUE(QFile::exists(old + QStringLiteral("/party.frames"))) << "the running artwork sweeps nothing";

    // A new artwork takes up the changed package; by the end of its prepare() the older versions
    // are gone.
    auto renewed = make();
    (void)prepare(*renewed, CelebrationEmoji::party, CelebrationEmoji::party);
    const QString name = QFileInfo(versioned()).fileName();
    QStringList expected { QStringLiteral("keep-me"), name, name + QStringLiteral(".partial") };
    expected.sort();
    // System and Hidden bring broken links and dot files into the list, so a leftover of either
    // kind would fail the comparison.
    EXPECT_EQ(QDir(base()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        expected);
    EXPECT_EQ(readFile(elsewhere.filePath(QStringLiteral("kept"))), QByteArrayLiteral("outside the cache"))
        << "a link is removed, not followed";
}

TEST_F(CelebrationArtworkTest, anEmojiThePackageLacksIsNoSuchFile)
{
    auto artwork = make();
    // FAIL() returns from the test and throws nothing, so the catch below sees just what prepare()
    // throws.
    try {
        (void)prepare(*artwork, CelebrationEmoji::books, celebration::cheer);
        FAIL() << "prepared";
    } catch (const CelebrationError& error) {
        EXPECT_EQ(error.code(), Code::noSuchFile);
    }
    try {
        // The order matters: party comes before the missing books and is written, fire comes after
        // and is not reached.
        finish(artwork->warmUp({ CelebrationEmoji::party, CelebrationEmoji::books, CelebrationEmoji::fire }, {}));
        FAIL() << "warmed up";
    } catch (const CelebrationError& error) {
        EXPECT_EQ(error.code(), Code::noSuchFile);
    }
    EXPECT_TRUE(QFile::exists(sheet("party")));
    EXPECT_FALSE(QFile::exists(sheet("fire"))) << "the warm-up stops at the first error";
}

TEST_F(CelebrationArtworkTest, withoutAPackageEverythingIsNoSuchFile)
{
    // Two ways to have no package: no path at all, and a path with no file behind it. Both must
    // give the same error.
    for (const std::optional<QString>& missing :
        { std::optional<QString>(), std::optional(home.filePath(QStringLiteral("none.json"))) }) {
        CelebrationArtwork artwork(missing, base());
        try {
            (void)prepare(artwork, CelebrationEmoji::party, celebration::cheer);
            FAIL() << "prepared";
        } catch (const CelebrationError& error) {
            EXPECT_EQ(error.code(), Code::noSuchFile);
        }
        try {
            finish(artwork.warmUp({ CelebrationEmoji::party }, {}));
            FAIL() << "warmed up";
        } catch (const CelebrationError& error) {
            EXPECT_EQ(error.code(), Code::noSuchFile);
        }
    }
    // Even the cache's base folder is not created when there is nothing to render.
    EXPECT_FALSE(QFile::exists(base()));
}

TEST_F(CelebrationArtworkTest, aCancelledRequestWritesNothing)
{
    auto artwork = make();
    std::stop_source stop;
    // The stop is requested before either call, so both meet a token already stopped and must
    // throw before the version's folder exists.
    stop.request_stop();
    EXPECT_THROW((void)finish(artwork->prepare(CelebrationEmoji::party, celebration::cheer, stop.get_token())),
        platform::CancellationError);
    EXPECT_THROW(finish(artwork->warmUp({ CelebrationEmoji::fire }, stop.get_token())), platform::CancellationError);
    EXPECT_FALSE(QFile::exists(versioned()));
}

TEST_F(CelebrationArtworkTest, aCacheThatCannotBeWrittenStillGivesTheFrames)
{
    // With a plain file in the way no folder can be made beneath it. The failed write must not
    // reach the caller, who still gets all 30 and 90 frames.
    writeFile(base(), "a file where the cache folder should be");
    auto artwork = make();
    const auto frames = prepare(*artwork, CelebrationEmoji::party, CelebrationEmoji::fire);
    EXPECT_EQ(frames[CelebrationEmoji::party]->rectangles().size(), 30);
    EXPECT_EQ(frames[CelebrationEmoji::fire]->rectangles().size(), 90);
}

TEST(CelebrationPackage, isFoundInTheResourcesOfTheRunningBundle)
{
    QTemporaryDir folder;
    const QString bundle = folder.filePath(QStringLiteral("Veltrin.app"));
    // The override holds for the whole process, so it is taken back below. The checks between are
    // EXPECTs, which let the test run on to that line after a failure.
    platform::Bundle::overrideMain(platform::Bundle::at(bundle));
    // Nothing is there yet, so the answer is empty rather than a path to a missing file. The same
    // call succeeds once the file is written, so the first answer is not remembered.
    EXPECT_EQ(CelebrationArtwork::bundledPackage(), std::nullopt);
    writeFile(bundle + QStringLiteral("/Contents/Resources/celebration.json"), readFile(fixture));
    EXPECT_EQ(CelebrationArtwork::bundledPackage(), bundle + QStringLiteral("/Contents/Resources/celebration.json"));
    platform::Bundle::overrideMain(std::nullopt);
    EXPECT_EQ(CelebrationArtwork::bundledPackage(), std::nullopt) << "a test runs outside a bundle";
}

TEST(CelebrationPackage, rendersEveryEmojiAsALoopOfOneToTwoSeconds)
{
    QTemporaryDir cache;
    CelebrationArtwork artwork(QStringLiteral(VELTRIN_CELEBRATION_PACKAGE), cache.path());
    // The warm-up stops at its first error, so finishing means that every emoji has a sheet in the
    // cache before the loop asks for them.
    finish(artwork.warmUp(QList<CelebrationEmoji>(celebration::allCases.begin(), celebration::allCases.end()), {}));
    const QString output = QStringLiteral(VELTRIN_TEST_OUTPUT);
    ASSERT_TRUE(QDir().mkpath(output));
    for (const CelebrationEmoji emoji : celebration::allCases) {
        const QString name = celebration::rawValue(emoji);
        const auto frames = finish(artwork.prepare(emoji, emoji, {}));
        const CelebrationFrames& sheet = *frames[emoji];
        EXPECT_GE(sheet.duration(), 1.0) << name.toStdString();
        EXPECT_LE(sheet.duration(), 2.0) << name.toStdString();
        const QImage first = sheet.image().copy(cellOf(sheet, 0));
        // Compared with the middle frame, since the last frame of a loop can look much like its
        // first.
        const QImage middle = sheet.image().copy(cellOf(sheet, int(sheet.rectangles().size()) / 2));
        int opaque = 0;
        // Counts the nearly opaque pixels. An empty or barely visible frame stays below the 3000
        // asked for.
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                opaque += qAlpha(first.pixel(x, y)) > 200;
        EXPECT_GT(opaque, 3000) << name.toStdString() << " shows its emoji";
        EXPECT_NE(first, middle) << name.toStdString() << " moves";
        // The saves are not checked: these pictures are for looking at and do not decide the test.
        first.save(output + QLatin1Char('/') + name + QStringLiteral("-first.png"));
        middle.save(output + QLatin1Char('/') + name + QStringLiteral("-middle.png"));
    }
}

} // namespace
} // namespace veltrin
