// The keyboards' reader, fed recorded kernel event streams through its
// system seam: presses and releases of the shortcut and Escape with their
// flags and arrival times, repeats ignored, two keyboards counting as one, a
// keyboard unplugged mid-take releasing its keys, hot-plug, other keys
// passing without their codes, and the failure without read access.

#include "platform/input/EvdevKeySource.hpp"
#include "platform/input/EvdevSystem.hpp"
#include "platform/input/KeyCodes.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/RecordedKeyboards.hpp"

#include <gmock/gmock.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

using namespace std::chrono_literals;
using testing::RecordedKeyboards;
using testing::waitUntil;
using Type = KeyEvent::Type;

// What a test expects of one delivered event.
struct Seen {
    Type type;
    std::optional<quint16> keyCode;
    quint64 flags = 0;
    int at = 0; // milliseconds after the clock's start
    friend bool operator==(const Seen&, const Seen&) = default;
    friend void PrintTo(const Seen& seen, std::ostream* out)
    {
        *out << "{" << int(seen.type) << ", " << (seen.keyCode ? int(*seen.keyCode) : -1) << ", " << seen.flags << ", "
             << seen.at << "ms}";
    }
};

constexpr quint64 fn = ModifierFlags::function;
constexpr quint16 rightControl = 63; // the application's key codes
constexpr quint16 leftShift = 56;
constexpr quint16 space = 49;

struct Stream {
    const char* name;
    std::vector<testing::KeyStep> steps;
    std::vector<Seen> seen;
};

class EvdevStreams : public ::testing::TestWithParam<Stream> {
protected:
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };
};

TEST_P(EvdevStreams, DeliversWhatTheShortcutMonitorNeeds)
{
    auto owned = std::make_unique<RecordedKeyboards>();
    RecordedKeyboards& keyboards = *owned;
    keyboards.plug(testing::steps::first);
    EvdevKeySource source(std::move(owned));
    source.watch({ ModifierFlags::option, space, QStringLiteral(" ") });
    std::vector<KeyEvent> events;
    QObject::connect(&source, &KeySource::received, [&](const KeyEvent& event) { events.push_back(event); });
    ASSERT_TRUE(testing::play(keyboards, source, clock, GetParam().steps));
    std::vector<Seen> seen;
    for (const KeyEvent& event : events) {
        if (event.keyCode == testing::mark)
            continue;
        EXPECT_TRUE(event.characters.isEmpty());
        EXPECT_FALSE(event.isRepeat);
        seen.push_back({ event.type, event.keyCode, event.modifierFlags,
            int(std::llround(
                (event.timestamp - std::chrono::duration<double>(testing::FakeClock::start).count()) * 1000)) });
    }
    EXPECT_EQ(seen, GetParam().seen);
}

using namespace testing::steps;

INSTANTIATE_TEST_SUITE_P(Keyboards, EvdevStreams,
    ::testing::Values(
        Stream { "Hold", { down(KEY_RIGHTCTRL), wait(500), up(KEY_RIGHTCTRL) },
            { { Type::flagsChanged, rightControl, fn, 0 }, { Type::flagsChanged, rightControl, 0, 500 } } },
        Stream { "DoubleTap",
            { down(KEY_RIGHTCTRL), wait(100), up(KEY_RIGHTCTRL), wait(200), down(KEY_RIGHTCTRL), wait(100),
                up(KEY_RIGHTCTRL) },
            { { Type::flagsChanged, rightControl, fn, 0 }, { Type::flagsChanged, rightControl, 0, 100 },
                { Type::flagsChanged, rightControl, fn, 300 }, { Type::flagsChanged, rightControl, 0, 400 } } },
        Stream { "Escape", { down(KEY_ESC), up(KEY_ESC), down(KEY_LEFTSHIFT), down(KEY_ESC) },
            { { Type::keyDown, KeyCodes::escape, 0, 0 }, { Type::keyUp, KeyCodes::escape, 0, 0 },
                { Type::flagsChanged, leftShift, ModifierFlags::shift, 0 },
                { Type::keyDown, KeyCodes::escape, ModifierFlags::shift, 0 } } },
        Stream { "RepeatsAreIgnored",
            { down(KEY_LEFTALT), down(KEY_SPACE), repeat(KEY_SPACE), repeat(KEY_SPACE), repeat(KEY_LEFTALT),
                up(KEY_SPACE) },
            { { Type::flagsChanged, 58, ModifierFlags::option, 0 }, { Type::keyDown, space, ModifierFlags::option, 0 },
                { Type::keyUp, space, ModifierFlags::option, 0 } } },
        Stream { "TwoKeyboardsCountAsOne",
            { plug(second), down(KEY_RIGHTCTRL), down(KEY_RIGHTCTRL, second), wait(0), up(KEY_RIGHTCTRL), wait(400),
                up(KEY_RIGHTCTRL, second) },
            { { Type::flagsChanged, rightControl, fn, 0 }, { Type::flagsChanged, rightControl, 0, 400 } } },
        Stream { "AKeyboardUnpluggedMidTakeReleasesItsKeys",
            { plug(second), down(KEY_RIGHTCTRL, second), wait(700), unplug(second) },
            { { Type::flagsChanged, rightControl, fn, 0 }, { Type::flagsChanged, rightControl, 0, 700 } } },
        Stream { "OtherKeysPassWithoutTheirCodes", { down(KEY_RIGHTCTRL), down(KEY_A), up(KEY_A), up(KEY_RIGHTCTRL) },
            { { Type::flagsChanged, rightControl, fn, 0 }, { Type::keyDown, std::nullopt, fn, 0 },
                { Type::keyUp, std::nullopt, fn, 0 }, { Type::flagsChanged, rightControl, 0, 0 } } }),
    [](const ::testing::TestParamInfo<Stream>& info) { return std::string(info.param.name); });

