/*
 * Copies, removes, swaps and opens items with direct system calls, turning the errors that matter
 * to the caller into FileError through fail(). copyTree() and removeTree() split off the last
 * component, open the folder that holds it, and recurse from one open folder to the next. Each
 * step then names a single component relative to a descriptor, so renaming a folder above it
 * midway cannot lead the walk elsewhere. The full paths carried along serve the error messages.
 * openRegular() and whole() open first and then judge the descriptor, so the file checked is the
 * file read.
 */
#include "platform/system/Files.hpp"

#include "platform/system/Descriptor.hpp"

#include "platform/system/FileError.hpp"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace veltrin::platform {
namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// The default argument reads errno as the call is made, before the strings built here could change
// it. A caller that cleans up first must save errno and pass it.
[[noreturn]] void fail(const char* operation, const QString& path, int error = errno)
{
    throw FileError(QString::fromLatin1(operation), path, error);
}

// The names in an open folder, without "." and "..". Reads through a duplicate
// so the caller's descriptor stays usable.
std::vector<QByteArray> entriesOf(int folder, const QString& path)
{
    // The duplicate shares its read position with `folder`, so a second listing would start at the
    // end. Both callers list a freshly opened descriptor once.
    const int copy = ::dup(folder);
    if (copy < 0)
        fail("read", path);
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        // close() may overwrite errno, so it is kept first. Once fdopendir() succeeds, closedir()
        // closes the duplicate instead.
        const int error = errno;
        ::close(copy);
        fail("read", path, error);
    }
    // All names are gathered before the caller acts on them, so removing entries cannot disturb
    // the reading.
    std::vector<QByteArray> names;
    // readdir() answers null both at the end and on failure, and only errno tells them apart. It
    // is cleared before each call, since storing a name may set it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        fail("read", path, error);
    return names;
}

// Used for messages and not for access: the raw bytes of `name` go to the system calls, so a name
// that does not decode cleanly is still found.
QString below(const QString& path, const QByteArray& name)
{
    return path + QLatin1Char('/') + QFile::decodeName(name);
}

void copyContents(int from, const QString& fromPath, int to, const QString& toPath)
{
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("read", fromPath);
        if (got == 0)
            return;
        // write() may take less than it is given. Of 65536 bytes read, if 40000 are taken, the
        // next turn offers the remaining 25536 from offset 40000.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer.data() + written, static_cast<size_t>(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                fail("write", toPath);
            written += put;
        }
    }
}

// Permission bits a copy keeps: everything but set-user-ID and set-group-ID.
mode_t keptMode(mode_t mode)
{
    // Also drops the file type bits that st_mode carries. 04755 becomes 0755, while a sticky 01777
    // stays as it is.
    return mode & (S_ISVTX | S_IRWXU | S_IRWXG | S_IRWXO);
}

