// The X11 key source on the test's own X server (tests/support/with-xvfb.sh):
// a second client types with XTest, and each call there ends with a round
// trip, so the source has been sent the key when the test waits for it.

#include "platform/input/KeyCodes.hpp"
#include "platform/input/XInputKeySource.hpp"

#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/XTestKeyboard.hpp"

#include <QGuiApplication>

#include <gmock/gmock.h>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace veltrin::platform {

// Runs XInputKeySource against a real X server and compares the events it delivers, whole, with
// the expected ones. A second client, XTestKeyboard, moves keys; the source's `received` signal
// appends to m_events; and move() waits for the one event that a key move gives. Time comes from a
// fake clock, so timestamps compare exactly. The Escape tests add a grab and ask the focused
// window which presses reached it. Held keys, locks and the keymap live in the server and outlast
// a test, so the fixture releases keys first and tests undo the locks they set. PrintTo shows an
// event in failure messages.
void PrintTo(const KeyEvent& event, std::ostream* out)
{
    *out << "{type " << int(event.type) << ", key " << (event.keyCode ? int(*event.keyCode) : -1) << ", flags 0x"
         << std::hex << event.modifierFlags << std::dec << ", repeat " << event.isRepeat << ", t " << event.timestamp
         << ", '" << event.characters.toStdString() << "'}";
}

namespace {

using namespace std::chrono_literals;
using testing::waitUntil;
using Type = KeyEvent::Type;

// X key codes of the test server's keyboard.
enum X : quint8 {
    // These are the kernel's key codes plus 8: Escape is 1 there and 9 here, left Control 29 and
    // 37. The delivered events use another numbering, in which left Shift, 50 here, is 56.
    escape = 9,
    leftControl = 37,
    a = 38,
    leftShift = 50,
    rightShift = 62,
    leftAlt = 64,
    capsLock = 66,
    numLock = 77,
    rightControl = 105,
    leftSuper = 133,
    rightSuper = 134,
    menu = 135,
};

class XInputKeySourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the keyboard is made, which needs the X server.
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (run through with-xvfb.sh)";
        m_keyboard.emplace();
        ASSERT_TRUE(m_keyboard->isConnected()) << "no XTest on the test's X server";
        // A test may end with keys down, as the focus tests do with right Control and left Shift.
        // Without this the next test would start with their flags held.
        m_keyboard->releaseAll();
    }

    // Members are destroyed in reverse order, so m_events would go before m_source. Ending the
    // source here keeps it from signalling into a destroyed vector.
    void TearDown() override { m_source.reset(); }

    // Not part of SetUp(), so that a test can hold keys, move the focus or change the keymap
    // before the source exists.
    void start(XInputKeySource::FocusLoss focusLoss = XInputKeySource::FocusLoss::ignored)
    {
        m_source.emplace(focusLoss);
        ASSERT_TRUE(m_source->isWatching());
        QObject::connect(
            &*m_source, &KeySource::received, [this](const KeyEvent& event) { m_events.push_back(event); });
    }

    // Moves the key and answers the event it gave.
    KeyEvent press(quint8 key) { return move(key, true); }
    KeyEvent release(quint8 key) { return move(key, false); }

    KeyEvent move(quint8 key, bool down)
    {
        // Counted before the key moves, so an event that comes at once is not missed.
        const size_t before = m_events.size();
        down ? m_keyboard->press(key) : m_keyboard->release(key);
        EXPECT_TRUE(waitUntil([&] { return m_events.size() > before; })) << "no event for X key " << int(key);
        // Exactly one event for one move: an extra one would be taken for the answer to the next
        // move. These are EXPECTs because the fatal kind cannot be used in a function that returns
        // a value.
        EXPECT_EQ(m_events.size(), before + 1);
        return m_events.empty() ? KeyEvent {} : m_events.back();
    }

    // Types `key` and waits until the focused window has it: every key typed
    // before has then been delivered or swallowed.
    void typeMarker(quint8 key = X::a)
    {
        // The server handles keys in order, so once the window has this one, the fate of the keys
        // before it is settled.
        press(key);
        release(key);
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<quint8> presses = m_keyboard->windowPresses();
            return std::find(presses.begin(), presses.end(), key) != presses.end();
        }));
    }

    [[nodiscard]] bool windowGot(quint8 key)
    {
        // Does not wait. A false answer proves that a key was swallowed only after typeMarker()
        // has returned.
        const std::vector<quint8> presses = m_keyboard->windowPresses();
        return std::find(presses.begin(), presses.end(), key) != presses.end();
    }

    // Seconds, as in KeyEvent::timestamp. The fake clock stands still between calls of advance(),
    // so an event's time equals this exactly.
    [[nodiscard]] double now() const { return std::chrono::duration<double>(m_clock.now()).count(); }

    static KeyEvent event(
        Type type, std::optional<quint16> key, quint64 flags, double t, QString characters = {}, bool isRepeat = false)
    {
        // KeyEvent has isRepeat before the timestamp, while the parameters have it last so that
        // most callers can leave it out.
        return { type, key, flags, isRepeat, t, std::move(characters) };
    }

    testing::FakeClock m_clock;
    // Declared after m_clock, which it refers to, and before the source, which is then destroyed
    // while the fake clock is still in use.
    testing::UseFakeClock m_useClock { m_clock };
    std::optional<testing::XTestKeyboard> m_keyboard;
    std::optional<XInputKeySource> m_source;
    // The events since start(), in order of arrival; nothing clears it during a test.
    std::vector<KeyEvent> m_events;
};