TEST(EvdevKeySource, OtherKeysArriveAsChordsWithoutCodeAndWithCodesWhileEveryKeyIsWatched)
{
    auto owned = std::make_unique<RecordedKeyboards>();
    RecordedKeyboards& keyboards = *owned;
    keyboards.plug(QStringLiteral("/dev/input/event3"));
    EvdevKeySource source(std::move(owned));
    std::vector<KeyEvent> events;
    QObject::connect(&source, &KeySource::received, [&](const KeyEvent& event) { events.push_back(event); });
    ASSERT_TRUE(waitUntil([&] { return source.keyboards() == 1; }));
    keyboards.send(QStringLiteral("/dev/input/event3"), KEY_A, 1);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].type, Type::keyDown);
    EXPECT_EQ(events[0].keyCode, std::nullopt);
    {
        const std::shared_ptr<void> recording = source.watchEveryKey();
        keyboards.send(QStringLiteral("/dev/input/event3"), KEY_A, 0);
        ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
        EXPECT_EQ(events[1].keyCode, KeyCodes::key(KEY_A + 8));
    }
    keyboards.send(QStringLiteral("/dev/input/event3"), KEY_B, 1);
    ASSERT_TRUE(waitUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events[2].keyCode, std::nullopt);
}

TEST(EvdevKeySource, WithoutReadAccessSaysExactlyHowToGetIt)
{
    auto owned = std::make_unique<RecordedKeyboards>();
    RecordedKeyboards& keyboards = *owned;
    keyboards.plug(QStringLiteral("/dev/input/event0"), true, EACCES);
    keyboards.plug(QStringLiteral("/dev/input/event1"), true, EACCES);
    EvdevKeySource source(std::move(owned));
    EXPECT_EQ(source.failure(), EvdevKeySource::noAccess);
    EXPECT_THAT(source.failure().toStdString(), ::testing::HasSubstr("sudo usermod -aG input $USER"));
    EXPECT_THAT(source.failure().toStdString(), ::testing::HasSubstr("log out and in"));
    EXPECT_EQ(source.keyboards(), 0);
    EXPECT_EQ(source.grabEscape([] {}), nullptr);

    // Access granted later (a uaccess rule applied on a newly plugged
    // keyboard): the failure goes and the keyboard is read.
    int status = 0;
    QObject::connect(&source, &KeySource::statusChanged, [&] { ++status; });
    keyboards.plug(QStringLiteral("/dev/input/event5"));
    ASSERT_TRUE(waitUntil([&] { return source.keyboards() == 1; }));
    EXPECT_TRUE(source.failure().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return status >= 1; }));
}

TEST(EvdevKeySource, OnlyDevicesWithKeysAreKeyboards)
{
    auto owned = std::make_unique<RecordedKeyboards>();
    RecordedKeyboards& keyboards = *owned;
    keyboards.plug(QStringLiteral("/dev/input/event2"), false); // a mouse
    EvdevKeySource source(std::move(owned));
    EXPECT_EQ(source.keyboards(), 0);
    EXPECT_THAT(source.failure().toStdString(), ::testing::HasSubstr("No keyboard"));
    EXPECT_EQ(source.name(), QStringLiteral("keyboards"));
}

} // namespace
} // namespace veltrin::platform
