/*
 * Unpacks a zip with libarchive into a folder it has just made, working from that folder's
 * descriptor instead of from paths. Each entry's name is cut into components, and openFolder walks
 * these one at a time, making folders as needed, before writeFile streams the data into a new
 * file. Symbolic links are only collected during this pass; once the last entry is read they are
 * checked against one another and made. Every refusal or failed system call throws ArchiveError,
 * and the reader and descriptors are released as the stack unwinds.
 */
#include "platform/archive/ZipArchive.hpp"

#include "platform/system/Descriptor.hpp"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltrin::platform {

// The reason is stored as UTF-8, so what() gives UTF-8 whatever the locale.
ArchiveError::ArchiveError(const QString& reason)
    : std::runtime_error(reason.toStdString())
{
}

namespace {

// Being noreturn, it may end a function that returns a value, as in entryName.
[[noreturn]] void refuse(const QString& reason)
{
    throw ArchiveError(reason);
}

// Takes the error by value: building the message could change errno before strerror reads it.
[[noreturn]] void failSystem(const char* what, const QString& name, int error)
{
    refuse(QString::fromLatin1(what) + QStringLiteral(" \"") + name + QStringLiteral("\": ")
        + QString::fromLocal8Bit(std::strerror(error)));
}

// Freeing a libarchive reader also closes its file, so a throw anywhere in extract leaves nothing
// open.
struct ReaderDeleter {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};

// An entry's place below the target: its components, none empty, ".", "..".
QStringList componentsOf(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        refuse(QStringLiteral("an entry has an absolute or empty name"));
    // "./a//b/" gives a, b; "." or "./" gives an empty list, which extract handles apart.
    QStringList components;
    for (const QString& component : name.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QStringLiteral("."))
            continue;
        // Refused even where it would stay inside, as in "a/../b": openFolder only ever steps
        // downwards, and joined components can then be compared as text.
        if (component == QStringLiteral(".."))
            refuse(QStringLiteral("an entry's name climbs out with \"..\""));
        components.append(component);
    }
    return components;
}

// Falls back to the raw bytes, read in the locale's encoding, when libarchive has no UTF-8 form of
// the name.
QString entryName(struct archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    refuse(QStringLiteral("an entry has no name"));
}

// Opens the folder `components` below `root`, making missing folders; a
// component that is a link or a file is refused.
Descriptor openFolder(int root, const QStringList& components, bool make)
{
    // Works on a duplicate, so the caller's root stays open as the walk replaces its descriptor.
    // With no components the duplicate itself is the answer.
    Descriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0)
        failSystem("open", QStringLiteral("."), errno);
    for (const QString& component : components) {
        const QByteArray name = QFile::encodeName(component);
        // EEXIST passes because an earlier entry may have made the folder. It may also mean a file
        // or a link; the openat below tells them apart.
        if (make && ::mkdirat(current.get(), name.constData(), 0755) != 0 && errno != EEXIST)
            failSystem("make the folder", component, errno);
        Descriptor next(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            if (errno == ELOOP || errno == ENOTDIR)
                refuse(QStringLiteral("an entry lies through a link or a file: \"") + component + QLatin1Char('"'));
            failSystem("open the folder", component, errno);
        }
        // The next step starts from this open folder, not from a path looked up again from the
        // top.
        current = std::move(next);
    }
    return current;
}

void writeFile(struct archive* reader, int folder, const QString& leaf, mode_t permissions)
{
    const QByteArray name = QFile::encodeName(leaf);
    // O_EXCL makes the open fail if anything already has this name, so an earlier entry is never
    // overwritten or truncated.
    Descriptor file(
        ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
    if (file.get() < 0) {
        if (errno == EEXIST)
            refuse(QStringLiteral("two entries at one place: \"") + leaf + QLatin1Char('"'));
        failSystem("create", leaf, errno);
    }
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            break;
        // libarchive's statuses are lower the worse they are: a warning goes on, ARCHIVE_FAILED
        // and ARCHIVE_FATAL are refused.
        if (status < ARCHIVE_WARN)
            refuse(QStringLiteral("damaged data: ") + QString::fromLocal8Bit(archive_error_string(reader)));
        const char* bytes = static_cast<const char*>(block);
        while (size > 0) {
            // A write may take only part of the block, so pointer, size and offset move on by what
            // was taken. Writing at the block's own offset leaves any gap between blocks reading
            // as zeros.
            const ssize_t written = ::pwrite(file.get(), bytes, size, offset);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                failSystem("write", leaf, errno);
            }
            bytes += written;
            size -= size_t(written);
            offset += written;
        }
    }
    // Closed by hand because some file systems report a failed write only at close.
    if (const int error = file.close())
        failSystem("write", leaf, error);
}

struct Link {
    QStringList place; // the link's components below the target
    QString target; // relative, as stored
};

