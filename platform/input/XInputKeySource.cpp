#include "platform/input/XInputKeySource.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/HandOff.hpp"
#include "platform/core/Log.hpp"
#include "platform/input/KeyCodes.hpp"
#include "platform/windows/DisplayLoss.hpp"

#include <QMetaObject>
#include <QString>

#include <array>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

// The X headers define macros (None, Bool, Status, KeyPress) that clash with
// Qt's names, so they come after every Qt header.
#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

namespace veltrin::platform {
namespace {

const Log log(QStringLiteral("input"));

double secondsNow()
{
    return std::chrono::duration<double>(ContinuousClock::shared().now()).count();
}

quint64 flagOf(KeySym keysym)
{
    switch (keysym) {
    case XK_Shift_L:
    case XK_Shift_R:
        return ModifierFlags::shift;
    case XK_Control_L:
        return ModifierFlags::control;
    case XK_Control_R:
        return ModifierFlags::function;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return ModifierFlags::option;
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return ModifierFlags::command;
    default:
        return 0;
    }
}

// What the thread knows of the keymap; rebuilt when the keymap changes.
struct Keymap {
    std::bitset<256> isModifier; // the key carries a modifier (XKB's modifier map)
    std::array<quint64, 256> flag {}; // the ModifierFlags bit the key gives, or 0
    std::array<std::vector<KeySym>, 256> levelZero; // the key's level-0 keysym per group
    bool hasModifiers = true; // some key carries a modifier
};

} // namespace

// The state of one Escape grab, shared between the grab (main thread) and the
// callbacks the thread posts; they only run while the grab lives.
struct GrabState {
    std::function<void()> swallowed;
};

// The compositor moves the focus from one X window to the next through None
// (sway's XWayland does), the two requests apart on a busy machine: the
// focus counts as lost to a native window only once it stayed off every X
// window this long.
constexpr std::chrono::milliseconds focusSettle { 250 };

class XInputKeySource::Watcher {
public:
    // Null, logged, when there is nothing to watch.
    static std::unique_ptr<Watcher> open(XInputKeySource& owner);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Main thread; each waits for the thread's answer.
    [[nodiscard]] bool grab(const std::shared_ptr<GrabState>& state);
    void ungrab();

private:
    struct Command {
        enum class Kind { grab, ungrab, stop };
        Kind kind;
        std::weak_ptr<GrabState> state;
        std::promise<bool> done;
    };

    Watcher(XInputKeySource& owner, Display* display, std::unique_ptr<std::atomic<bool>> broken, int inputOpcode,
        int xkbEvent, int wake);
    bool send(Command::Kind kind, std::weak_ptr<GrabState> state = {});

    // The thread.
    void run();
    bool runCommands(); // false once told to stop
    void dispatch(XEvent& event);
    void rawKey(int keycode, bool isPress);
    void grabbedKey(const XKeyEvent& key);
    [[nodiscard]] bool isWindowFocused() const;
    void focusLost();
    void grabbedPress(const XKeyEvent& press);
    [[nodiscard]] bool grabKeys();
    void ungrabKeys();
    void readKeymap();
    [[nodiscard]] quint64 heldFlags() const;
    [[nodiscard]] QString charactersOf(int keycode) const;
    [[nodiscard]] std::vector<unsigned> grabModifiers() const;
    void post(std::function<void()> work);

    XInputKeySource& m_owner;
    Display* m_display;
    // The display's connection broke: the thread only waits for its commands then.
    const std::unique_ptr<std::atomic<bool>> m_broken;
    const int m_inputOpcode;
    const int m_xkbEvent;
    const int m_wake; // eventfd: a command is queued
    const Window m_root;
    const quint8 m_escape; // X key code of Escape

    std::mutex m_mutex;
    std::deque<Command> m_commands; // guarded by m_mutex

