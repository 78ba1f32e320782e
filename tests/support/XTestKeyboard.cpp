/*
 * Drives an X server over a connection of its own: XTest requests inject keys, pointer motion and
 * clicks, while ordinary Xlib requests change focus, grabs and keymap. What was changed is noted
 * in the shared Connection, which the destructor consults before it closes the display. The
 * constructor leaves the display null when it can't be opened or lacks XTest, and the methods that
 * talk to the server need it non-null, so isConnected() has to be asked first. focusThroughNone()
 * returns the focus to the window that focusWindow() created, and windowPresses() reports the keys
 * of that same window.
 */
#include "tests/support/XTestKeyboard.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

namespace veltrin::testing {

struct XTestKeyboard::Connection {
    Display* display = nullptr;
    Window window = 0;
    bool holdsEscape = false;
    bool focusedNone = false; // focusNone() took the focus from every window
    bool holdsKeyboard = false;
    Window grabbing = 0; // the window the keyboard grab is on
    Window focusedPopup = 0;
    bool lockedGroup = false;
    std::map<quint8, std::vector<KeySym>> oldKeysyms; // per changed key
    int oldWidth = 0; // keysyms per key code in the old mapping
    std::vector<quint8> presses;
    std::vector<bool> down = std::vector<bool>(256); // per key code, as the window saw it
    std::vector<quint8> unrepeated; // keys whose autorepeat is off until the end

    // The False argument keeps events that have already arrived in the queue, so windowPresses()
    // still finds them after other calls have synced.
    void roundTrip() { XSync(display, False); }
    // A mapped window that bypasses the window manager, as menus are.
    Window popup(unsigned windowClass)
    {
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        // A border of 0 and a depth of CopyFromParent are what an InputOnly window requires, so
        // one call serves both classes.
        const Window window = XCreateWindow(display, DefaultRootWindow(display), 10, 10, 100, 60, 0, CopyFromParent,
            windowClass, CopyFromParent, CWOverrideRedirect, &attributes);
        // With no window manager in between, the map takes effect by the end of the round trip.
        // Callers rely on that: both a keyboard grab and the input focus need a viewable window.
        XMapWindow(display, window);
        roundTrip();
        return window;
    }
};

XTestKeyboard::XTestKeyboard()
    : m(std::make_unique<Connection>())
{
    m->display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (m->display && !XTestQueryExtension(m->display, &event, &error, &major, &minor)) {
        XCloseDisplay(m->display);
        m->display = nullptr;
    }
}

XTestKeyboard::~XTestKeyboard()
{
    if (!m->display)
        return;
    // Key state belongs to the server, not to this connection, so closing the display would not
    // lift a key still held.
    releaseAll();
    if (m->holdsEscape)
        ungrabEscape();
    if (m->holdsKeyboard)
        ungrabKeyboard();
    for (const Window window : { m->grabbing, m->focusedPopup }) {
        if (window)
            XDestroyWindow(m->display, window);
    }
    for (auto& [key, keysyms] : m->oldKeysyms)
        XChangeKeyboardMapping(m->display, key, m->oldWidth, keysyms.data(), 1);
    if (m->lockedGroup)
        XkbLockGroup(m->display, XkbUseCoreKbd, 0);
    for (const quint8 key : m->unrepeated)
        setRepeats(key, true);
    if (m->window)
        XDestroyWindow(m->display, m->window);
    // A focus of None is tied to no window and would outlast this client, leaving later keys with
    // no receiver.
    if (m->focusedNone)
        XSetInputFocus(m->display, PointerRoot, RevertToPointerRoot, CurrentTime);
    m->roundTrip();
    XCloseDisplay(m->display);
}

bool XTestKeyboard::isConnected() const
{
    return m->display != nullptr;
}

void XTestKeyboard::press(quint8 xKeyCode)
{
    XTestFakeKeyEvent(m->display, xKeyCode, True, CurrentTime);
    m->roundTrip();
}

void XTestKeyboard::release(quint8 xKeyCode)
{
    XTestFakeKeyEvent(m->display, xKeyCode, False, CurrentTime);
    m->roundTrip();
}

void XTestKeyboard::moveTo(int x, int y)
{
    // Screen -1 means the screen the pointer is already on.
    XTestFakeMotionEvent(m->display, -1, x, y, CurrentTime);
    m->roundTrip();
}

void XTestKeyboard::click(int x, int y)
{
    moveTo(x, y);
    XTestFakeButtonEvent(m->display, 1, True, CurrentTime);
    m->roundTrip();
    XTestFakeButtonEvent(m->display, 1, False, CurrentTime);
    m->roundTrip();
}

// Besides window ids the answer can be 0 for None or 1 for PointerRoot.
quint32 XTestKeyboard::inputFocus()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m->display, &focus, &revert);
    return quint32(focus);
}

void XTestKeyboard::releaseAll()
{
    char keys[32] = {};
    XQueryKeymap(m->display, keys);
    // The keymap is a bitmap with one bit per key code, and 8 is the lowest code X allows. Key
    // code 38, for example, is bit 6 of byte 4.
    for (int key = 8; key < 256; ++key) {
        if ((keys[key / 8] >> (key % 8)) & 1)
            XTestFakeKeyEvent(m->display, unsigned(key), False, CurrentTime);
    }
    m->roundTrip();
}

