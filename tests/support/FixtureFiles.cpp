/*
 * Builds files for tests and turns what is on disk into values that can be compared.
 * describeTree() relies on the other readers: modeOf() for permissions, linkTarget() for links and
 * readFile() for contents. writeInfo() formats a property list and hands it to writeFile().
 */
#include "tests/support/FixtureFiles.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::testing {

void writeFile(const QString& path, const QByteArray& contents, unsigned mode)
{
    // The result is not checked because a folder that could not be made shows up as a failed open
    // just below.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        throw std::runtime_error("cannot write a fixture file");
    // The mode is set by path once the contents are written, since the umask trims the mode of a
    // newly created file and a read-only mode must not block the write.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned modeOf(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // Drops the file type and keeps setuid, setgid and sticky with the rwx bits: 0100644 becomes
    // 0644.
    return info.st_mode & 07777;
}

QString linkTarget(const QString& path)
{
    char target[4096];
    // readlink() adds no terminating zero, so the returned length marks the end of the target.
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(target, length));
}

QString describeTree(const QString& root)
{
    QStringList lines;
    // Without FollowSymlinks a link to a folder is listed but not entered; System brings in broken
    // links.
    QDirIterator it(
        root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        const QString mode = QString::number(modeOf(path), 8);
        // Links are tested first because isDir() and isFile() follow them. A file "a.txt" holding
        // "hi" with mode 0644 gives "a.txt file 644 6869".
        if (info.isSymLink())
            lines << relative + QStringLiteral(" link -> ") + linkTarget(path);
        else if (info.isDir())
            lines << relative + QStringLiteral(" dir ") + mode;
        else if (info.isFile())
            lines << relative + QStringLiteral(" file ") + mode + QLatin1Char(' ')
                    + QString::fromLatin1(readFile(path).toHex());
        else
            lines << relative + QStringLiteral(" other ") + mode;
    }
    // The iterator promises no order, so sorting is what makes two descriptions comparable.
    lines.sort();
    return lines.join(QLatin1Char('\n'));
}

void writeInfo(const QString& bundle, const QVariantMap& info)
{
    QString entries;
    for (auto it = info.begin(); it != info.end(); ++it) {
        entries += QStringLiteral("<key>%1</key>").arg(it.key().toHtmlEscaped());
        if (it.value().typeId() == QMetaType::QString)
            entries += QStringLiteral("<string>%1</string>").arg(it.value().toString().toHtmlEscaped());
        else
            entries += QStringLiteral("<integer>%1</integer>").arg(it.value().toLongLong());
    }
    writeFile(bundle + QStringLiteral("/Contents/Info.plist"),
        (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>") + entries
            + QStringLiteral("</dict></plist>\n"))
            .toUtf8());
}

} // namespace veltrin::testing