    // Only the thread touches what follows, once it runs.
    Keymap m_keymap;
    std::bitset<256> m_held;
    int m_group = 0; // the effective layout group
    std::weak_ptr<GrabState> m_grab; // the live grab, if any
    bool m_isSwallowing = false; // a swallowed Escape is down: the grab is active
    // When the root last heard that no X window has the focus, until the
    // focus settled (focusSettle later).
    std::optional<std::chrono::steady_clock::time_point> m_unfocusedSince;

    std::thread m_thread;
};

std::unique_ptr<XInputKeySource::Watcher> XInputKeySource::Watcher::open(XInputKeySource& owner)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        log.notice(QStringLiteral("no X display: the dictation shortcut is not watched"));
        return nullptr;
    }
    auto broken = std::make_unique<std::atomic<bool>>(false);
    DisplayLoss::survive(display, *broken);
    int inputOpcode = 0, event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &inputOpcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success || major < 2) {
        log.notice(QStringLiteral("the X display has no XInput 2: the dictation shortcut is not watched"));
        XCloseDisplay(display);
        return nullptr;
    }
    int xkbOpcode = 0, xkbEvent = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &xkbOpcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor)) {
        log.notice(QStringLiteral("the X display has no XKB: the dictation shortcut is not watched"));
        XCloseDisplay(display);
        return nullptr;
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        log.error(QStringLiteral("the key source cannot be started: ") + QString::fromLocal8Bit(strerror(errno)));
        XCloseDisplay(display);
        return nullptr;
    }
    return std::unique_ptr<Watcher>(new Watcher(owner, display, std::move(broken), inputOpcode, xkbEvent, wake));
}

XInputKeySource::Watcher::Watcher(XInputKeySource& owner, Display* display, std::unique_ptr<std::atomic<bool>> broken,
    int inputOpcode, int xkbEvent, int wake)
    : m_owner(owner)
    , m_display(display)
    , m_broken(std::move(broken))
    , m_inputOpcode(inputOpcode)
    , m_xkbEvent(xkbEvent)
    , m_wake(wake)
    , m_root(DefaultRootWindow(display))
    , m_escape(*KeyCodes::x(KeyCodes::escape))
{
    // Keymap changes are selected before the keymap is read, so none is missed.
    const unsigned long keymapEvents = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
    XkbSelectEvents(display, XkbUseCoreKbd, keymapEvents, keymapEvents);
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    // A held key repeats as presses alone, also in the core events of the grab.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    readKeymap();
    XkbStateRec state {};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success)
        m_group = state.group;
    // The keys down now, before raw events are selected: a key pressed in
    // between is missed (its release still comes) rather than taken for a repeat.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (int keycode = 0; keycode < 256; ++keycode)
        m_held[size_t(keycode)] = (keys[keycode / 8] >> (keycode % 8)) & 1;

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask { XIAllMasterDevices, int(sizeof bits), bits };
    XISelectEvents(display, m_root, &mask, 1);
    // The root hears when the keyboard's focus leaves every X window (XWayland
    // does that when a native window takes it, and sends no release then).
    XSelectInput(display, m_root, FocusChangeMask);
    XSync(display, False);

    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "key source");
        run();
    });
}

XInputKeySource::Watcher::~Watcher()
{
    send(Command::Kind::stop);
    m_thread.join();
    // Xlib keeps a broken display locked by the thread that met the break.
    if (!*m_broken)
        XCloseDisplay(m_display);
    close(m_wake);
}

bool XInputKeySource::Watcher::grab(const std::shared_ptr<GrabState>& state)
{
    return send(Command::Kind::grab, state);
}

void XInputKeySource::Watcher::ungrab()
{
    send(Command::Kind::ungrab);
}

bool XInputKeySource::Watcher::send(Command::Kind kind, std::weak_ptr<GrabState> state)
{
    std::future<bool> answer;
    {
        const std::lock_guard lock(m_mutex);
        m_commands.push_back({ kind, std::move(state), {} });
        answer = m_commands.back().done.get_future();
    }
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
    return answer.get();
}