TEST_F(XInputKeySourceTest, DeliversKeysWithTheHeldModifiersRepeatsAndArrivalTimes)
{
    start();
    m_clock.advance(1s);
    // The flags are those held after the move: the press already carries Shift, and its release
    // further down carries 0.
    EXPECT_EQ(press(X::leftShift), event(Type::flagsChanged, 56, ModifierFlags::shift, now()));
    m_clock.advance(250ms);
    EXPECT_EQ(press(X::a), event(Type::keyDown, 0, ModifierFlags::shift, now(), QStringLiteral("a")));
    // The key is still down, so a second press is a repeat. The text stays "a" under Shift because
    // characters leave modifiers out.
    EXPECT_EQ(press(X::a), event(Type::keyDown, 0, ModifierFlags::shift, now(), QStringLiteral("a"), true));
    m_clock.advance(1ms);
    EXPECT_EQ(release(X::a), event(Type::keyUp, 0, ModifierFlags::shift, now(), QStringLiteral("a")));
    EXPECT_EQ(release(X::leftShift), event(Type::flagsChanged, 56, 0, now()));
    // Menu has no code in the events' numbering. It must come as nullopt, since 0 is a real code,
    // that of A.
    EXPECT_EQ(press(X::menu), event(Type::keyDown, std::nullopt, 0, now()));
    EXPECT_EQ(release(X::menu), event(Type::keyUp, std::nullopt, 0, now()));
}

TEST_F(XInputKeySourceTest, EachModifierKeyGivesItsFlag)
{
    struct Case {
        quint8 x;
        quint16 key;
        quint64 flag;
    };
    using namespace ModifierFlags;
    // Right Control gives `function` with code 63, not `control`, and both Shift keys share one
    // flag. Caps Lock also comes as flagsChanged but adds no flag.
    const Case cases[] = {
        { X::leftShift, 56, shift },
        { X::rightShift, 60, shift },
        { X::leftControl, 59, control },
        { X::rightControl, 63, function },
        { X::leftAlt, 58, option },
        { X::leftSuper, 55, command },
        { X::rightSuper, 54, command },
        { X::capsLock, 57, 0 },
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.x));
        EXPECT_EQ(press(c.x), event(Type::flagsChanged, c.key, c.flag, now()));
        EXPECT_EQ(release(c.x), event(Type::flagsChanged, c.key, 0, now()));
    }
    // The loop pressed Caps Lock once and so left it on; the server keeps that state for later
    // tests.
    press(X::capsLock); // unlocks Caps Lock again
    release(X::capsLock);

    quint64 held = 0;
    for (const Case& c : cases) {
        if (c.x == X::capsLock)
            continue;
        // Keys stay down from here on, so the flags add up. The second Shift and the second Super
        // change nothing, as their flags are already in the sum.
        held |= c.flag;
        EXPECT_EQ(press(c.x).modifierFlags, held);
    }
    EXPECT_EQ(held, shift | control | option | command | function);
}

