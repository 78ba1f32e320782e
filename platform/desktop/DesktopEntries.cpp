/*
 * Turns an application id into a name, an icon path and a modification time by searching the data
 * folders. application() first looks for the file named after the id in each folder, then scans
 * the entries for a matching StartupWMClass; on both ways fromEntry() builds the result. Entries
 * are read through readRegularFile(), which refuses large files and anything that is not a regular
 * file.
 */
#include "platform/desktop/DesktopEntries.hpp"

#include "platform/core/Paths.hpp"
#include "platform/desktop/DesktopEntry.hpp"
#include "platform/desktop/IconTheme.hpp"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QSet>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

constexpr int iconSize = 96;

std::optional<DesktopApplication> fromEntry(
    const QString& path, const DesktopEntry& entry, const QString& id, const XdgDesktopEntries::Folders& folders)
{
    // A hidden entry is treated as if the application were not installed.
    if (entry.value(QStringLiteral("Hidden")) == QStringLiteral("true"))
        return std::nullopt;
    DesktopApplication application;
    application.entry = path;
    application.name = entry.localized(QStringLiteral("Name"), folders.locale).value_or(id);
    application.modified = QFileInfo(path).lastModified();
    if (const auto icon = entry.value(QStringLiteral("Icon")); icon && !icon->isEmpty()) {
        if (QDir::isAbsolutePath(*icon)) {
            const QFileInfo info(*icon);
            if (info.isFile() && info.size() <= DesktopEntries::maximumFileSize)
                application.icon = *icon;
        } else {
            QString name = *icon;
            // The theme is searched by bare name, so "editor.png" becomes "editor". Each suffix is
            // four characters long, which is what chop(4) relies on.
            for (const char* extension : { ".png", ".svg", ".xpm" }) {
                if (name.endsWith(QLatin1StringView(extension)))
                    name.chop(4);
            }
            // The name comes from the entry file and ends up in a path; one that is no single
            // component leaves the application without an icon.
            if (Paths::isSingleComponent(name))
                application.icon = IconTheme(folders.data, folders.iconThemes).find(name, iconSize);
        }
    }
    // Takes the later of the two times, so that replacing only the icon file also changes the
    // result.
    if (application.icon)
        application.modified = std::max(application.modified, QFileInfo(*application.icon).lastModified());
    return application;
}

} // namespace

// The loop admits ASCII letters, digits and four signs, which rules out slashes and spaces. It
// lets an empty id and ".." through, so the verdict on those rests with the final check.
bool DesktopEntries::isLookupSafe(const QString& id)
{
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.'
            || u == '_' || u == '+' || u == '-';
        if (!allowed)
            return false;
    }
    return Paths::isSingleComponent(id);
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat status { };
    std::optional<QByteArray> result;
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= limit) {
        QByteArray bytes(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        // A read may deliver less than asked, so it repeats until the size from fstat() is
        // reached. If the file shrank in between, the loop ends early and truncate() removes the
        // uninitialized tail.
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(done);
        result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

QStringList xdgDataFolders()
{
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    QStringList folders { home.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : home };
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    folders.append(dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    return folders;
}

std::optional<DesktopEntry> readDesktopEntry(const QString& path)
{
    const auto bytes = readRegularFile(path, DesktopEntries::maximumFileSize);
    return bytes ? DesktopEntry::parse(*bytes) : std::nullopt;
}

XdgDesktopEntries::XdgDesktopEntries(Folders folders)
    : m_folders(std::move(folders))
{
}

std::unique_ptr<XdgDesktopEntries> XdgDesktopEntries::standard()
{
    Folders folders;
    folders.data = xdgDataFolders();
    if (const QString theme = QIcon::themeName(); !theme.isEmpty())
        folders.iconThemes.append(theme);
    folders.locale = QLocale().name();
    return std::make_unique<XdgDesktopEntries>(std::move(folders));
}

std::optional<DesktopApplication> XdgDesktopEntries::application(const QString& id) const
{
    if (!isLookupSafe(id))
        return std::nullopt;
    const QString file = id + QStringLiteral(".desktop");
    for (const QString& data : m_folders.data) {
        const QString path = data + QStringLiteral("/applications/") + file;
        if (!QFileInfo::exists(path))
            continue;
        // The first entry of that name wins, also when it hides the application.
        const auto entry = readDesktopEntry(path);
        // An entry that cannot be read or parsed ends the search as well: neither later folders
        // nor StartupWMClass are tried.
        return entry ? fromEntry(path, *entry, id, m_folders) : std::nullopt;
    }
    // File names already met in an earlier folder. A user's "a.desktop" hides the system's
    // "a.desktop" here even when only the system's one carries the wanted StartupWMClass.
    QSet<QString> seen;
    for (const QString& data : m_folders.data) {
        const QDir folder(data + QStringLiteral("/applications"));
        for (const QString& name : folder.entryList({ QStringLiteral("*.desktop") }, QDir::Files, QDir::Name)) {
            if (seen.contains(name))
                continue;
            seen.insert(name);
            const QString path = folder.filePath(name);
            const auto entry = readDesktopEntry(path);
            if (entry && entry->value(QStringLiteral("StartupWMClass")) == id)
                return fromEntry(path, *entry, id, m_folders);
        }
    }
    return std::nullopt;
}

} // namespace veltrin::platform
