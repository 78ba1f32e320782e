#pragma once
// Installed applications by desktop-file id ("org.gnome.TextEditor", the
// file name without ".desktop"): their desktop entry, localized name and
// icon file. `XdgDesktopEntries` searches the XDG data folders and the icon
// theme; tests put a fake behind the interface or point the XDG variables at
// folders of their own.
//
// - Only ids of [A-Za-z0-9._+-] that form a single path component are looked
//   up; any other id names no application.
// - An id that names no entry file is matched against the entries'
//   StartupWMClass, in search order.
// - Every file read here (entries, theme indexes, icons) is read only when it
//   is a regular file of at most maximumFileSize bytes.
// - Blocking file work: call it off the main thread. Thread-safe (no state
//   besides the folders given at construction).

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace veltrin::platform {

class DesktopEntry;

struct DesktopApplication {
    QString entry; // path of the desktop entry file
    QString name; // the entry's Name, localized
    std::optional<QString> icon; // path of the icon file (PNG, SVG or XPM)
    QDateTime modified; // the later modification time of the entry and of the icon file
};

class DesktopEntries {
public:
    virtual ~DesktopEntries() = default;
    [[nodiscard]] virtual std::optional<DesktopApplication> application(const QString& id) const = 0;

    static constexpr qint64 maximumFileSize = 4 * 1024 * 1024;
    // Whether `id` may be looked up at all.
    [[nodiscard]] static bool isLookupSafe(const QString& id);
};

class XdgDesktopEntries final : public DesktopEntries {
public:
    struct Folders {
        QStringList data; // $XDG_DATA_HOME, then each $XDG_DATA_DIRS entry
        QStringList iconThemes; // the desktop's theme first; hicolor is always searched last
        QString locale; // "de_DE"; the Name[...] keys tried
    };
    explicit XdgDesktopEntries(Folders folders);
    // From the environment: the XDG variables (with their defaults), the
    // desktop's icon theme as Qt knows it, and the application's locale.
    [[nodiscard]] static std::unique_ptr<XdgDesktopEntries> standard();

    [[nodiscard]] std::optional<DesktopApplication> application(const QString& id) const override;

private:
    Folders m_folders;
};

// The XDG data folders in search order: $XDG_DATA_HOME (default
// ~/.local/share), then each entry of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), read from the environment on each call.
[[nodiscard]] QStringList xdgDataFolders();

// The [Desktop Entry] group of the file at `path`, read only when it is a
// regular file of at most DesktopEntries::maximumFileSize bytes.
[[nodiscard]] std::optional<DesktopEntry> readDesktopEntry(const QString& path);

// The bytes of the file at `path` when it is a regular file of at most
// `limit` bytes; none otherwise (also for FIFOs and devices, never blocking).
[[nodiscard]] std::optional<QByteArray> readRegularFile(const QString& path, qint64 limit);

} // namespace veltrin::platform