// Copies one item according to its own type and calls itself for each entry of a folder. The first
// failure ends the whole copy, and the descriptors close as the exception passes through.
void copyAt(int fromFolder, const QByteArray& fromName, const QString& fromPath, int toFolder, const QByteArray& toName,
    const QString& toPath)
{
    struct stat info { };
    if (::fstatat(fromFolder, fromName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        fail("read", fromPath);

    if (S_ISLNK(info.st_mode)) {
        // One extra byte is for the terminator, which readlinkat() does not write, and one shows
        // growth. A 10-byte target gets 12 bytes: a length of 11 still fits, but 12 may have been
        // cut short and is refused.
        std::vector<char> target(static_cast<size_t>(info.st_size) + 2);
        const ssize_t length = ::readlinkat(fromFolder, fromName.constData(), target.data(), target.size());
        if (length < 0)
            fail("read", fromPath);
        if (static_cast<size_t>(length) >= target.size())
            fail("read", fromPath, ENAMETOOLONG); // the link changed while we read it
        target[static_cast<size_t>(length)] = '\0';
        if (::symlinkat(target.data(), toFolder, toName.constData()) != 0)
            fail("copy", toPath);
        return;
    }

    if (S_ISREG(info.st_mode)) {
        // O_NOFOLLOW makes this fail if a link has taken the file's place since fstatat().
        const Descriptor from(::openat(fromFolder, fromName.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (from.get() < 0)
            fail("read", fromPath);
        // O_EXCL refuses a name already taken instead of overwriting it. With 0600, other users
        // cannot open the file while it is incomplete.
        const Descriptor to(
            ::openat(toFolder, toName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (to.get() < 0)
            fail("copy", toPath);
        copyContents(from.get(), fromPath, to.get(), toPath);
        // Set through the descriptor once the contents are in; unlike the mode given to openat(),
        // this one is not trimmed by the umask.
        if (::fchmod(to.get(), keptMode(info.st_mode)) != 0)
            fail("copy", toPath);
        return;
    }

    if (S_ISDIR(info.st_mode)) {
        const Descriptor from(
            ::openat(fromFolder, fromName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (from.get() < 0)
            fail("read", fromPath);
        // Private while it fills; its own mode once everything is inside.
        if (::mkdirat(toFolder, toName.constData(), 0700) != 0)
            fail("copy", toPath);
        const Descriptor to(::openat(toFolder, toName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (to.get() < 0)
            fail("copy", toPath);
        for (const QByteArray& name : entriesOf(from.get(), fromPath))
            copyAt(from.get(), name, below(fromPath, name), to.get(), name, below(toPath, name));
        // Set any earlier, a mode such as 0555 would stop an ordinary user from adding the
        // entries.
        if (::fchmod(to.get(), keptMode(info.st_mode)) != 0)
            fail("copy", toPath);
        return;
    }

    fail("copy", fromPath, ENOTSUP);
}

// Works depth first, because a folder can be unlinked only when it is empty.
void removeAt(int folder, const QByteArray& name, const QString& path)
{
    struct stat info { };
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        fail("remove", path);
    if (S_ISDIR(info.st_mode)) {
        const Descriptor inner(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.get() < 0)
            fail("remove", path);
        // A read-only folder of ours would refuse to give up its entries.
        if (info.st_uid == ::geteuid() && (info.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmod(inner.get(), S_IRWXU);
        for (const QByteArray& entry : entriesOf(inner.get(), path))
            removeAt(inner.get(), entry, below(path, entry));
    }
    // The flag must match the type seen above. If the item has changed between folder and file
    // since, the call fails and removes nothing.
    if (::unlinkat(folder, name.constData(), S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0)
        fail("remove", path);
}

// The folder holding `path` and the last component, for the *at calls.
struct Split {
    QString folder;
    // Encoded for the system, a single component without a slash.
    QByteArray name;
};

// "/opt/app/" gives "/opt" and "app", "/app" gives "/" and "app", and a bare "app" gives "." and
// "app". For "/" the name is empty, which the *at calls refuse with ENOENT.
Split split(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return { QStringLiteral("."), native(clean) };
    return { slash == 0 ? QStringLiteral("/") : clean.left(slash), native(clean.mid(slash + 1)) };
}

} // namespace

bool Files::exists(const QString& path)
{
    // Any failure of lstat() answers false, including a parent folder that may not be searched.
    struct stat info { };
    return ::lstat(native(path).constData(), &info) == 0;
}

bool Files::isWritable(const QString& path)
{
    struct stat info { };
    const QByteArray name = native(path);
    // stat() follows links, so a link to a writable folder counts as one.
    return ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(name.constData(), W_OK) == 0;
}

void Files::makeFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const QStringList parts = clean.split(QLatin1Char('/'));
    // Grows by one component a turn: "/opt/a/b" tries "/opt", then "/opt/a", then "/opt/a/b".
    QString current = clean.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString& part : parts) {
        if (part.isEmpty())
            continue;
        current += current.isEmpty() || current.endsWith(QLatin1Char('/')) ? part : QLatin1Char('/') + part;
        const QByteArray name = native(current);
        // Making first and looking afterwards means that a folder another process makes at the
        // same moment is accepted too.
        if (::mkdir(name.constData(), 0755) == 0)
            continue;
        // The stat() below may overwrite errno, and mkdir's error is the one to report.
        const int error = errno;
        struct stat info { };
        if (error == EEXIST && ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        // EEXIST left over here means that something other than a folder holds the name, which
        // ENOTDIR says more plainly.
        fail("create the folder", current, error == EEXIST ? ENOTDIR : error);
    }
}

void Files::copyTree(const QString& source, const QString& target)
{
    const Split from = split(source);
    const Split to = split(target);
    // The holding folders are opened without O_NOFOLLOW, so they may be reached through links.
    // From the item itself downwards no link is followed.
    const Descriptor fromFolder(::open(native(from.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fromFolder.get() < 0)
        fail("read", from.folder);
    const Descriptor toFolder(::open(native(to.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (toFolder.get() < 0)
        fail("copy", to.folder);
    copyAt(fromFolder.get(), from.name, source, toFolder.get(), to.name, target);
}

void Files::removeTree(const QString& path)
{
    const Split item = split(path);
    const Descriptor folder(::open(native(item.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        fail("remove", path);
    removeAt(folder.get(), item.name, path);
}

void Files::exchange(const QString& first, const QString& second)
{
    if (::renameat2(AT_FDCWD, native(first).constData(), AT_FDCWD, native(second).constData(), RENAME_EXCHANGE) != 0)
        fail("replace", second);
}

void Files::move(const QString& source, const QString& target)
{
    // The kernel checks for the target and renames in one step, leaving no gap in which another
    // process could create it and lose it.
    if (::renameat2(AT_FDCWD, native(source).constData(), AT_FDCWD, native(target).constData(), RENAME_NOREPLACE) != 0)
        fail("move", target);
}

RegularFile Files::openRegular(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail("open", path);
    Descriptor owned(fd);
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        fail("open", path);
    if (!S_ISREG(status.st_mode))
        fail("open", path, EINVAL);
    // A regular file never blocks; the flag only kept a FIFO from holding the open.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        fail("open", path);
    auto file = std::make_unique<QFile>();
    // QFile reports no errno of its own here, hence the fixed EIO.
    if (!file->open(owned.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        fail("open", path, EIO);
    // Given up only after QFile has taken the descriptor over, since AutoCloseHandle closes it
    // from then on. Until that point `owned` closes it on every failure.
    owned.release();
    // The modification time is joined into nanoseconds: 2 s and 5 ns become 2000000005.
    const FileIdentity identity { quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
        qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec };
    return { std::move(file), identity };
}

WholeFile Files::whole(const QString& path, WholeFile::Holding holding)
{
    // Not held up by a FIFO: it is refused below, like anything not regular,
    // and the flag changes nothing for a regular file.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail("read", path);
    const Descriptor owned(fd);
    struct stat status { };
    if (::fstat(fd, &status) != 0)
        fail("read", path);
    if (!S_ISREG(status.st_mode))
        fail("read", path, EISDIR);
    const auto length = std::size_t(status.st_size);
    if (holding == WholeFile::Holding::mapped) {
        // mmap() refuses a length of zero, so an empty file is answered with empty bytes.
        if (length == 0)
            return WholeFile(QByteArray());
        // The mapping stays valid after `owned` closes the descriptor on return. Its length is the
        // size seen by fstat().
        void* mapping = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping == MAP_FAILED)
            fail("read", path);
        return WholeFile(mapping, length);
    }
    // Read to the end, not to the size seen at the open: a file that grows
    // or shrinks meanwhile is read as it ends up.
    QByteArray bytes;
    // Only a first guess that saves reallocations; append() grows the buffer past it when needed.
    bytes.reserve(qsizetype(length));
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("read", path);
        if (got == 0)
            return WholeFile(std::move(bytes));
        bytes.append(chunk, got);
    }
}

std::optional<QDateTime> Files::birthTime(const QString& path)
{
    // statx() can succeed on a file system that keeps no birth time, so the returned mask must be
    // checked before the field is used.
    struct statx status { };
    if (::statx(AT_FDCWD, native(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) != 0
        || !(status.stx_mask & STATX_BTIME))
        return std::nullopt;
    // Whole milliseconds, the rest cut off: 5 s and 123456789 ns become 5123.
    return QDateTime::fromMSecsSinceEpoch(
        qint64(status.stx_btime.tv_sec) * 1000 + status.stx_btime.tv_nsec / 1'000'000, Qt::UTC);
}

} // namespace veltrin::platform
