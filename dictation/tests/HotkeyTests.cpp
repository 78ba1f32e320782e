// The shortcut monitor over a fake key source, on virtual time: each action
// first moves the fake clock, then sends its key event stamped with the
// clock's time, then lets the main queue run (deadline tasks included).

#include "dictation/Hotkey.hpp"

#include "platform/input/FakeKeySource.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"

#include <QSignalSpy>

#include <gmock/gmock.h>

#include <chrono>
#include <vector>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using namespace platform::ModifierFlags;
using Change = Presses::Change;
using Type = platform::KeyEvent::Type;

// Runs scripted key sequences through the shortcut monitor and compares the changes it reports
// with an exact expected list. Small builders make the actions, and the fixture plays them into a
// fake key source that the monitor listens to. The monitor's callback collects the results in one
// list that grows for the whole test, so later expectations include the earlier changes. A table
// covers plain sequences, while separate tests look between steps at deadlines, the Escape grab,
// cancelling and change signals.
constexpr quint16 aKey = 0, spaceKey = 49, escapeKey = 53, f5Key = 96;

// One step of a script. `flags` is the whole set of modifiers held after the step, not a
// difference: going from `shift | function` to `function` means that Shift was released.
struct Action {
    double after; // seconds the clock moves first
    std::optional<Type> type; // none: only the clock moves
    std::optional<quint16> key;
    quint64 flags;
    bool isRepeat = false;
};

// A modifier change carries no key code, so the flags alone tell what happened; 0 means that all
// modifiers are up.
Action flagsTo(quint64 flags, double after = 0)
{
    return { after, Type::flagsChanged, std::nullopt, flags };
}
Action down(quint16 key, quint64 flags, double after = 0)
{
    return { after, Type::keyDown, key, flags };
}
Action repeat(quint16 key, quint64 flags)
{
    return { 0, Type::keyDown, key, flags, true };
}
Action up(quint16 key, quint64 flags, double after = 0)
{
    return { after, Type::keyUp, key, flags };
}
Action wait(double seconds)
{
    return { seconds, std::nullopt, std::nullopt, 0 };
}

class HotkeyTest : public ::testing::Test {
protected:
    // The check runs inside the callback, so it sees the grab and the lock as they stand at the
    // moment a change is reported. The monitor must therefore have brought both up to date before
    // it calls `changed`; settling them afterwards would fail here even if the final state were
    // right.
    HotkeyTest()
    {
        m_hotkey.changed = [this](Change change) {
            m_changes.push_back(change);
            if (!m_refusesGrabs) {
                EXPECT_EQ(m_source.isEscapeGrabbed(), m_hotkey.isLocked()) << "the grab is held exactly while locked";
            }
        };
    }

    void act(const Action& action)
    {
        // Rounding to whole nanoseconds keeps sums of decimal steps exact: 0.399 s and 0.001 s
        // become 399000000 and 1000000 ns, together exactly 0.4 s. Truncating could lose a
        // nanosecond and leave a deadline just out of reach.
        m_clock.advance(std::chrono::round<std::chrono::nanoseconds>(std::chrono::duration<double>(action.after)));
        // A deadline reached by the move has to fire before the key event goes out, or the event
        // would meet a state that should already have ended.
        testing::drainEvents();
        if (action.type) {
            platform::KeyEvent event;
            event.type = *action.type;
            event.keyCode = action.key;
            event.modifierFlags = action.flags;
            event.isRepeat = action.isRepeat;
            event.timestamp = std::chrono::duration<double>(m_clock.now()).count();
            m_source.send(event);
        }
        testing::drainEvents();
    }

    void act(std::initializer_list<Action> actions)
    {
        for (const Action& action : actions)
            act(action);
    }

    // Two 0.1 s taps of the standard shortcut, 0.1 s apart. It needs that shortcut set and no take
    // running; during a locked take the first press would finish it instead.
    void lock() { act({ flagsTo(function), flagsTo(0, 0.1), flagsTo(function, 0.1), flagsTo(0, 0.1) }); }

    // The order of declaration matters: the fake clock is in use before the monitor is built, and
    // the monitor is destroyed before the source and the clock it works with.
    testing::FakeClock m_clock;
    testing::UseFakeClock m_useClock { m_clock };
    platform::FakeKeySource m_source;
    Hotkey m_hotkey { m_source };
    std::vector<Change> m_changes;
    // Only turns off the grab check in the callback; a test must also tell the source to refuse.
    bool m_refusesGrabs = false;
};

// `changes` is the complete list in order, so an extra change fails the case too. `isLocked` is
// the state expected after the last action, and stands for the Escape grab as well.
struct MonitorCase {
    const char* name;
    Shortcut shortcut;
    bool isActive;
    std::vector<Action> actions;
    std::vector<Change> changes;
    bool isLocked = false;
};

class HotkeyCases : public HotkeyTest, public ::testing::WithParamInterface<MonitorCase> { };

