/*
 * Builds small archives with the ZipWriter helper, unpacks them with ZipArchive::extract and looks
 * at the disk afterwards. The fixture lays out a temporary folder with an empty box for the target
 * and a neighbour holding one known file; after unpacking, each test checks that both hold nothing
 * unexpected. One test covers a good archive, a parameterized one the archives that must be
 * refused, and two more hard links and damaged bytes.
 */
#include "platform/archive/ZipArchive.hpp"

#include "tests/support/ZipWriter.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace veltrin::platform {
namespace {

using testing::ZipEntry;

// A place with an outside folder beside the target: <root>/box/target is
// unpacked into, <root>/outside holds a file an archive must never reach.
class Unpacking : public ::testing::Test {
protected:
    // Makes the box but not the target in it, since extract fails when its target exists.
    void SetUp() override
    {
        QDir(root.path()).mkpath(QStringLiteral("box"));
        QDir(root.path()).mkpath(QStringLiteral("outside"));
        QFile file(outside() + QStringLiteral("/secret"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("secret");
    }

    [[nodiscard]] QString target() const { return root.filePath(QStringLiteral("box/target")); }
    [[nodiscard]] QString outside() const { return root.filePath(QStringLiteral("outside")); }

    void unpack(const std::vector<ZipEntry>& entries) const
    {
        const QString archive = root.filePath(QStringLiteral("archive.zip"));
        testing::writeZip(archive, entries);
        ZipArchive::extract(archive, target());
    }

    // Nothing but the target in the box, and the outside file as it was.
    void expectNothingOutside() const
    {
        // System and Hidden are needed to list broken links, special files and dot files, which a
        // stray entry could well be.
        const QStringList box = QDir(root.filePath(QStringLiteral("box")))
                                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
        // An empty box is right as well: an archive that cannot be opened fails before the target
        // is made.
        EXPECT_TRUE(box.isEmpty() || box == QStringList { QStringLiteral("target") }) << box.join(u' ').toStdString();
        EXPECT_EQ(QDir(outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
            QStringList { QStringLiteral("secret") });
        QFile secret(outside() + QStringLiteral("/secret"));
        ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
        EXPECT_EQ(secret.readAll(), QByteArray("secret"));
        struct stat status { };
        ASSERT_EQ(::stat(QFile::encodeName(outside() + QStringLiteral("/secret")).constData(), &status), 0);
        // A hard link made to the file would leave its bytes alone but raise this count to 2.
        EXPECT_EQ(status.st_nlink, 1u);
    }

    QTemporaryDir root;
};

TEST_F(Unpacking, writesFoldersFilesAndInsideLinksWithPlainPermissions)
{
    ZipEntry tool = ZipEntry::file(QStringLiteral("bin/tool"), "#!");
    // The set-user-ID bit on top of 0755, which the mode check below expects to be gone.
    tool.mode = 04755;
    unpack({ ZipEntry::folder(QStringLiteral("Encoder.mlpackage/")),
        ZipEntry::file(QStringLiteral("Encoder.mlpackage/Data/weights.bin"), QByteArray(100000, 'w')),
        ZipEntry::file(QStringLiteral("./vocab.json"), "{}"), tool,
        ZipEntry::link(QStringLiteral("Encoder.mlpackage/Data/alias.json"), "../../vocab.json") });

    QFile weights(target() + QStringLiteral("/Encoder.mlpackage/Data/weights.bin"));
    ASSERT_TRUE(weights.open(QIODevice::ReadOnly));
    EXPECT_EQ(weights.readAll(), QByteArray(100000, 'w'));
    // Opened through the link: from Encoder.mlpackage/Data, "../../vocab.json" climbs two folders
    // to the target and ends at its vocab.json, which holds "{}".
    QFile alias(target() + QStringLiteral("/Encoder.mlpackage/Data/alias.json"));
    ASSERT_TRUE(alias.open(QIODevice::ReadOnly));
    EXPECT_EQ(alias.readAll(), QByteArray("{}"));
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(target() + QStringLiteral("/bin/tool")).constData(), &status), 0);
    // The mask 07777 keeps the set-ID and sticky bits in the comparison. The umask applies to new
    // files, so this holds with one that takes nothing from 0755, such as 022.
    EXPECT_EQ(status.st_mode & 07777, 0755u) << "no set-user-ID from an archive";
    expectNothingOutside();
}

// The name becomes part of the test's name, where GoogleTest allows only letters, digits and
// underscores.
struct RefusedArchive {
    const char* name;
    std::vector<ZipEntry> entries;
};

// Takes the folders and checks from Unpacking, so each case runs in a fresh temporary folder.
class Refused : public Unpacking, public ::testing::WithParamInterface<RefusedArchive> { };

TEST_P(Refused, failsAndWritesNothingOutside)
{
    EXPECT_THROW(unpack(GetParam().entries), ArchiveError);
    expectNothingOutside();
}

// In linkOut the walk starts at "a"; the first ".." empties it and the second has nothing left to
// drop. Both fileThroughALink cases end alike whatever their order: "l/x" makes a folder l, and
// the link, made last, finds its place taken. In linkThroughALink each link would stay inside by
// itself, but "up" walks over the place of "here" and is refused.
INSTANTIATE_TEST_SUITE_P(Cases, Refused,
    ::testing::Values(RefusedArchive { "climbsOut", { ZipEntry::file(QStringLiteral("../x"), "x") } },
        RefusedArchive { "climbsOutFurtherDown", { ZipEntry::file(QStringLiteral("a/../../outside/x"), "x") } },
        RefusedArchive { "absoluteName", { ZipEntry::file(QStringLiteral("/x"), "x") } },
        RefusedArchive { "absoluteLink", { ZipEntry::link(QStringLiteral("l"), "/etc") } },
        RefusedArchive { "linkOut", { ZipEntry::link(QStringLiteral("a/l"), "../../../outside") } },
        RefusedArchive { "fileThroughALink",
            { ZipEntry::link(QStringLiteral("l"), "."), ZipEntry::file(QStringLiteral("l/x"), "x") } },
        RefusedArchive { "fileThroughALinkMadeLater",
            { ZipEntry::file(QStringLiteral("l/x"), "x"), ZipEntry::link(QStringLiteral("l"), ".") } },
        RefusedArchive { "linkThroughALink",
            { ZipEntry::link(QStringLiteral("here"), "."), ZipEntry::link(QStringLiteral("up"), "here/..") } },
        RefusedArchive { "twoEntriesAtOnePlace",
            { ZipEntry::file(QStringLiteral("x"), "1"), ZipEntry::file(QStringLiteral("x"), "2") } }),
    [](const auto& info) { return std::string(info.param.name); });

// Passes whether extract throws or unpacks an empty file; what counts is that the outside file
// gains no second name.
TEST_F(Unpacking, aHardLinkToAnOutsideFileNeverBecomesALink)
{
    // The zip format carries no hard links: the writer keeps an empty file.
    try {
        unpack({ ZipEntry { QStringLiteral("h"), ZipEntry::Type::hardLink,
            QFile::encodeName(outside() + QStringLiteral("/secret")) } });
        EXPECT_EQ(QFileInfo(target() + QStringLiteral("/h")).size(), 0);
    } catch (const ArchiveError&) {
    }
    expectNothingOutside();
}

TEST_F(Unpacking, aDamagedArchiveFails)
{
    QByteArray bytes = testing::zip({ ZipEntry::file(QStringLiteral("model.bin"), QByteArray(5000, 'm')) });
    const QString archive = root.filePath(QStringLiteral("archive.zip"));
    // Half of a real archive, plain text and an empty file.
    for (const QByteArray& damaged : { bytes.left(bytes.size() / 2), QByteArray("not a zip at all"), QByteArray() }) {
        // A failed round may leave its target behind, and the next would then throw only because
        // the folder exists.
        QDir(target()).removeRecursively();
        QFile file(archive);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        // Closing flushes QFile's buffer, so extract reads the complete bytes.
        file.close();
        EXPECT_THROW(ZipArchive::extract(archive, target()), ArchiveError);
    }
    expectNothingOutside();
}

} // namespace
} // namespace veltrin::platform