TEST_F(XInputKeySourceTest, KeysHeldWhenTheFocusLeavesEveryXWindowGoUp)
{
    // A take held in an X window whose focus then moves to a native Wayland
    // window: XWayland sends no release, only the focus change.
    m_keyboard->focusWindow();
    // The X window has the focus before the source starts, so there is a focus to lose.
    start(XInputKeySource::FocusLoss::releasesKeys);
    EXPECT_EQ(press(X::rightControl), event(Type::flagsChanged, 63, ModifierFlags::function, now()));
    // Moves the time on, so the event below shows the time of the focus change and not that of the
    // press.
    m_clock.advance(2s);
    // Waits by hand, since no key moves here for release() to follow.
    const size_t before = m_events.size();
    m_keyboard->focusNone();
    ASSERT_TRUE(waitUntil([&] { return m_events.size() > before; }));
    EXPECT_EQ(m_events.back(), event(Type::flagsChanged, 63, 0, now()));
    // A late real release, should one come, only repeats that no flag is held.
    EXPECT_EQ(release(X::rightControl), event(Type::flagsChanged, 63, 0, now()));
}

TEST_F(XInputKeySourceTest, AFocusPassingThroughNoneToAnXWindowKeepsTheKeysHeld)
{
    m_keyboard->focusWindow();
    start(XInputKeySource::FocusLoss::releasesKeys);
    EXPECT_EQ(press(X::rightControl), event(Type::flagsChanged, 63, ModifierFlags::function, now()));
    // Were the passing None taken for a real loss, right Control would be released: the next press
    // would then find an extra event or lack the function flag.
    m_keyboard->focusThroughNone();
    // The next key is the next event, with the shortcut still held.
    EXPECT_EQ(
        press(X::leftShift), event(Type::flagsChanged, 56, ModifierFlags::shift | ModifierFlags::function, now()));
}

TEST_F(XInputKeySourceTest, InAnX11SessionTheFocusLeavingChangesNoKey)
{
    m_keyboard->focusWindow();
    // The default is FocusLoss::ignored. An X11 server still reports the real release after a
    // focus change, so the held key has to stay held.
    start();
    EXPECT_EQ(press(X::rightControl), event(Type::flagsChanged, 63, ModifierFlags::function, now()));
    m_keyboard->focusNone();
    // The next key is the next event: the focus change gave none.
    EXPECT_EQ(
        press(X::leftShift), event(Type::flagsChanged, 56, ModifierFlags::shift | ModifierFlags::function, now()));
}

TEST_F(XInputKeySourceTest, CountsTheKeysHeldWhenItStarts)
{
    // Pressed before the source exists, so no event tells the source of it; the flag below has to
    // come from the keyboard's state at the start.
    m_keyboard->press(X::rightControl);
    start();
    EXPECT_EQ(press(X::a).modifierFlags, ModifierFlags::function);
    EXPECT_EQ(release(X::rightControl), event(Type::flagsChanged, 63, 0, now()));
}

TEST_F(XInputKeySourceTest, ReadsTheKeymapAgainWhenItChanges)
{
    start();
    // The first two keysyms are the plain and shifted ones of the first group, the last two those
    // of the second. The source is already running and must notice the change by itself.
    m_keyboard->setKeysyms(X::a, { XK_q, XK_Q, XK_Cyrillic_ef, XK_Cyrillic_EF });
    EXPECT_EQ(press(X::a).characters, QStringLiteral("q"));
    release(X::a);
    // Groups count from 0, so this picks the second and the same key now gives the Cyrillic
    // letter.
    m_keyboard->lockGroup(1);
    EXPECT_EQ(press(X::a).characters, QStringLiteral("ф"));
    release(X::a);
    press(X::leftShift);
    EXPECT_EQ(press(X::a).characters, QStringLiteral("ф")) << "modifiers are ignored";
    release(X::a);
    release(X::leftShift);

    // Left Control now carries right Control's keysym and gives its flag: the flag follows the
    // keysym, not the place of the key.
    m_keyboard->setKeysyms(X::leftControl, { XK_Control_R });
    EXPECT_EQ(press(X::leftControl).modifierFlags, ModifierFlags::function);
}