void XInputKeySource::Watcher::run()
{
    // A broken connection reads as ready for ever: the thread then waits for
    // its commands alone (the program ends its own way, DisplayLoss.hpp).
    std::array<pollfd, 2> fds { { { m_wake, POLLIN, 0 }, { ConnectionNumber(m_display), POLLIN, 0 } } };
    for (;;) {
        while (!*m_broken && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            dispatch(event);
        }
        int wait = -1; // milliseconds
        if (m_unfocusedSince && !*m_broken) {
            const auto left = *m_unfocusedSince + focusSettle - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                m_unfocusedSince.reset();
                if (!isWindowFocused())
                    focusLost();
                continue;
            }
            wait = int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        if (poll(fds.data(), *m_broken ? 1 : fds.size(), wait) <= 0)
            continue; // the focus settled, a signal (EINTR) or a passing lack of memory
        if (fds[0].revents & POLLIN) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
            if (!runCommands())
                return;
        }
    }
}

bool XInputKeySource::Watcher::runCommands()
{
    for (;;) {
        Command command;
        {
            const std::lock_guard lock(m_mutex);
            if (m_commands.empty())
                return true;
            command = std::move(m_commands.front());
            m_commands.pop_front();
        }
        switch (command.kind) {
        case Command::Kind::grab: {
            const bool isGrabbed = grabKeys();
            if (isGrabbed)
                m_grab = command.state;
            command.done.set_value(isGrabbed);
            break;
        }
        case Command::Kind::ungrab:
            ungrabKeys();
            m_grab.reset();
            command.done.set_value(true);
            break;
        case Command::Kind::stop: {
            command.done.set_value(true);
            // Whoever still waits (nobody should) gets an answer before the end.
            const std::lock_guard lock(m_mutex);
            for (Command& rest : m_commands)
                rest.done.set_value(false);
            m_commands.clear();
            return false;
        }
        }
    }
}

void XInputKeySource::Watcher::dispatch(XEvent& event)
{
    if (event.type == GenericEvent && event.xcookie.extension == m_inputOpcode) {
        if (XGetEventData(m_display, &event.xcookie)) {
            const int type = event.xcookie.evtype;
            if (type == XI_RawKeyPress || type == XI_RawKeyRelease)
                rawKey(static_cast<XIRawEvent*>(event.xcookie.data)->detail, type == XI_RawKeyPress);
            XFreeEventData(m_display, &event.xcookie);
        }
        return;
    }
    if (event.type == m_xkbEvent) {
        const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (xkb.any.xkb_type == XkbStateNotify)
            m_group = xkb.state.group;
        else if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify)
            readKeymap();
        return;
    }
    if (event.type == MappingNotify) {
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request != MappingPointer)
            readKeymap();
        return;
    }
    if (event.type == FocusIn) {
        if (event.xfocus.detail == NotifyDetailNone && m_owner.m_focusLoss == FocusLoss::releasesKeys
            && !m_unfocusedSince)
            m_unfocusedSince = std::chrono::steady_clock::now();
        return;
    }
    // Core key events reach this connection only through the Escape grab.
    if (event.type == KeyPress || event.type == KeyRelease)
        grabbedKey(event.xkey);
}

bool XInputKeySource::Watcher::isWindowFocused() const
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    return focus != None && focus != PointerRoot;
}

void XInputKeySource::Watcher::focusLost()
{
    // No X window has the keyboard: the keys held now will send no release
    // here, so each ends as at its release (a take held in an X window ends).
    for (int keycode = 0; keycode < 256; ++keycode) {
        if (m_held[size_t(keycode)])
            rawKey(keycode, false);
    }
}

void XInputKeySource::Watcher::grabbedKey(const XKeyEvent& key)
{
    // From a swallowed press to the release of Escape the grab stays active,
    // and the server hands this client the keyboard's events as core events
    // of the grab in place of its raw events (XInput 2.1 delivers raw events
    // to the grabbing client only through the grab).
    if (m_isSwallowing) {
        rawKey(int(key.keycode), key.type == KeyPress);
        if (key.type == KeyRelease && key.keycode == m_escape)
            m_isSwallowing = false;
    } else if (key.type == KeyPress) {
        grabbedPress(key);
    }
}