// Whether `link`'s target, walked from its folder, stays below the target
// folder without passing through any link of the archive.
bool staysInside(const Link& link, const QSet<QString>& links)
{
    if (link.target.isEmpty() || link.target.startsWith(QLatin1Char('/')))
        return false;
    // Starts in the link's own folder: for a/b/l with target "../x" the walk goes from a/b to a,
    // then to a/x.
    QStringList at = link.place.mid(0, link.place.size() - 1);
    for (const QString& component : link.target.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QStringLiteral("."))
            continue;
        if (component == QStringLiteral("..")) {
            if (at.isEmpty())
                return false;
            at.removeLast();
            continue;
        }
        at.append(component);
        // The walk is over text alone. Through another link, a later ".." would lead to the parent
        // of that link's target, not to the folder counted here.
        if (links.contains(at.join(QLatin1Char('/'))))
            return false;
    }
    return true;
}

} // namespace

void ZipArchive::extract(const QString& archive, const QString& target)
{
    std::unique_ptr<struct archive, ReaderDeleter> reader(archive_read_new());
    if (!reader)
        refuse(QStringLiteral("no memory for the archive reader"));
    archive_read_support_format_zip(reader.get());
    // Opened before the target is made, so an archive that fails here leaves no folder behind.
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archive).constData(), 1 << 16) != ARCHIVE_OK)
        refuse(
            QStringLiteral("cannot open the archive: ") + QString::fromLocal8Bit(archive_error_string(reader.get())));

    const QByteArray targetPath = QFile::encodeName(target);
    // mkdir fails on anything already at this path, so the unpacking starts in an empty folder of
    // its own.
    if (::mkdir(targetPath.constData(), 0755) != 0)
        failSystem("make the folder", target, errno);
    const Descriptor root(::open(targetPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0)
        failSystem("open the folder", target, errno);

    std::vector<Link> links;
    struct archive_entry* entry = nullptr;
    while (true) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            refuse(QStringLiteral("damaged archive: ") + QString::fromLocal8Bit(archive_error_string(reader.get())));
        const QString name = entryName(entry);
        if (archive_entry_hardlink(entry))
            refuse(QStringLiteral("the archive holds a hard link: \"") + name + QLatin1Char('"'));
        QStringList components = componentsOf(name);
        const mode_t type = archive_entry_filetype(entry);
        if (components.isEmpty()) {
            if (type == AE_IFDIR)
                continue; // the target folder itself
            refuse(QStringLiteral("an entry has no name"));
        }
        // For example 04755 becomes 0755 and 0000 becomes 0600, less the umask. Only files use it;
        // openFolder makes folders with 0755.
        const mode_t permissions = (archive_entry_perm(entry) & 0777) | S_IRUSR | S_IWUSR;
        switch (type) {
        case AE_IFDIR:
            (void)openFolder(root.get(), components, true);
            break;
        // Missing parents are made here, since an archive need not list its folders. The data must
        // be read before the next header, which moves the reader on.
        case AE_IFREG: {
            const QString leaf = components.takeLast();
            const Descriptor folder = openFolder(root.get(), components, true);
            writeFile(reader.get(), folder.get(), leaf, permissions);
            break;
        }
        // Only noted for now: a link made at once could stand in the path of a later entry.
        case AE_IFLNK: {
            const char* stored = archive_entry_symlink_utf8(entry);
            if (!stored)
                stored = archive_entry_symlink(entry);
            // A missing target is kept as an empty string, which staysInside refuses.
            links.push_back(Link { components, stored ? QString::fromUtf8(stored) : QString() });
            break;
        }
        default:
            refuse(QStringLiteral("the archive holds a special file: \"") + name + QLatin1Char('"'));
        }
    }

    // Gathered in full before the first check, because a target may pass through a link listed
    // after it.
    QSet<QString> places;
    for (const Link& link : links)
        places.insert(link.place.join(QLatin1Char('/')));
    for (const Link& link : links) {
        if (!staysInside(link, places))
            refuse(
                QStringLiteral("a link leaves the folder: \"") + link.place.join(QLatin1Char('/')) + QLatin1Char('"'));
        // The link's own folder is walked without following links too, so a link placed below
        // another link is refused.
        QStringList folderPlace = link.place;
        const QString leaf = folderPlace.takeLast();
        const Descriptor folder = openFolder(root.get(), folderPlace, true);
        if (::symlinkat(QFile::encodeName(link.target).constData(), folder.get(), QFile::encodeName(leaf).constData())
            != 0) {
            // Also met when a file entry made a folder at the link's place: "l/x" and a link "l"
            // cannot both stand.
            if (errno == EEXIST)
                refuse(QStringLiteral("two entries at one place: \"") + leaf + QLatin1Char('"'));
            failSystem("make the link", leaf, errno);
        }
    }
}

} // namespace veltrin::platform