TEST_P(HotkeyCases, TurnKeyEventsIntoChanges)
{
    m_hotkey.setShortcut(GetParam().shortcut);
    m_hotkey.isActive = [active = GetParam().isActive] { return active; };
    for (const Action& action : GetParam().actions)
        act(action);
    EXPECT_EQ(m_changes, GetParam().changes);
    EXPECT_EQ(m_hotkey.isLocked(), GetParam().isLocked);
    EXPECT_EQ(m_source.isEscapeGrabbed(), GetParam().isLocked);
}

const Shortcut fn = Shortcut::standard();
const Shortcut optionSpace(option, spaceKey, QStringLiteral(" "));
const Shortcut f5Alone(0, f5Key, {});
const std::vector<Action> doubleTap { flagsTo(function), flagsTo(0, 0.1), flagsTo(function, 0.1), flagsTo(0, 0.1) };

// Takes the first list by value, so extending `doubleTap` leaves the shared constant as it was.
std::vector<Action> then(std::vector<Action> actions, std::initializer_list<Action> more)
{
    actions.insert(actions.end(), more);
    return actions;
}

// A 0.31 s hold finishes, while a 0.1 s tap waits for a second one and is cancelled 0.4 s after
// its release. In `doubleTap` the second press comes 0.1 s after the release, so the same take
// goes on and is locked, with no second start. The names become test names, so they must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HotkeyCases,
    ::testing::Values(
        MonitorCase { "fnHeld", fn, true, { flagsTo(function), flagsTo(0, 0.31) }, { Change::start, Change::finish } },
        MonitorCase { "fnTappedCancelsAfterTheWindow", fn, true, { flagsTo(function), flagsTo(0, 0.1), wait(0.4) },
            { Change::start, Change::cancel } },
        MonitorCase { "shiftThenFnDoesNotStart", fn, true, { flagsTo(shift), flagsTo(shift | function) }, {} },
        MonitorCase { "releasingShiftOffFnDoesNotStart", fn, true,
            { flagsTo(shift), flagsTo(shift | function), flagsTo(function), flagsTo(0, 0.5) }, {} },
        MonitorCase { "fnThenShiftFinishesAtOnce", fn, true, { flagsTo(function), flagsTo(function | shift, 0.05) },
            { Change::start, Change::finish } },
        MonitorCase { "fnWithAnotherKeyFinishesAtRelease", fn, true,
            { flagsTo(function), down(aKey, function), up(aKey, function), flagsTo(0, 0.1) },
            { Change::start, Change::finish } },
        MonitorCase { "optionSpaceIgnoresRepeats", optionSpace, true,
            { flagsTo(option), down(spaceKey, option), repeat(spaceKey, option), repeat(spaceKey, option),
                up(spaceKey, option, 0.5) },
            { Change::start, Change::finish } },
        MonitorCase { "releasingOptionWhileSpaceStaysDownReleases", optionSpace, true,
            { flagsTo(option), down(spaceKey, option), flagsTo(0, 0.5), up(spaceKey, 0) },
            { Change::start, Change::finish } },
        MonitorCase { "shiftOptionSpaceDoesNotStart", optionSpace, true,
            { flagsTo(option), flagsTo(option | shift), down(spaceKey, option | shift), up(spaceKey, option | shift) },
            {} },
        MonitorCase { "inactiveKeepsAPressFromStarting", fn, false, { flagsTo(function), flagsTo(0, 0.5) }, {} },
        MonitorCase { "doubleTapLocks", fn, true, doubleTap, { Change::start, Change::lock }, true },
        MonitorCase { "lockedPressFinishes", fn, true, then(doubleTap, { flagsTo(function, 5), flagsTo(0, 0.1) }),
            { Change::start, Change::lock, Change::finish } },
        MonitorCase { "lockedFinishesAfter300Seconds", fn, true, then(doubleTap, { wait(299.9), wait(0.1) }),
            { Change::start, Change::lock, Change::finish } },
        MonitorCase { "escapeCancelsALockedTake", fn, true, then(doubleTap, { down(escapeKey, 0) }),
            { Change::start, Change::lock, Change::cancel } },
        MonitorCase { "escapeWithCommandPasses", fn, true,
            then(doubleTap, { flagsTo(command), down(escapeKey, command), up(escapeKey, command), flagsTo(0) }),
            { Change::start, Change::lock }, true },
        MonitorCase { "escapeWhileHeldIsAChord", f5Alone, true,
            { down(f5Key, 0), down(escapeKey, 0), up(escapeKey, 0), up(f5Key, 0, 0.1) },
            { Change::start, Change::finish } }),
    [](const ::testing::TestParamInfo<MonitorCase>& info) { return std::string(info.param.name); });

TEST_F(HotkeyTest, TheTapWindowEndsExactlyAtItsDeadlineOnVirtualTime)
{
    // The clock stands at 0.499 s after the press, 0.399 s after the release; the next millisecond
    // completes the 0.4 s.
    act({ flagsTo(function), flagsTo(0, 0.1), wait(0.399) });
    EXPECT_THAT(m_changes, ::testing::ElementsAre(Change::start));
    EXPECT_EQ(m_clock.sleepers(), 1) << "one deadline task";
    act(wait(0.001));
    EXPECT_THAT(m_changes, ::testing::ElementsAre(Change::start, Change::cancel));
    EXPECT_EQ(m_clock.sleepers(), 0);
}

