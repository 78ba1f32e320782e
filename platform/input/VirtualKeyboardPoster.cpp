/*
 * Types chords through a virtual keyboard on a private Wayland connection. The poster's methods
 * forward to Connection, whose public calls each take its mutex and run open(), which does nothing
 * on a healthy connection and otherwise connects, binds the globals, creates the keyboard and
 * uploads its keymap. post() then queues key and modifier requests and learns from a closing round
 * trip whether they got through. Any failure on the way runs close(), which returns all handles to
 * null so that the next call can start from the beginning.
 */
#include "platform/input/VirtualKeyboardPoster.hpp"

#include "platform/wayland/WaylandConnection.hpp"
#include "platform/wayland/virtual-keyboard-unstable-v1-client.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <mutex>

namespace veltrin::platform {

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

// Runs while open() waits in its first round trip, once per global announced. Only the first seat
// and the first manager are bound, so later ones do not replace, and leak, a bound object.
void global(void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t)
{
    auto& globals = *static_cast<Globals*>(data);
    if (!globals.seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        globals.seat = static_cast<wl_seat*>(wl_registry_bind(registry, id, &wl_seat_interface, 1));
    else if (!globals.manager && std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        globals.manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, id, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

// Does nothing, but must exist: libwayland aborts when an event arrives for a null listener entry.
void globalRemoved(void*, wl_registry*, uint32_t)
{
}

const wl_registry_listener registryListener { global, globalRemoved };

// Protocol timestamps are 32 bits wide: 12 s and 345678901 ns give 12345, and the count wraps to 0
// after about 49.7 days. Only differences between stamps mean anything.
uint32_t milliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

} // namespace

// Owns the Wayland and xkb objects. The private methods expect m_mutex to be held already; it is
// not recursive, so calling a public method from one of them would deadlock.
class VirtualKeyboardPoster::Connection {
public:
    explicit Connection(QByteArray display)
        : m_display(std::move(display))
    {
    }

    ~Connection() { close(); }

    bool canPost()
    {
        std::lock_guard lock(m_mutex);
        // Not a plain query: it may connect and wait for the compositor's round trips.
        return open();
    }

    QString failure()
    {
        std::lock_guard lock(m_mutex);
        // Tries to open first, so the reason returned belongs to this attempt and not to an older
        // one.
        return open() ? QString() : m_failure;
    }

    // Presses `chord` in order and lets go of it in reverse.
    bool post(std::initializer_list<uint32_t> chord)
    {
        std::lock_guard lock(m_mutex);
        if (!open())
            return false;
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
        // These requests are only queued and report no error themselves; a broken connection shows
        // at the round trip below. The chord is not sent again then, and the next call connects
        // anew.
        for (const uint32_t key : chord)
            send(key, XKB_KEY_DOWN);
        for (auto key = std::rbegin(chord); key != std::rend(chord); ++key)
            send(*key, XKB_KEY_UP);
        if (wl_display_roundtrip(m_connection) < 0) {
            lost();
            return false;
        }
        return true;
    }

private:
    bool open()
    {
        // A display error is fatal to a Wayland connection, so the old one is torn down here and
        // the same call goes on to open a new one.
        if (m_connection && wl_display_get_error(m_connection) != 0)
            lost();
        if (m_connection)
            return true;
        m_connection = connectWayland(m_display, m_failure);
        if (!m_connection)
            return false;
        m_registry = wl_display_get_registry(m_connection);
        wl_registry_add_listener(m_registry, &registryListener, &m_globals);
        // The globals arrive before the round trip's answer, so a pointer still null here means
        // that the compositor did not announce that interface.
        if (wl_display_roundtrip(m_connection) < 0 || !m_globals.seat || !m_globals.manager) {
            m_failure = QStringLiteral("The Wayland compositor offers no virtual keyboard.");
            close();
            return false;
        }
        m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_globals.manager, m_globals.seat);
        // Creating the keyboard returns a proxy at once, even if the compositor will refuse it;
        // the refusal arrives as a protocol error, which this round trip brings to light.
        if (!uploadKeymap() || wl_display_roundtrip(m_connection) < 0) {
            // A text already set, such as uploadKeymap()'s for a missing layout, is more exact and
            // is kept.
            if (m_failure.isEmpty())
                m_failure = QStringLiteral("The Wayland compositor refused this program a virtual keyboard.");
            close();
            return false;
        }
        m_failure.clear();
        return true;
    }

    bool uploadKeymap()
    {
        // Without this flag the XKB_DEFAULT_ variables of the environment could take part in
        // choosing the keymap.
        m_context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        const xkb_rule_names names { "evdev", "pc105", "us", "", "" };
        // Each step yields null if the one before did, so the single test of m_state covers all
        // three; close() frees whichever were made.
        m_keymap = m_context ? xkb_keymap_new_from_names(m_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
        m_state = m_keymap ? xkb_state_new(m_keymap) : nullptr;
        if (!m_state) {
            m_failure = QStringLiteral("No keyboard layout could be compiled (xkeyboard-config is missing).");
            return false;
        }
        char* text = xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        if (!text)
            return false;
        // The terminating null is counted, as the receiver reads the keymap as a C string: a text
        // of 5 characters is sent as 6 bytes.
        const size_t size = std::strlen(text) + 1;
        // Sealing has to be allowed at creation, or adding the seals below would be refused.
        const int fd = memfd_create("veltrin-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        bool written = fd >= 0;
        // A write may take only part: of 60000 bytes, 40000 may go first and the next turn writes
        // 20000 from offset 40000. An interrupted write is tried again; any other error, or a
        // write of 0, ends the loop as a failure.
        for (size_t done = 0; written && done < size;) {
            const ssize_t n = ::write(fd, text + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            written = n > 0;
            done += written ? size_t(n) : 0;
        }
        std::free(text);
        if (written) {
            // The compositor maps it read-only; nobody may change it after.
            fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
            zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
        }
        if (fd >= 0)
            ::close(fd); // the request carried a duplicate
        return written;
    }

    // One key of the evdev code `key`, and the modifier state that follows
    // from it (the compositor does not derive that from a virtual keyboard's
    // keys).
    void send(uint32_t key, xkb_key_direction direction)
    {
        zwp_virtual_keyboard_v1_key(m_keyboard, milliseconds(), key,
            direction == XKB_KEY_DOWN ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // xkb key codes are evdev codes plus 8, so KEY_V, 47, is looked up as 55, while the
        // request above carries the plain 47. The state must be updated before the masks are read:
        // in Ctrl+V the depressed mask is 4 after Ctrl goes down, still 4 through both moves of V,
        // and 0 after Ctrl is let go.
        xkb_state_update_key(m_state, key + 8, direction);
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE));
    }

    void lost()
    {
        m_failure = QStringLiteral("The Wayland compositor closed the virtual keyboard's connection.");
        close();
    }

    // Works from any half-opened state, since each handle is tested, and a second call finds
    // nothing to do. The proxies go before the connection they belong to.
    void close()
    {
        if (m_keyboard)
            zwp_virtual_keyboard_v1_destroy(m_keyboard);
        if (m_globals.manager)
            zwp_virtual_keyboard_manager_v1_destroy(m_globals.manager);
        if (m_globals.seat)
            wl_seat_destroy(m_globals.seat);
        if (m_registry)
            wl_registry_destroy(m_registry);
        if (m_connection) {
            // Disconnecting does not send what is still queued, so the destroy requests above are
            // flushed first.
            wl_display_flush(m_connection);
            wl_display_disconnect(m_connection);
        }
        if (m_state)
            xkb_state_unref(m_state);
        if (m_keymap)
            xkb_keymap_unref(m_keymap);
        if (m_context)
            xkb_context_unref(m_context);
        m_keyboard = nullptr;
        // Needed for reopening: global() binds only into null pointers, so old values would leave
        // the new connection without a seat or manager of its own.
        m_globals = {};
        m_registry = nullptr;
        m_connection = nullptr;
        m_state = nullptr;
        m_keymap = nullptr;
        m_context = nullptr;
    }

    const QByteArray m_display;
    std::mutex m_mutex;
    // All below guarded by m_mutex.
    wl_display* m_connection = nullptr;
    wl_registry* m_registry = nullptr;
    // Its address is given to the registry listener, so it must stay in place as long as the
    // registry lives.
    Globals m_globals;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr; // this keyboard's own keys, for the modifier masks
    QString m_failure;
};

VirtualKeyboardPoster::VirtualKeyboardPoster(const QByteArray& display)
    : m_connection(std::make_unique<Connection>(display))
{
}

// Defined here, where Connection is complete; the header only declares that class, and unique_ptr
// cannot delete an incomplete type.
VirtualKeyboardPoster::~VirtualKeyboardPoster() = default;

bool VirtualKeyboardPoster::canPost()
{
    return m_connection->canPost();
}

bool VirtualKeyboardPoster::paste(Paste keys)
{
    // Modifiers come first in each chord: they are down before the main key, and the reversed
    // release lets the main key go before them.
    switch (keys) {
    case Paste::controlV:
        return m_connection->post({ KEY_LEFTCTRL, KEY_V });
    case Paste::controlShiftV:
        return m_connection->post({ KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V });
    case Paste::shiftInsert:
        return m_connection->post({ KEY_LEFTSHIFT, KEY_INSERT });
    }
    return false;
}

bool VirtualKeyboardPoster::pressReturn()
{
    return m_connection->post({ KEY_ENTER });
}

QString VirtualKeyboardPoster::name() const
{
    return QStringLiteral("Wayland virtual keyboard");
}

QString VirtualKeyboardPoster::failure()
{
    return m_connection->failure();
}

} // namespace veltrin::platform
