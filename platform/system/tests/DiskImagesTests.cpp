/*
 * Checks the join of loop devices and mounts against a small imitation of the kernel's files in a
 * temporary folder, then the replacement of the shared list. The fixture's loop() writes the
 * device files, each test adds the mount table it needs, and info() reads the result through a new
 * LoopDiskImages, while image() builds the expected entry in the same shape.
 */
#include "platform/system/DiskImages.hpp"
#include "platform/system/LoopDiskImages.hpp"
#include "tests/support/FixtureFiles.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

using testing::writeFile;

QVariantMap image(const QString& path, const QStringList& mountPoints)
{
    QVariantList entities;
    for (const QString& mountPoint : mountPoints)
        entities.append(QVariantMap { { QStringLiteral("mount-point"), mountPoint } });
    return { { QStringLiteral("image-path"), path }, { QStringLiteral("system-entities"), entities } };
}

class LoopDiskImagesTest : public ::testing::Test {
protected:
    QString at(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    void loop(const QString& name, const QByteArray& device, const QByteArray& backing)
    {
        writeFile(at(QStringLiteral("block/") + name + QStringLiteral("/dev")), device + '\n');
        // An empty backing leaves the file out altogether, which is how a device that is not
        // attached looks.
        if (!backing.isEmpty())
            writeFile(at(QStringLiteral("block/") + name + QStringLiteral("/loop/backing_file")), backing + '\n');
    }
    QVariantMap info() const
    {
        return LoopDiskImages(at(QStringLiteral("block")), at(QStringLiteral("mountinfo"))).info();
    }

    QTemporaryDir m_dir;
};

TEST_F(LoopDiskImagesTest, joinsAttachedLoopDevicesWithTheirMountsInDeviceOrder)
{
    loop(QStringLiteral("loop0"), "7:0", "/home/ana/Downloads/Veltrin-t_0123.dmg");
    loop(QStringLiteral("loop1"), "7:1", {}); // not attached
    loop(QStringLiteral("loop2"), "7:2", "/home/ana/Other.dmg"); // attached, not mounted
    loop(QStringLiteral("loop10"), "7:10", "/home/ana/My Images/Parted.dmg");
    // The partition's number has nothing in common with the 7:10 of its parent, so its mount is
    // found only if the partition folders are read too.
    writeFile(at(QStringLiteral("block/loop10/loop10p1/dev")), "259:3\n");
    // This disk is mounted in the table below but is no loop device, so it must not appear as an
    // image.
    writeFile(at(QStringLiteral("block/vda/dev")), "254:0\n");
    // Device 7:0 is mounted twice and must give both mount points in table order, the first with
    // \040 decoded to a blank. The last line has too few fields and must be skipped without
    // harming the others.
    writeFile(at(QStringLiteral("mountinfo")),
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "90 28 7:0 / /media/ana/Veltrin\\040Installer ro,nosuid - hfsplus /dev/loop0 ro\n"
        "91 28 259:3 / /media/ana/Parted ro - ext4 /dev/loop10p1 ro\n"
        "92 28 7:0 /Contents /run/second ro - hfsplus /dev/loop0 ro\n"
        "malformed line\n");

    // loop1 is missing, loop2 has no mount points, and loop10 comes after loop2, which plain text
    // order would reverse.
    const QVariantList expected {
        image(QStringLiteral("/home/ana/Downloads/Veltrin-t_0123.dmg"),
            { QStringLiteral("/media/ana/Veltrin Installer"), QStringLiteral("/run/second") }),
        image(QStringLiteral("/home/ana/Other.dmg"), {}),
        image(QStringLiteral("/home/ana/My Images/Parted.dmg"), { QStringLiteral("/media/ana/Parted") }),
    };
    EXPECT_EQ(info(), (QVariantMap { { QStringLiteral("images"), expected } }));
}

TEST_F(LoopDiskImagesTest, nothingReadableGivesAnEmptyList)
{
    const QVariantMap empty { { QStringLiteral("images"), QVariantList() } };
    // Neither the block folder nor the mount table exists yet.
    EXPECT_EQ(info(), empty);
    loop(QStringLiteral("loop0"), "7:0", "/images/one.dmg");
    // With the table still missing, the attached image is listed without mounts.
    EXPECT_EQ(info(),
        (QVariantMap { { QStringLiteral("images"), QVariantList { image(QStringLiteral("/images/one.dmg"), {}) } } }));
}

TEST(DiskImages, sharedIsTheMachinesListUnlessReplaced)
{
    EXPECT_NE(dynamic_cast<LoopDiskImages*>(&DiskImages::shared()), nullptr);
    // Checks only the type, as the images themselves depend on the machine running the test.
    EXPECT_TRUE(DiskImages::shared().info().value(QStringLiteral("images")).canConvert<QVariantList>());

    struct Fixed final : DiskImages {
        // A string in place of the usual list, so the value cannot have come from the real one.
        QVariantMap info() const override { return { { QStringLiteral("images"), QStringLiteral("fixed") } }; }
    };
    DiskImages::setShared(std::make_shared<Fixed>());
    EXPECT_EQ(DiskImages::shared().info().value(QStringLiteral("images")), QStringLiteral("fixed"));
    // Also keeps the fake from reaching later tests in the same process.
    DiskImages::setShared(nullptr);
    EXPECT_NE(dynamic_cast<LoopDiskImages*>(&DiskImages::shared()), nullptr);
}

} // namespace
} // namespace veltrin::platform