void XInputKeySource::Watcher::rawKey(int keycode, bool isPress)
{
    if (keycode < 0 || keycode > 255)
        return;
    const size_t key = size_t(keycode);
    const bool isRepeat = isPress && m_held[key];
    m_held[key] = isPress;
    KeyEvent event;
    event.keyCode = KeyCodes::key(quint8(keycode));
    event.timestamp = secondsNow();
    event.modifierFlags = heldFlags();
    if (m_keymap.isModifier[key]) {
        if (isRepeat)
            return; // a modifier pressed again changes no flags
        event.type = KeyEvent::Type::flagsChanged;
    } else {
        event.type = isPress ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
        event.isRepeat = isRepeat;
        event.characters = charactersOf(keycode);
    }
    post([owner = &m_owner, event] { emit owner->received(event); });
}

void XInputKeySource::Watcher::grabbedPress(const XKeyEvent& press)
{
    // The keyboard is frozen until this press is answered, whatever it is.
    // The server hands over only presses made while the grab was in place,
    // so a press whose grab has been let go since (its owner already acted
    // on the press's raw event and ended the take) is still swallowed, not
    // replayed to the focused window; only its owner is no longer called.
    const std::shared_ptr<GrabState> grab = m_grab.lock();
    const bool swallows = press.keycode == m_escape && EscapeGrab::swallows(heldFlags());
    XAllowEvents(m_display, swallows ? AsyncKeyboard : ReplayKeyboard, press.time);
    XFlush(m_display);
    m_isSwallowing = swallows;
    if (swallows && grab) {
        post([state = std::weak_ptr<GrabState>(grab)] {
            if (const std::shared_ptr<GrabState> live = state.lock())
                live->swallowed();
        });
    }
}

std::vector<unsigned> XInputKeySource::Watcher::grabModifiers() const
{
    const unsigned numLock = XkbKeysymToModifiers(m_display, XK_Num_Lock);
    std::set<unsigned> masks;
    for (unsigned control : { 0u, unsigned(ControlMask) })
        for (unsigned locks : { 0u, unsigned(LockMask), numLock, unsigned(LockMask) | numLock })
            masks.insert(control | locks);
    return { masks.begin(), masks.end() };
}

bool XInputKeySource::Watcher::grabKeys()
{
    // Checked requests report a refusal (BadAccess: another client holds
    // Escape) to this call alone; Xlib's error handler is the whole process's.
    XFlush(m_display);
    xcb_connection_t* connection = XGetXCBConnection(m_display);
    std::vector<xcb_void_cookie_t> cookies;
    for (unsigned modifiers : grabModifiers())
        cookies.push_back(xcb_grab_key_checked(
            connection, 0, m_root, quint16(modifiers), m_escape, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
    bool isGrabbed = true;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            isGrabbed = false;
            std::free(error);
        }
    }
    if (!isGrabbed) {
        log.info(QStringLiteral("another client holds the Escape key: a locked take's Escape reaches the focused "
                                "window"));
        ungrabKeys();
    }
    return isGrabbed;
}