// A keymap in which no key carries a modifier, as virtual keyboards upload
// it: the server's answers then hold no modifier map at all. The old map
// comes back at the end.
class KeymapWithoutModifiers {
public:
    KeymapWithoutModifiers()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        // The description is allocated for the caller and is kept, because the destructor sends
        // the old map back through it.
        m_keyboard = XkbGetMap(m_display, XkbModifierMapMask, XkbUseCoreKbd);
        if (!m_keyboard || !m_keyboard->map || !m_keyboard->map->modmap)
            return;
        // The map is indexed by key code, from 0 up to and including max_key_code, hence the + 1:
        // a highest code of 255 means 256 entries.
        m_saved.assign(m_keyboard->map->modmap, m_keyboard->map->modmap + m_keyboard->max_key_code + 1);
        std::fill(m_keyboard->map->modmap, m_keyboard->map->modmap + m_keyboard->max_key_code + 1, 0);
        // Stays false if any step before failed, and the destructor then sends nothing.
        m_isStripped = change();
    }
    ~KeymapWithoutModifiers()
    {
        // The old map goes back first, while the description and the connection still exist. The
        // description is freed by its own check, as it may have been fetched without the map
        // having been changed.
        if (m_isStripped) {
            std::copy(m_saved.begin(), m_saved.end(), m_keyboard->map->modmap);
            (void)change();
        }
        if (m_keyboard)
            XkbFreeKeyboard(m_keyboard, 0, True);
        if (m_display)
            XCloseDisplay(m_display);
    }
    // A copy would free the description and close the display twice.
    KeymapWithoutModifiers(const KeymapWithoutModifiers&) = delete;
    KeymapWithoutModifiers& operator=(const KeymapWithoutModifiers&) = delete;

    // Whether the server's answer now lacks the modifier map.
    [[nodiscard]] bool holds() const
    {
        // Asked for the modifier map alone, the server's answer holds nothing
        // and XkbGetMap fails: the key source asks for its symbols too.
        XkbDescPtr now = XkbGetMap(m_display, XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
        // A failed fetch is no proof, so it counts as false. Either a missing map or a map without
        // its modifier part will do.
        const bool bare = m_isStripped && now && (!now->map || !now->map->modmap);
        if (now)
            XkbFreeKeyboard(now, 0, True);
        return bare;
    }

private:
    // Sends the map's modifiers to the server, with a round trip.
    bool change()
    {
        XkbMapChangesRec changes {};
        changes.changed = XkbModifierMapMask;
        changes.first_modmap_key = m_keyboard->min_key_code;
        // Both ends count: codes 8 to 255 give 248 keys, which fits the 8-bit field.
        changes.num_modmap_keys = quint8(m_keyboard->max_key_code - m_keyboard->min_key_code + 1);
        const bool sent = XkbChangeMap(m_display, m_keyboard, &changes);
        // XkbChangeMap only queues the request. The round trip makes the server handle it before a
        // key typed over the other connection can meet the old map.
        XSync(m_display, False);
        return sent;
    }

    Display* m_display;
    XkbDescPtr m_keyboard = nullptr;
    std::vector<unsigned char> m_saved;
    bool m_isStripped = false;
};

TEST_F(XInputKeySourceTest, AKeymapWithoutModifiersGivesPlainKeysUntilModifiersComeBack)
{
    // Optional, so that the test can give the modifiers back and take them away again while the
    // source runs.
    std::optional<KeymapWithoutModifiers> bare;
    bare.emplace();
    ASSERT_TRUE(bare->holds());
    // Listens before the source starts, since the complaint about the keymap comes when the map is
    // read.
    const testing::LogCapture log;
    start();
    // Without a modifier of its own the key is an ordinary one: it keeps code 63 but comes as
    // keyDown with no flags.
    EXPECT_EQ(press(X::rightControl), event(Type::keyDown, 63, 0, now()));
    EXPECT_EQ(press(X::a), event(Type::keyDown, 0, 0, now(), QStringLiteral("a")));
    release(X::a);
    EXPECT_EQ(release(X::rightControl), event(Type::keyUp, 63, 0, now()));
    EXPECT_TRUE(m_source->grabEscape([] {})) << "its Num Lock is no modifier either";
    // One line for the keymap, not one for each key typed under it.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_THAT(log.lines()[0].message.toStdString(), ::testing::HasSubstr("gives no key a modifier"));

    // The destructor restores the old map, and the same key changes flags again without a new
    // source.
    bare.reset();
    EXPECT_EQ(press(X::rightControl), event(Type::flagsChanged, 63, ModifierFlags::function, now()));
    EXPECT_EQ(press(X::a).modifierFlags, ModifierFlags::function);
    release(X::a);
    release(X::rightControl);

    bare.emplace();
    ASSERT_TRUE(bare->holds());
    EXPECT_EQ(press(X::leftShift), event(Type::keyDown, 56, 0, now())) << "read again when it changes";
    release(X::leftShift);
    // The second stripping is a new change of keymap and gets its own line; the good map in
    // between added none.
    EXPECT_EQ(log.lines().size(), 2);
}

