/*
 * Reads the keyboard layout by following a chain of callbacks: the registry names a seat, the seat
 * tells its capabilities, a keyboard is taken from it, and the keyboard sends its keymap as a file
 * descriptor. Each step sends a request that is answered only in a later round trip, so
 * readWaylandKeymap() repeats them until the text has come or the count runs out. The state passes
 * from step to step in one Reading on its stack.
 */
#include "platform/wayland/WaylandKeymap.hpp"

#include "platform/wayland/WaylandConnection.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>

namespace veltrin::platform {

namespace {

constexpr int roundTrips = 4; // the seat, its capabilities, the keyboard's keymap; one to spare

struct Reading {
    wl_seat* seat = nullptr;
    wl_keyboard* keyboard = nullptr;
    bool capabilitiesKnown = false;
    QByteArray keymap;
};

// The descriptor belongs to this handler once it arrives, so it is closed on every path, also for
// a format that is not read.
void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    auto& reading = *static_cast<Reading*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        // The QByteArray copies the text, so the mapping can go right after. strnlen keeps the
        // scan inside the mapping even when no NUL is found.
        if (void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0); text != MAP_FAILED) {
            // The text ends in a NUL the size counts.
            reading.keymap
                = QByteArray(static_cast<const char*>(text), qsizetype(strnlen(static_cast<const char*>(text), size)));
            munmap(text, size);
        }
    }
    close(fd);
}

void enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*)
{
}
void leave(void*, wl_keyboard*, uint32_t, wl_surface*)
{
}
void key(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t)
{
}
void modifiers(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
}

// The null entry is for the repeat info event, which exists only from seat version 4 on; the seat
// is bound at version 1, so it is never called.
const wl_keyboard_listener keyboardListener { keymap, enter, leave, key, modifiers, nullptr };

void capabilities(void* data, wl_seat* seat, uint32_t capabilities)
{
    auto& reading = *static_cast<Reading*>(data);
    reading.capabilitiesKnown = true;
    // Capabilities may be told again, and the check on `keyboard` keeps a second keyboard from
    // replacing the first, whose proxy would then never be destroyed.
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !reading.keyboard) {
        reading.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(reading.keyboard, &keyboardListener, &reading);
    }
}

void seatName(void*, wl_seat*, const char*)
{
}

const wl_seat_listener seatListener { capabilities, seatName };

void global(void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t)
{
    auto& reading = *static_cast<Reading*>(data);
    // Where there are several seats, the first one announced is used.
    if (!reading.seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
        reading.seat = static_cast<wl_seat*>(wl_registry_bind(registry, id, &wl_seat_interface, 1));
        wl_seat_add_listener(reading.seat, &seatListener, &reading);
    }
}

void globalRemoved(void*, wl_registry*, uint32_t)
{
}

const wl_registry_listener registryListener { global, globalRemoved };

} // namespace

QByteArray readWaylandKeymap(const QByteArray& display, QString& failure)
{
    wl_display* connection = connectWayland(display, failure);
    if (!connection)
        return {};
    Reading reading;
    wl_registry* registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &registryListener, &reading);
    bool broken = false;
    // Trip one binds the seat, trip two brings its capabilities and asks for the keyboard, trip
    // three brings the keymap. The loop stops as soon as the text is there.
    for (int trip = 0; trip < roundTrips && reading.keymap.isEmpty() && !broken; ++trip)
        broken = wl_display_roundtrip(connection) < 0;
    // Checked from the earliest step to the last, so the message names the first thing that was
    // missing. A seat whose capabilities never came falls through to the last case. `failure` is
    // left untouched on success.
    if (broken)
        failure = QStringLiteral("the Wayland compositor closed the connection");
    else if (!reading.seat)
        failure = QStringLiteral("the Wayland compositor offers no seat");
    else if (reading.capabilitiesKnown && !reading.keyboard)
        failure = QStringLiteral("the Wayland seat has no keyboard");
    else if (reading.keymap.isEmpty())
        failure = QStringLiteral("the Wayland compositor gave no keymap");
    // The objects go in reverse order of their making, and all before the disconnect that frees
    // the connection under them.
    if (reading.keyboard)
        wl_keyboard_destroy(reading.keyboard);
    if (reading.seat)
        wl_seat_destroy(reading.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return reading.keymap;
}

} // namespace veltrin::platform
