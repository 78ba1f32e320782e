/*
 * Works out which application is in front and which desktop entry names it. Over X11, a lasting
 * connection reads the active window's properties and hands them to identify(); under Wayland,
 * activatedToplevel() passes the compositor's app id to ofAppId(). Both look the name up in one
 * list of desktop entries, shared by all threads behind a mutex and read again when a folder's
 * time changes. Callers work on their own copy of that list, so the entry pointers they hold stay
 * good while another thread renews it.
 */
#include "platform/windows/FrontApplication.hpp"

#include "platform/desktop/DesktopEntries.hpp"
#include "platform/desktop/DesktopEntry.hpp"
#include "platform/wayland/ForeignToplevels.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

#include <xcb/xcb.h>

#include <cstdlib>
#include <mutex>

namespace veltrin::platform {

namespace {

struct KnownEntry {
    QString id;
    QString startupWMClass;
    bool terminal = false;
};

// The keys of a desktop entry that matter here; none for a hidden entry or a
// file that is no readable entry.
std::optional<KnownEntry> readEntry(const QString& path, const QString& id)
{
    const auto entry = readDesktopEntry(path);
    // The caller has already noted the id as seen, so a hidden entry in an earlier folder also
    // hides the entry of that id in later folders.
    if (!entry || entry->value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    // Categories are compared whole: "System;TerminalEmulator;" splits into "System",
    // "TerminalEmulator" and an empty part. A missing key becomes an empty string and so makes no
    // terminal.
    return KnownEntry { id, entry->value(QStringLiteral("StartupWMClass")).value_or(QString()),
        entry->value(QStringLiteral("Categories"))
            .value_or(QString())
            .split(QLatin1Char(';'))
            .contains(QLatin1String("TerminalEmulator")) };
}

// Every desktop entry of `folders` by id; the id of "a/b.desktop" is "a-b".
QList<KnownEntry> entries(const QStringList& folders)
{
    QList<KnownEntry> found;
    QHash<QString, bool> seen;
    for (const QString& folder : folders) {
        const QDir root(folder);
        QDirIterator files(folder, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // Below the root "/usr/share/applications", "kde/viewer.desktop" becomes "kde/viewer"
            // once the suffix is cut, then "kde-viewer".
            QString id = root.relativeFilePath(path);
            id.chop(int(qstrlen(".desktop")));
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            // Marked before the file is read, so the first folder decides about an id even when
            // its entry turns out hidden or unreadable.
            seen.insert(id, true);
            if (auto entry = readEntry(path, id))
                found.append(*entry);
        }
    }
    return found;
}

// A cache of the entries, read again when a folder changed.
QList<KnownEntry> cachedEntries(const QStringList& folders)
{
    static std::mutex mutex;
    static QStringList cachedFolders;
    static QList<qint64> cachedTimes;
    static QList<KnownEntry> cached;
    // The times are taken before the entries are read: a folder that changes during the reading is
    // stored with its older time, and the next call reads again.
    QList<qint64> times;
    for (const QString& folder : folders)
        times.append(QFileInfo(folder).lastModified().toMSecsSinceEpoch());
    std::lock_guard lock(mutex);
    if (folders != cachedFolders || times != cachedTimes) {
        cached = entries(folders);
        cachedFolders = folders;
        cachedTimes = times;
    }
    // Returned by value, a cheap shared copy. Pointers into the caller's copy survive a later
    // refill of the cache.
    return cached;
}

// Owns a reply that xcb allocated with malloc, so it is given back with free(). The value is null
// when the request failed, which free() accepts.
template <typename T> struct Reply {
    T* value = nullptr;
    ~Reply() { std::free(value); }
};

// One X connection kept between calls, with the root window and atoms that belong to it. open()
// makes it on the first call and again after it broke, so a restarted X server costs one new
// connection and no restart here.
class Connection {
public:
    ~Connection()
    {
        if (m_xcb)
            xcb_disconnect(m_xcb);
    }

    std::optional<FrontApplication> current()
    {
        // Held through all the round trips, so no other thread can replace the connection while
        // its root and atoms are in use.
        std::lock_guard lock(m_mutex);
        if (!open())
            return std::nullopt;
        // The property may be missing, or be set to None while no window is active; both mean
        // there is no front application.
        const auto active = window(m_root, m_activeWindow);
        if (!active || *active == XCB_WINDOW_NONE)
            return std::nullopt;
        FrontApplication::WindowClass window;
        window.gtkApplicationId = QString::fromUtf8(property(*active, m_gtkApplicationId, m_utf8String));
        const QByteArray wmClass = property(*active, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        // WM_CLASS holds two strings, each ended by a zero byte: "xterm\0XTerm\0" gives "xterm",
        // "XTerm" and an empty rest. value() returns an empty part where a malformed property has
        // too few.
        const QList<QByteArray> parts = wmClass.split('\0');
        window.instance = QString::fromLatin1(parts.value(0));
        window.className = QString::fromLatin1(parts.value(1));
        std::optional<qint64> pid;
        // Exactly one 32-bit number is accepted; anything else leaves the pid unset, and the
        // application is still named by its class.
        if (const QByteArray value = property(*active, m_wmPid, XCB_ATOM_CARDINAL); value.size() == 4)
            pid = *reinterpret_cast<const quint32*>(value.constData());
        return FrontApplication::identify(window, pid, FrontApplication::applicationFolders());
    }

private:
    bool open()
    {
        if (m_xcb && !xcb_connection_has_error(m_xcb))
            return true;
        if (m_xcb)
            xcb_disconnect(m_xcb);
        // Cleared before the early returns below, so neither the destructor nor the next open()
        // disconnects the same connection twice.
        m_xcb = nullptr;
        if (!std::getenv("DISPLAY"))
            return false;
        int screen = 0;
        // xcb_connect() returns an object even when it fails; the error check tells, and the
        // failed object must still be disconnected.
        xcb_connection_t* connection = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        m_xcb = connection;
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(m_xcb));
        // The screen number comes from DISPLAY: ":0.1" gives 1, so one step leads from the first
        // screen to the second.
        for (int i = 0; i < screen; ++i)
            xcb_screen_next(&roots);
        m_root = roots.data->root;
        // Atom numbers are valid only for the server that gave them, so they are asked for anew
        // with each connection.
        m_activeWindow = atom("_NET_ACTIVE_WINDOW");
        m_gtkApplicationId = atom("_GTK_APPLICATION_ID");
        m_utf8String = atom("UTF8_STRING");
        m_wmPid = atom("_NET_WM_PID");
        return true;
    }

    xcb_atom_t atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> reply { xcb_intern_atom_reply(
            m_xcb, xcb_intern_atom(m_xcb, 0, uint16_t(qstrlen(name)), name), nullptr) };
        return reply.value ? reply.value->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        // The length counts 32-bit units, so at most 16384 bytes are read; a longer value is cut.
        Reply<xcb_get_property_reply_t> reply { xcb_get_property_reply(
            m_xcb, xcb_get_property(m_xcb, 0, window, name, type, 0, 4096), nullptr) };
        // A missing property answers with type None and one of another type with its own type, so
        // both end here as an empty array.
        if (!reply.value || reply.value->type != type)
            return {};
        return QByteArray(
            static_cast<const char*>(xcb_get_property_value(reply.value)), xcb_get_property_value_length(reply.value));
    }

    std::optional<xcb_window_t> window(xcb_window_t on, xcb_atom_t name)
    {
        const QByteArray value = property(on, name, XCB_ATOM_WINDOW);
        if (value.size() != 4)
            return std::nullopt;
        return *reinterpret_cast<const xcb_window_t*>(value.constData());
    }

    std::mutex m_mutex;
    xcb_connection_t* m_xcb = nullptr; // guarded by m_mutex, like all below
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_gtkApplicationId = XCB_ATOM_NONE;
    xcb_atom_t m_utf8String = XCB_ATOM_NONE;
    xcb_atom_t m_wmPid = XCB_ATOM_NONE;
};

} // namespace

std::optional<FrontApplication> FrontApplication::current()
{
    // Made on the first call, which the language makes thread-safe, and kept to the end of the
    // process.
    static Connection connection;
    return connection.current();
}

namespace {

// The result points into `known` and is good only as long as that list lives unchanged; null when
// no entry has the id.
const KnownEntry* byId(const QList<KnownEntry>& known, const QString& id)
{
    for (const auto& entry : known) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

const KnownEntry* byStartupClass(const QList<KnownEntry>& known, const QString& className, const QString& instance)
{
    for (const auto& candidate : known) {
        // Entries without a StartupWMClass are skipped first: otherwise a window with an empty
        // instance or class would match each of them.
        if (!candidate.startupWMClass.isEmpty()
            && (candidate.startupWMClass == className || candidate.startupWMClass == instance))
            return &candidate;
    }
    return nullptr;
}

} // namespace

FrontApplication FrontApplication::identify(
    const WindowClass& window, std::optional<qint64> pid, const QStringList& folders)
{
    const QList<KnownEntry> known = cachedEntries(folders);
    FrontApplication application { pid, {}, false };
    const KnownEntry* entry = nullptr;
    // A GTK application id settles the name: WM_CLASS is not tried, even when no entry has that
    // id.
    if (!window.gtkApplicationId.isEmpty()) {
        application.id = window.gtkApplicationId;
        entry = byId(known, application.id);
    } else if (!window.className.isEmpty() || !window.instance.isEmpty()) {
        entry = byStartupClass(known, window.className, window.instance);
        application.id = entry ? entry->id : (window.className.isEmpty() ? window.instance : window.className);
        if (!entry)
            entry = byId(known, application.id);
        // A class is often the capitalised program name: "Gimp" finds the entry "gimp" here. This
        // lookup settles `terminal` and `unlisted`; the id keeps the class's spelling.
        if (!entry)
            entry = byId(known, application.id.toLower());
    }
    application.terminal = entry && entry->terminal;
    // A window that names nothing has an empty id and is not unlisted: the mark is for a name that
    // was given but not found.
    application.unlisted = !entry && !application.id.isEmpty();
    return application;
}

FrontApplication FrontApplication::ofAppId(const QString& appId, std::optional<qint64> pid, const QStringList& folders)
{
    if (appId.isEmpty())
        return { pid, {}, false };
    const QList<KnownEntry> known = cachedEntries(folders);
    const KnownEntry* entry = byId(known, appId);
    // A Wayland window has one name, so it stands for both class and instance.
    if (!entry)
        entry = byStartupClass(known, appId, appId);
    if (!entry)
        entry = byId(known, appId.toLower());
    return { pid, entry ? entry->id : appId, entry && entry->terminal, !entry };
}

CompositorFront activatedToplevel(const QByteArray& display, const QStringList& folders)
{
    const ToplevelList list = foreignToplevels(display);
    if (!list.told)
        return {};
    const std::optional<Toplevel> activated = list.activated();
    // The compositor did answer, so `told` is true with no application; the empty result above
    // means it says nothing.
    if (!activated)
        return { true, std::nullopt };
    return { true, FrontApplication::ofAppId(activated->appId, std::nullopt, folders) };
}

QStringList FrontApplication::applicationFolders()
{
    QStringList folders;
    for (const QString& data : xdgDataFolders())
        folders.append(data + QStringLiteral("/applications"));
    return folders;
}

} // namespace veltrin::platform