// The focused window is a plain window of the typing client.
class EscapeGrabTest : public XInputKeySourceTest {
protected:
    void SetUp() override
    {
        XInputKeySourceTest::SetUp();
        // A skip or a fatal failure in the base SetUp() returns from that function alone. Without
        // this check the code below could use an m_keyboard that was not made.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Gives Escape somewhere to arrive, so that its absence there shows it was swallowed.
        m_keyboard->focusWindow();
        start();
    }

    void TearDown() override
    {
        // The grab was made by the source and goes before it.
        m_grab.reset();
        XInputKeySourceTest::TearDown();
    }

    void grab()
    {
        m_grab = m_source->grabEscape([this] { ++m_swallowed; });
        ASSERT_TRUE(m_grab);
    }

    // The flags of the latest event are those held now; with no event yet, none are.
    [[nodiscard]] quint64 heldFlags() const { return m_events.empty() ? 0 : m_events.back().modifierFlags; }

    // Moves a key while Escape is held and answers the first event after the
    // move that is not a repeat of Escape: on a busy machine the server
    // repeats a key held past its delay on its own.
    KeyEvent moveHoldingEscape(quint8 key, bool down)
    {
        const size_t before = m_events.size();
        down ? m_keyboard->press(key) : m_keyboard->release(key);
        // The first press and the release of Escape are not repeats and pass, so this also serves
        // to move Escape itself.
        const auto ours = [](const KeyEvent& e) { return !(e.isRepeat && e.keyCode == KeyCodes::escape); };
        // Searched afresh at each call, because an event that arrives while waiting can make the
        // vector move its storage and leave old iterators invalid.
        const auto found = [&] { return std::find_if(m_events.begin() + long(before), m_events.end(), ours); };
        EXPECT_TRUE(waitUntil([&] { return found() != m_events.end(); })) << "no event for X key " << int(key);
        return found() == m_events.end() ? KeyEvent {} : *found();
    }

    std::unique_ptr<EscapeGrab> m_grab;
    int m_swallowed = 0;
};

struct HeldCase {
    const char* name;
    // Pressed in this order before Escape and released after it.
    std::vector<quint8> held;
    bool swallowed;
    std::optional<quint8> lockKey = {}; // turned on before, off after
};

class EscapeWithHeldKeys : public EscapeGrabTest, public ::testing::WithParamInterface<HeldCase> { };

TEST_P(EscapeWithHeldKeys, IsSwallowedOnlyWithoutShiftControlAltOrSuper)
{
    grab();
    if (GetParam().lockKey) {
        press(*GetParam().lockKey);
        release(*GetParam().lockKey);
    }
    for (quint8 key : GetParam().held)
        press(key);
    // Taken before Escape moves: Escape adds no flag, so its press and its release must both show
    // these.
    const quint64 flags = heldFlags();
    // The source reports Escape in all cases; swallowing concerns the focused window, not the
    // source's own listeners.
    EXPECT_EQ(press(X::escape), event(Type::keyDown, KeyCodes::escape, flags, now(), QStringLiteral("\x1b")));
    EXPECT_EQ(release(X::escape), event(Type::keyUp, KeyCodes::escape, flags, now(), QStringLiteral("\x1b")))
        << "the release comes through the grab";
    // Let go before the marker, so that it is typed as a plain key.
    for (quint8 key : GetParam().held)
        release(key);
    if (GetParam().lockKey) {
        // A second press turns the lock off again.
        press(*GetParam().lockKey);
        release(*GetParam().lockKey);
    }
    typeMarker();
    if (GetParam().swallowed) {
        // The marker shows that the window is up to date, but the callback may still be on its
        // way.
        EXPECT_TRUE(waitUntil([&] { return m_swallowed == 1; }));
    }
    // Lets late callbacks run before the count, so that a second one, or one where none is due,
    // would show.
    testing::drainEvents();
    EXPECT_EQ(m_swallowed, GetParam().swallowed ? 1 : 0);
    EXPECT_EQ(windowGot(X::escape), !GetParam().swallowed);
}