void XInputKeySource::Watcher::ungrabKeys()
{
    XFlush(m_display);
    xcb_connection_t* connection = XGetXCBConnection(m_display);
    for (unsigned modifiers : grabModifiers())
        xcb_ungrab_key(connection, m_escape, m_root, quint16(modifiers));
    // A round trip: the grab is gone for every other client once this returns.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void XInputKeySource::Watcher::readKeymap()
{
    XkbDescPtr keyboard = XkbGetMap(m_display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    if (!keyboard) {
        log.error(QStringLiteral("the X keymap cannot be read: modifier keys and characters are not known"));
        return;
    }
    // The answer leaves out each part the keymap lacks, and its pointer null:
    // a keymap in which no key carries a modifier (as virtual and on-screen
    // keyboards upload) has no modifier map, and a server may leave out the
    // key symbols. What is missing counts as none.
    const XkbClientMapPtr map = keyboard->map;
    const bool hasSymbols = map && map->key_sym_map && map->syms;
    const unsigned char* modifiers = map ? map->modmap : nullptr;
    Keymap keymap;
    keymap.hasModifiers = modifiers != nullptr;
    for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode) {
        const size_t key = size_t(keycode);
        const int groups
            = hasSymbols && XkbKeyGroupsWidth(keyboard, keycode) > 0 ? XkbKeyNumGroups(keyboard, keycode) : 0;
        for (int group = 0; group < groups; ++group)
            keymap.levelZero[key].push_back(XkbKeySymEntry(keyboard, keycode, 0, group));
        keymap.isModifier[key] = modifiers && modifiers[keycode] != 0;
        if (keymap.isModifier[key] && groups > 0)
            keymap.flag[key] = flagOf(keymap.levelZero[key][0]);
    }
    XkbFreeKeyboard(keyboard, 0, True);
    if (m_keymap.hasModifiers && !keymap.hasModifiers)
        log.notice(QStringLiteral("the X keymap gives no key a modifier: Shift, Ctrl, Alt and Super count as plain "
                                  "keys until a keymap with modifiers comes"));
    m_keymap = std::move(keymap);
}

quint64 XInputKeySource::Watcher::heldFlags() const
{
    quint64 flags = 0;
    for (size_t key = 0; key < 256; ++key) {
        if (m_held[key])
            flags |= m_keymap.flag[key];
    }
    return flags;
}

QString XInputKeySource::Watcher::charactersOf(int keycode) const
{
    const std::vector<KeySym>& groups = m_keymap.levelZero[size_t(keycode)];
    if (groups.empty())
        return {};
    // A group the key lacks wraps around, as XKB's default for keys does.
    const KeySym keysym = groups[size_t(m_group) % groups.size()];
    char text[8] = {};
    const int size = xkb_keysym_to_utf8(xkb_keysym_t(keysym), text, sizeof text);
    return size > 1 ? QString::fromUtf8(text, size - 1) : QString();
}

void XInputKeySource::Watcher::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(&m_owner, handOff(std::move(work)), Qt::QueuedConnection);
}

// The grab held for its owner; the source outlives it.
class XInputKeySource::Grab final : public EscapeGrab {
public:
    Grab(Watcher& watcher, std::shared_ptr<GrabState> state)
        : m_watcher(watcher)
        , m_state(std::move(state))
    {
    }
    ~Grab() override { m_watcher.ungrab(); }

private:
    Watcher& m_watcher;
    std::shared_ptr<GrabState> m_state; // the last owner: its callbacks die with the grab
};

XInputKeySource::XInputKeySource(QObject* parent)
    : XInputKeySource(FocusLoss::ignored, parent)
{
}

XInputKeySource::XInputKeySource(FocusLoss focusLoss, QObject* parent)
    : KeySource(parent)
    , m_focusLoss(focusLoss)
    , m_watcher(Watcher::open(*this))
{
}

XInputKeySource::~XInputKeySource() = default;

QString XInputKeySource::failure() const
{
    return m_watcher ? QString()
                     : QStringLiteral("The X display cannot be watched (no display, or no XInput 2 or XKB), so the "
                                      "dictation shortcut is not watched.");
}

std::unique_ptr<EscapeGrab> XInputKeySource::grabEscape(std::function<void()> swallowed)
{
    if (!m_watcher)
        return nullptr;
    auto state = std::make_shared<GrabState>(GrabState { std::move(swallowed) });
    if (!m_watcher->grab(state))
        return nullptr;
    return std::make_unique<Grab>(*m_watcher, std::move(state));
}

} // namespace veltrin::platform