TEST_F(HotkeyTest, KeepsOneDeadlineTaskWhileLocked)
{
    lock();
    // The press ends the locked take, and its release 0.1 s later must not leave a tap deadline
    // behind.
    act({ flagsTo(function, 1), flagsTo(0, 0.1) });
    EXPECT_EQ(m_clock.sleepers(), 0) << "the finished take has no deadline";
    lock();
    // An unrelated key event makes the monitor look at its state again, which must not add a
    // second task beside the first.
    act(up(aKey, 0));
    EXPECT_EQ(m_clock.sleepers(), 1);
}

TEST_F(HotkeyTest, GrabsEscapeExactlyWhileLockedAndCancelsOnASwallowedEscape)
{
    EXPECT_FALSE(m_source.isEscapeGrabbed());
    lock();
    EXPECT_TRUE(m_source.isEscapeGrabbed());
    // No queue is run between this call and the checks, so the cancel and the release of the grab
    // must happen within the call itself.
    ASSERT_TRUE(m_source.swallowEscape());
    EXPECT_THAT(m_changes, ::testing::ElementsAre(Change::start, Change::lock, Change::cancel));
    EXPECT_FALSE(m_source.isEscapeGrabbed());
    EXPECT_FALSE(m_hotkey.isLocked());
    act(down(escapeKey, 0));
    EXPECT_EQ(m_changes.size(), 3) << "a cancel that arrives twice gives no second change";
}

TEST_F(HotkeyTest, GoesOnWithoutARefusedGrab)
{
    // Must be set before `lock()`, because the lock change is reported with no grab held and would
    // fail the fixture's check.
    m_refusesGrabs = true;
    m_source.refuseGrabs(true);
    lock();
    EXPECT_TRUE(m_hotkey.isLocked());
    EXPECT_FALSE(m_source.isEscapeGrabbed());
    // Without a grab, Escape still arrives as an ordinary key event, and that alone must cancel.
    act(down(escapeKey, 0));
    EXPECT_THAT(m_changes, ::testing::ElementsAre(Change::start, Change::lock, Change::cancel));
}

TEST_F(HotkeyTest, AsksIsActiveOnlyWhileNoTakeRuns)
{
    bool isActive = true;
    m_hotkey.isActive = [&] { return isActive; };
    lock();
    // Turned off in the middle of a take: the next press must still finish it. The press after
    // that, held 0.5 s, would give a start and a finish if the monitor were active.
    isActive = false;
    act({ flagsTo(function, 1), flagsTo(0, 0.1) });
    EXPECT_THAT(m_changes, ::testing::ElementsAre(Change::start, Change::lock, Change::finish));
    act({ flagsTo(function, 1), flagsTo(0, 0.5) });
    EXPECT_EQ(m_changes.size(), 3) << "no new take while inactive";
}

TEST_F(HotkeyTest, CancelReportsOnlyARunningTake)
{
    m_hotkey.cancel();
    EXPECT_TRUE(m_changes.empty());
    act(flagsTo(function));
    m_hotkey.cancel();
    EXPECT_THAT(m_changes, ::testing::ElementsAre(Change::start, Change::cancel));
    // At 0.5 s this release would finish a running take, so the unchanged count shows that the
    // cancel also ended the press.
    act(flagsTo(0, 0.5));
    EXPECT_EQ(m_changes.size(), 2) << "the release of a cancelled press changes nothing";
}

TEST_F(HotkeyTest, NotifiesOnlyRealChanges)
{
    QSignalSpy shortcutChanged(&m_hotkey, &Hotkey::shortcutChanged);
    QSignalSpy lockedChanged(&m_hotkey, &Hotkey::isLockedChanged);
    // The modifier value differs from the standard shortcut's by one bit, yet counts as the same
    // shortcut, so no signal may come.
    m_hotkey.setShortcut(Shortcut(function | 0x10000, std::nullopt, {}));
    EXPECT_EQ(shortcutChanged.count(), 0) << "equal stored texts";
    m_hotkey.setShortcut(optionSpace);
    EXPECT_EQ(shortcutChanged.count(), 1);
    EXPECT_EQ(m_hotkey.property("shortcut").value<Shortcut>(), optionSpace);
    // The key events below use the standard shortcut, so it has to be back before they are sent.
    m_hotkey.setShortcut(fn);
    act({ flagsTo(function), flagsTo(0, 0.1) });
    EXPECT_EQ(lockedChanged.count(), 0);
    // The second tap follows 0.1 s after the first and locks, giving one signal; the cancel at the
    // end unlocks and gives the second.
    act({ flagsTo(function, 0.1), flagsTo(0, 0.1) });
    EXPECT_EQ(lockedChanged.count(), 1);
    act(up(aKey, 0));
    EXPECT_EQ(lockedChanged.count(), 1);
    m_hotkey.cancel();
    EXPECT_EQ(lockedChanged.count(), 2);
}

} // namespace
} // namespace veltrin
