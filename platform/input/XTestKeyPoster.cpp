#include "platform/input/XTestKeyPoster.hpp"

#include "platform/input/KeyCodes.hpp"
#include "platform/windows/DisplayLoss.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace veltrin::platform {

namespace {

// The application's key codes of the keys posted by position.
constexpr quint16 returnKey = 36;
constexpr quint16 controlKey = 59;
constexpr quint16 shiftKey = 56;
constexpr quint16 vKey = 9;
constexpr quint16 insertKey = 114;

} // namespace

class XTestKeyPoster::Connection {
public:
    ~Connection() { close(); }

    bool canPost()
    {
        std::lock_guard lock(m_mutex);
        return open();
    }

    bool post(std::initializer_list<quint16> chord, bool byLayoutV)
    {
        std::lock_guard lock(m_mutex);
        if (!open())
            return false;
        std::vector<KeyCode> keys;
        for (const quint16 key : chord) {
            const auto code = key == vKey && byLayoutV ? layoutV() : KeyCodes::x(key);
            if (!code)
                return false;
            keys.push_back(*code);
        }
        releaseModifiers();
        for (const KeyCode key : keys)
            XTestFakeKeyEvent(m_display, key, True, CurrentTime);
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            XTestFakeKeyEvent(m_display, *key, False, CurrentTime);
        XSync(m_display, False);
        return !m_broken;
    }

    bool isKeyboardGrabbed()
    {
        std::lock_guard lock(m_mutex);
        if (!open())
            return false;
        // A grab of our own succeeds only while no other client holds one;
        // let go at once.
        const int status
            = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == GrabSuccess) {
            XUngrabKeyboard(m_display, CurrentTime);
            XSync(m_display, False);
        }
        if (status == AlreadyGrabbed || status == GrabFrozen)
            return true;
        return focusIsPopup();
    }

private:
    // Whether the focus is in a window that bypasses the window manager (a
    // menu or a drop-down list that took the focus).
    bool focusIsPopup()
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        if (focus == None || focus == PointerRoot)
            return false;
        // Through XCB, which hands a window gone meanwhile back as an error
        // of this request rather than to the process's error handler.
        xcb_connection_t* xcb = XGetXCBConnection(m_display);
        xcb_generic_error_t* error = nullptr;
        auto* attributes
            = xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, xcb_window_t(focus)), &error);
        std::free(error);
        const bool popup
            = attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return popup;
    }

    bool open()
    {
        if (m_display)
            return !m_broken;
        if (!std::getenv("DISPLAY"))
            return false;
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return false;
        DisplayLoss::survive(m_display, m_broken);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            close();
            return false;
        }
        XTestGrabControl(m_display, True);
        return true;
    }

    void close()
    {
        // Xlib keeps a broken display locked by the thread that met the break.
        if (m_display && !m_broken)
            XCloseDisplay(m_display);
        m_display = nullptr;
    }

    // Lets go of every modifier key the server has down.
    void releaseModifiers()
    {
        char keys[32] = {};
        XQueryKeymap(m_display, keys);
        XModifierKeymap* modifiers = XGetModifierMapping(m_display);
        if (!modifiers)
            return;
        for (int i = 0; i < 8 * modifiers->max_keypermod; ++i) {
            const KeyCode code = modifiers->modifiermap[i];
            if (code != 0 && (keys[code / 8] & (1 << (code % 8))))
                XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        }
        XFreeModifiermap(modifiers);
    }

    // The key that gives "v" at the first level of the active layout group,
    // else the V position.
    std::optional<KeyCode> layoutV()
    {
        XkbStateRec state {};
        const int group = XkbGetState(m_display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
        int lowest = 0, highest = 0;
        XDisplayKeycodes(m_display, &lowest, &highest);
        for (int code = lowest; code <= highest; ++code) {
            if (XkbKeycodeToKeysym(m_display, KeyCode(code), group, 0) == XK_v)
                return KeyCode(code);
        }
        return KeyCodes::x(vKey);
    }

    std::mutex m_mutex;
    Display* m_display = nullptr; // guarded by m_mutex
    std::atomic<bool> m_broken { false }; // its connection broke: no key reaches the display any more
};

XTestKeyPoster::XTestKeyPoster()
    : m_connection(std::make_unique<Connection>())
{
}

XTestKeyPoster::~XTestKeyPoster() = default;

bool XTestKeyPoster::canPost()
{
    return m_connection->canPost();
}

bool XTestKeyPoster::paste(Paste keys)
{
    switch (keys) {
    case Paste::controlV:
        return m_connection->post({ controlKey, vKey }, true);
    case Paste::controlShiftV:
        return m_connection->post({ controlKey, shiftKey, vKey }, true);
    case Paste::shiftInsert:
        return m_connection->post({ shiftKey, insertKey }, false);
    }
    return false;
}

bool XTestKeyPoster::pressReturn()
{
    return m_connection->post({ returnKey }, false);
}

QString XTestKeyPoster::name() const
{
    return QStringLiteral("XTest");
}

QString XTestKeyPoster::failure()
{
    if (m_connection->canPost())
        return {};
    return std::getenv("DISPLAY") ? QStringLiteral("The X server offers no XTest extension, so keys cannot be posted.")
                                  : QStringLiteral("There is no X display to post keys to.");
}

bool XTestKeyPoster::isKeyboardGrabbed()
{
    return m_connection->isKeyboardGrabbed();
}

} // namespace veltrin::platform