void XTestKeyboard::focusWindow()
{
    m->window = XCreateSimpleWindow(m->display, DefaultRootWindow(m->display), 0, 0, 200, 100, 0, 0, 0);
    // With detectable autorepeat a key the server repeats while it is held
    // sends further presses without releases between them, so the window's
    // count below holds only the presses that were made.
    XkbSetDetectableAutoRepeat(m->display, True, nullptr);
    // Selected before the window is mapped and focused, so its first press is not missed.
    // FocusChangeMask brings the FocusOut events that windowPresses() uses.
    XSelectInput(m->display, m->window, KeyPressMask | KeyReleaseMask | FocusChangeMask);
    XMapWindow(m->display, m->window);
    m->roundTrip(); // mapped: without a window manager, at once
    XSetInputFocus(m->display, m->window, RevertToPointerRoot, CurrentTime);
    m->roundTrip();
}

void XTestKeyboard::focusNone()
{
    XSetInputFocus(m->display, None, RevertToNone, CurrentTime);
    m->focusedNone = true;
    m->roundTrip();
}

void XTestKeyboard::focusThroughNone()
{
    XSetInputFocus(m->display, None, RevertToNone, CurrentTime);
    m->roundTrip();
    XSetInputFocus(m->display, m->window, RevertToPointerRoot, CurrentTime);
    m->roundTrip();
}

// Drains the event queue and adds to a list that is never cleared, so each call returns the whole
// history. A press counts only if the key was not already down: press, repeat, release, press of
// key 38 gives 38 twice. Forgetting held keys on FocusOut lets the next press count even when the
// release never reached the window.
std::vector<quint8> XTestKeyboard::windowPresses()
{
    m->roundTrip();
    while (XPending(m->display) > 0) {
        XEvent event;
        XNextEvent(m->display, &event);
        if (event.type == FocusOut) // a release may then go elsewhere
            std::fill(m->down.begin(), m->down.end(), false);
        if ((event.type != KeyPress && event.type != KeyRelease) || event.xkey.window != m->window)
            continue;
        const quint8 key = quint8(event.xkey.keycode);
        const bool wasDown = m->down[key];
        m->down[key] = event.type == KeyPress;
        if (event.type == KeyPress && !wasDown)
            m->presses.push_back(key);
    }
    return m->presses;
}

bool XTestKeyboard::grabEscape()
{
    xcb_connection_t* connection = XGetXCBConnection(m->display);
    const quint8 escape = 9;
    XFlush(m->display);
    // The checked xcb request hands a refusal back as an error, for instance when another client
    // already grabs the key. Through plain Xlib it would reach the error handler, which by default
    // ends the process.
    xcb_generic_error_t* error = xcb_request_check(connection,
        xcb_grab_key_checked(
            connection, 0, DefaultRootWindow(m->display), 0, escape, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(error);
    m->holdsEscape = error == nullptr;
    return m->holdsEscape;
}

void XTestKeyboard::ungrabEscape()
{
    XUngrabKey(m->display, 9, 0, DefaultRootWindow(m->display));
    m->holdsEscape = false;
    m->roundTrip();
}

bool XTestKeyboard::grabKeyboard()
{
    // The popup is created once and kept for later grabs; being InputOnly, it shows nothing on
    // screen.
    if (!m->grabbing)
        m->grabbing = m->popup(InputOnly);
    m->holdsKeyboard
        = XGrabKeyboard(m->display, m->grabbing, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    m->roundTrip();
    return m->holdsKeyboard;
}

void XTestKeyboard::ungrabKeyboard()
{
    XUngrabKeyboard(m->display, CurrentTime);
    m->holdsKeyboard = false;
    m->roundTrip();
}

void XTestKeyboard::focusPopup()
{
    // The popup selects no key events, so keys typed while it has the focus stay out of
    // windowPresses().
    m->focusedPopup = m->popup(InputOutput);
    XSetInputFocus(m->display, m->focusedPopup, RevertToPointerRoot, CurrentTime);
    m->roundTrip();
}

void XTestKeyboard::setKeysyms(quint8 xKeyCode, const std::vector<unsigned long>& keysyms)
{
    int width = 0;
    KeySym* old = XGetKeyboardMapping(m->display, xKeyCode, 1, &width);
    // Only the first change of a key saves its keysyms; a second call would otherwise record the
    // test's own values as the old ones.
    if (!m->oldKeysyms.contains(xKeyCode)) {
        m->oldWidth = width; // the same for every key
        m->oldKeysyms[xKeyCode].assign(old, old + width);
    }
    XFree(old);
    std::vector<KeySym> values(keysyms.begin(), keysyms.end());
    XChangeKeyboardMapping(m->display, xKeyCode, int(values.size()), values.data(), 1);
    m->roundTrip();
}

void XTestKeyboard::setRepeats(quint8 xKeyCode, bool repeats)
{
    XKeyboardControl control {};
    control.key = xKeyCode;
    control.auto_repeat_mode = repeats ? AutoRepeatModeDefault : AutoRepeatModeOff;
    XChangeKeyboardControl(m->display, KBKey | KBAutoRepeatMode, &control);
    // Erasing first keeps a key in the list at most once, and a key set to repeat again drops out
    // of it.
    std::erase(m->unrepeated, xKeyCode);
    if (!repeats)
        m->unrepeated.push_back(xKeyCode);
    m->roundTrip();
}

void XTestKeyboard::lockGroup(int group)
{
    XkbLockGroup(m->display, XkbUseCoreKbd, unsigned(group));
    m->lockedGroup = true;
    m->roundTrip();
}

} // namespace veltrin::testing