// Right Control held still swallows, left Control does not: the former counts as `function`. The
// lock rows matter because an X11 key grab matches the exact modifier state, in which Caps Lock
// and Num Lock take part.
INSTANTIATE_TEST_SUITE_P(Cases, EscapeWithHeldKeys,
    ::testing::Values(HeldCase { "alone", {}, true }, HeldCase { "function", { X::rightControl }, true },
        HeldCase { "capsLockOn", {}, true, X::capsLock }, HeldCase { "numLockOn", {}, true, X::numLock },
        HeldCase { "control", { X::leftControl }, false }, HeldCase { "shift", { X::leftShift }, false },
        HeldCase { "option", { X::leftAlt }, false }, HeldCase { "command", { X::leftSuper }, false }),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

TEST_F(EscapeGrabTest, ASwallowedEscapeHeldDownRepeatsAndGoesUpOnce)
{
    grab();
    EXPECT_FALSE(moveHoldingEscape(X::escape, true).isRepeat);
    const size_t held = m_events.size();
    // Sent directly and not through press(), which expects exactly one event: the server may add
    // repeats of its own while Escape is held.
    m_keyboard->press(X::escape);
    ASSERT_TRUE(waitUntil([&] { return m_events.size() > held; }));
    EXPECT_TRUE(std::all_of(m_events.begin() + long(held), m_events.end(), [](const KeyEvent& e) {
        return e.type == Type::keyDown && e.keyCode == KeyCodes::escape && e.isRepeat;
    })) << "pressed again while held, Escape repeats";
    EXPECT_EQ(moveHoldingEscape(X::a, true), event(Type::keyDown, 0, 0, now(), QStringLiteral("a")))
        << "keys typed meanwhile still arrive";
    moveHoldingEscape(X::a, false);
    EXPECT_EQ(moveHoldingEscape(X::escape, false).type, Type::keyUp);
    typeMarker();
    // One call for the whole hold, however many repeats it gave.
    EXPECT_TRUE(waitUntil([&] { return m_swallowed == 1; }));
    // Counts over the whole test, so a release made up between repeats would show as a second one.
    EXPECT_EQ(std::count_if(m_events.begin(), m_events.end(),
                  [](const KeyEvent& e) { return e.type == Type::keyUp && e.keyCode == KeyCodes::escape; }),
        1);
    EXPECT_FALSE(windowGot(X::escape));
}

TEST_F(EscapeGrabTest, HoldsEscapeUntilItIsDestroyed)
{
    grab();
    // X11 lets one client at a time grab a given key and modifier state, so this refusal shows
    // that the grab is in force.
    EXPECT_FALSE(m_keyboard->grabEscape()) << "another client cannot grab Escape meanwhile";
    m_grab.reset();
    // Tried at once, with no waiting: the server must have dropped the grab by the time reset()
    // returns.
    EXPECT_TRUE(m_keyboard->grabEscape()) << "the grab is gone once its destructor returned";
    // Otherwise this client's own grab would take the Escape typed next, and the window would not
    // get it.
    m_keyboard->ungrabEscape();

    press(X::escape);
    release(X::escape);
    typeMarker();
    EXPECT_TRUE(windowGot(X::escape));
    EXPECT_EQ(m_swallowed, 0);
}

TEST_F(EscapeGrabTest, IsRefusedWhileAnotherClientHoldsEscape)
{
    ASSERT_TRUE(m_keyboard->grabEscape());
    // A refusal gives null, so the caller can tell that Escape will still reach the window.
    EXPECT_EQ(m_source->grabEscape([] {}), nullptr);
    m_keyboard->ungrabEscape();
    // The same source succeeds once the other client lets go: one refusal does not last.
    grab();
}

TEST(XInputKeySourceWithoutDisplay, DeliversNothingAndSaysSoOnce)
{
    // Set before the source is built and needs no fixture, as no X server takes part.
    const testing::EnvironmentVariable display("DISPLAY", QByteArray());
    const testing::LogCapture log;
    XInputKeySource source;
    EXPECT_FALSE(source.isWatching());
    EXPECT_EQ(source.grabEscape([] {}), nullptr);
    // The failed start is what gets logged; asking isWatching() and grabEscape() afterwards adds
    // no line.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0].category, QStringLiteral("input"));
    EXPECT_THAT(log.lines()[0].message.toStdString(), ::testing::HasSubstr("no X display"));
}

} // namespace
} // namespace veltrin::platform
