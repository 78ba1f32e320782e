/*
 * Builds the list of attached disk images by joining two kernel views on the "major:minor" device
 * number. info() parses the mount table once, walks the loop folders in numeric order, drops those
 * without a backing file, and picks for each image the mounts whose device is the loop device or
 * one of its partitions. A file that cannot be opened reads as empty, so a missing table or folder
 * shortens the result instead of raising an error.
 */
#include "platform/system/LoopDiskImages.hpp"

#include <QDir>
#include <QFile>
#include <QVariantList>

#include <algorithm>
#include <utility>

namespace veltrin::platform {
namespace {

struct Mount {
    QByteArray device; // "major:minor"
    QString mountPoint;
};

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    // Callers cannot tell an unreadable file from an empty one; both count as absent.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

// The table writes blank, tab, newline and backslash in a path as \ooo.
QString decodeMountPoint(const QByteArray& field)
{
    QByteArray path;
    path.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](qsizetype at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        // All three octal digits must follow, otherwise the backslash is kept as it stands. For
        // \040 they give 0 << 6 | 4 << 3 | 0 = 32, a blank.
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            path.append(
                static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            // Stops on the last digit; the loop's own ++i steps past it.
            i += 3;
        } else {
            path.append(field[i]);
        }
    }
    return QFile::decodeName(path);
}

// mountinfo(5): id, parent id, major:minor, root, mount point, options...
QList<Mount> mountsIn(const QByteArray& table)
{
    QList<Mount> mounts;
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Also drops the empty piece after the final newline, and guarantees that indexes 2 and 4
        // exist below.
        if (fields.size() < 5 || !fields[2].contains(':'))
            continue;
        mounts.append({ fields[2], decodeMountPoint(fields[4]) });
    }
    return mounts;
}

// Device numbers of a loop device and of the partitions below it (loop0p1, ...).
QList<QByteArray> devicesOf(const QString& deviceFolder, const QString& name)
{
    QList<QByteArray> devices;
    const QByteArray own = readSmallFile(deviceFolder + QStringLiteral("/dev")).trimmed();
    if (!own.isEmpty())
        devices.append(own);
    // Partitions are subfolders named after the device: for loop10 the pattern is loop10p*, which
    // passes over its other subfolders, such as loop.
    const QStringList partitions
        = QDir(deviceFolder).entryList({ name + QStringLiteral("p*") }, QDir::Dirs, QDir::Name);
    for (const QString& partition : partitions) {
        const QByteArray number
            = readSmallFile(deviceFolder + QLatin1Char('/') + partition + QStringLiteral("/dev")).trimmed();
        if (!number.isEmpty())
            devices.append(number);
    }
    return devices;
}

// loop2 before loop10.
bool loopOrder(const QString& a, const QString& b)
{
    const qsizetype prefix = QStringLiteral("loop").size();
    bool aNumber = false;
    bool bNumber = false;
    const int aIndex = a.mid(prefix).toInt(&aNumber);
    const int bIndex = b.mid(prefix).toInt(&bNumber);
    // As text, loop10 would sort before loop2 because '1' < '2'; here 10 is compared with 2.
    if (aNumber && bNumber)
        return aIndex < bIndex;
    return a < b;
}

} // namespace

LoopDiskImages::LoopDiskImages(QString blockDevices, QString mountTable)
    : m_blockDevices(std::move(blockDevices))
    , m_mountTable(std::move(mountTable))
{
}

QVariantMap LoopDiskImages::info() const
{
    QStringList loops = QDir(m_blockDevices).entryList({ QStringLiteral("loop*") }, QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(loops.begin(), loops.end(), loopOrder);

    QFile tableFile(m_mountTable);
    const QList<Mount> mounts = tableFile.open(QIODevice::ReadOnly) ? mountsIn(tableFile.readAll()) : QList<Mount>();

    QVariantList images;
    for (const QString& loop : loops) {
        const QString deviceFolder = m_blockDevices + QLatin1Char('/') + loop;
        QByteArray backing = readSmallFile(deviceFolder + QStringLiteral("/loop/backing_file"));
        // Takes off just the one newline that ends the entry; trimmed() would also strip blanks
        // belonging to the file name.
        if (backing.endsWith('\n'))
            backing.chop(1);
        if (backing.isEmpty())
            continue; // not attached
        const QList<QByteArray> devices = devicesOf(deviceFolder, loop);
        QVariantList entities;
        for (const Mount& mount : mounts) {
            // A device mounted twice gives two entries. An image without a mount stays in the list
            // with no entities.
            if (devices.contains(mount.device))
                entities.append(QVariantMap { { QStringLiteral("mount-point"), mount.mountPoint } });
        }
        images.append(QVariantMap {
            { QStringLiteral("image-path"), QFile::decodeName(backing) },
            { QStringLiteral("system-entities"), entities },
        });
    }
    return { { QStringLiteral("images"), images } };
}

} // namespace veltrin::platform
