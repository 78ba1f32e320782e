// The shortcut monitor over the kernel's keyboards, fed recorded event
// streams (tests/support/RecordedKeyboards.hpp) while the fake clock moves:
// hold, double tap and Escape, key repeat, two keyboards, and a keyboard
// unplugged in the middle of a take. Then the keyboards beside the desktop
// portal's shortcut (a fake portal on the test's session bus).

#include "dictation/Hotkey.hpp"

#include "platform/input/EvdevKeySource.hpp"
#include "platform/input/KeySources.hpp"
#include "platform/input/PortalKeySource.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakePortal.hpp"
#include "tests/support/RecordedKeyboards.hpp"

#include <QDBusConnection>
#include <QDBusObjectPath>

#include <gmock/gmock.h>

#include <linux/input-event-codes.h>

#include <chrono>
#include <vector>

namespace veltrin {
namespace {

using Change = Presses::Change;

// A case: the keyboard steps to play and the changes the monitor must report for them, in order.
struct Stream {
    const char* name;
    std::vector<testing::KeyStep> steps;
    std::vector<Change> changes;
};

class HotkeyOnKeyboards : public ::testing::TestWithParam<Stream> {
protected:
    // The clock is declared first because useClock refers to it; members are destroyed in reverse,
    // so the clock outlives its use.
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };
};

// Compares the whole list of changes, so an extra or repeated change fails a case just as a
// missing one does.
TEST_P(HotkeyOnKeyboards, TurnsTheStreamIntoTheTakesChanges)
{
    auto owned = std::make_unique<testing::RecordedKeyboards>();
    // The source takes over the keyboards below; this reference is how the test still reaches them
    // to plug and play.
    testing::RecordedKeyboards& keyboards = *owned;
    keyboards.plug(testing::steps::first);
    platform::EvdevKeySource source(std::move(owned));
    Hotkey hotkey(source); // right Control alone
    std::vector<Change> changes;
    hotkey.changed = [&](Change change) { changes.push_back(change); };
    ASSERT_TRUE(testing::play(keyboards, source, clock, GetParam().steps));
    EXPECT_EQ(changes, GetParam().changes);
}

using namespace testing::steps;

// In the double tap the key goes down at 0, up at 100, down at 300 and up at 400: the short first
// tap reports no finish, the second press locks, and the last release ends nothing, so the take
// runs until Escape. With two keyboards the take ends when the last one lets go, not at the first
// release. An unplugged keyboard sends no release, so its removal has to count as one.
INSTANTIATE_TEST_SUITE_P(Streams, HotkeyOnKeyboards,
    ::testing::Values(Stream { "HoldAndRelease", { down(KEY_RIGHTCTRL), wait(600), up(KEY_RIGHTCTRL) },
                          { Change::start, Change::finish } },
        Stream { "DoubleTapLocksAndEscapeCancels",
            { down(KEY_RIGHTCTRL), wait(100), up(KEY_RIGHTCTRL), wait(200), down(KEY_RIGHTCTRL), wait(100),
                up(KEY_RIGHTCTRL), wait(1000), down(KEY_ESC), up(KEY_ESC) },
            { Change::start, Change::lock, Change::cancel } },
        Stream { "RepeatsChangeNothing",
            { down(KEY_RIGHTCTRL), repeat(KEY_RIGHTCTRL), repeat(KEY_RIGHTCTRL), wait(500), up(KEY_RIGHTCTRL) },
            { Change::start, Change::finish } },
        Stream { "TwoKeyboardsCountOnce",
            { plug(second), down(KEY_RIGHTCTRL), down(KEY_RIGHTCTRL, second), wait(0), up(KEY_RIGHTCTRL), wait(500),
                up(KEY_RIGHTCTRL, second) },
            { Change::start, Change::finish } },
        Stream { "AKeyboardUnpluggedMidTakeEndsIt",
            { plug(second), down(KEY_RIGHTCTRL, second), wait(800), unplug(second) },
            { Change::start, Change::finish } }),
    [](const ::testing::TestParamInfo<Stream>& info) { return std::string(info.param.name); });

// The portal hands over its shortcut alone; the keyboards, readable here,
// bring Escape to a take locked through it.
TEST(HotkeyBesideThePortal, EscapeOnTheKeyboardsCancelsATakeLockedThroughThePortal)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the private session bus of its CTest wrapper";
    const QString shortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
    testing::FakePortal portal;
    portal.offer(shortcuts, 1);
    portal.answer(shortcuts, QStringLiteral("CreateSession"),
        [](const testing::FakePortal::Call&) { return testing::FakePortal::Answer {}; });
    // Grants what was asked: the shortcuts in the call's second argument come back as the bound
    // ones.
    portal.answer(shortcuts, QStringLiteral("BindShortcuts"), [](const testing::FakePortal::Call& call) {
        testing::FakePortal::Answer answer;
        answer.results.insert(QStringLiteral("shortcuts"),
            testing::FakePortal::shortcutList(testing::FakePortal::shortcuts(call.arguments.value(1))));
        return answer;
    });
    ASSERT_TRUE(portal.start()) << portal.failure().toStdString();
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };

    auto owned = std::make_unique<testing::RecordedKeyboards>();
    testing::RecordedKeyboards& keyboards = *owned;
    keyboards.plug(testing::steps::first);
    platform::KeySession session;
    // A Wayland session that lists the global shortcuts portal is the case in which the portal
    // should be chosen; the wait for the source's name below confirms it.
    session.kind = platform::KeySession::Kind::wayland;
    session.portals[platform::KeySession::globalShortcuts] = 1;
    // The first two makers stay empty, the third gives the keyboards and the fourth the portal.
    // The keyboards' maker moves out of `owned`, so it can serve one call.
    const std::unique_ptr<platform::KeySource> source = platform::KeySources::choose(session,
        { {}, {}, [&] { return std::make_unique<platform::EvdevKeySource>(std::move(owned)); },
            [](const platform::KeySource::Watched& shortcut) {
                return std::make_unique<platform::PortalKeySource>(shortcut);
            } });
    Hotkey hotkey(*source);
    const quint16 keyD = 2;
    hotkey.setShortcut(
        Shortcut(platform::ModifierFlags::control | platform::ModifierFlags::option, keyD, QStringLiteral("d")));
    std::vector<Change> changes;
    hotkey.changed = [&](Change change) { changes.push_back(change); };
    int received = 0;
    QObject::connect(source.get(), &platform::KeySource::received, [&] { ++received; });
    // The portal is set up through calls over the bus, so the test waits for it before it sends
    // signals; they need the session's path.
    ASSERT_TRUE(testing::waitUntil([&] { return source->name() == QStringLiteral("desktop portal"); }));

    // A double tap through the portal, each of its signals taken in before the clock moves on.
    const auto signal = [&](const char* member) {
        // One portal signal arrives as two key events. Waiting for both keeps the clock still
        // until they are handled; otherwise a press could be timed after the next advance and the
        // taps would no longer make a double tap.
        const int before = received;
        portal.emitSignal(shortcuts, QString::fromLatin1(member),
            { QVariant::fromValue(QDBusObjectPath(portal.sessions().value(0))), platform::PortalKeySource::shortcutId,
                qulonglong(0), QVariantMap {} });
        return testing::waitUntil([&] { return received == before + 2; }); // the modifiers and the key
    };
    using namespace std::chrono_literals;
    // On the fake clock the shortcut goes down at 0, up at 100, down at 300 and up at 400 ms, the
    // same rhythm as the double tap on the keyboards.
    ASSERT_TRUE(signal("Activated"));
    clock.advance(100ms);
    ASSERT_TRUE(signal("Deactivated"));
    clock.advance(200ms);
    ASSERT_TRUE(signal("Activated"));
    clock.advance(100ms);
    ASSERT_TRUE(signal("Deactivated"));
    // The take must be locked with no key held before Escape is tried, or the cancel would prove
    // nothing about a locked take.
    ASSERT_EQ(changes, (std::vector { Change::start, Change::lock }));

    keyboards.send(testing::steps::first, KEY_D, 1); // the keyboards' other keys are not the monitor's
    keyboards.send(testing::steps::first, KEY_ESC, 1);
    keyboards.send(testing::steps::first, KEY_ESC, 0);
    // The events are sent in order, so a change caused by the D key would take third place here
    // and fail the comparison below.
    ASSERT_TRUE(testing::waitUntil([&] { return changes.size() == 3; }));
    EXPECT_EQ(changes, (std::vector { Change::start, Change::lock, Change::cancel }));
}

} // namespace
} // namespace veltrin
