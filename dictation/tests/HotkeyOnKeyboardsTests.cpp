// The shortcut monitor over the kernel's keyboards, fed recorded event
// streams (tests/support/RecordedKeyboards.hpp) while the fake clock moves:
// hold, double tap and Escape, key repeat, two keyboards, and a keyboard
// unplugged in the middle of a take.

#include "dictation/Hotkey.hpp"

#include "platform/input/EvdevKeySource.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/RecordedKeyboards.hpp"

#include <gmock/gmock.h>

#include <linux/input-event-codes.h>

#include <chrono>
#include <vector>

namespace veltrin {
namespace {

using Change = Presses::Change;
using testing::waitUntil;

const QString first = QStringLiteral("/dev/input/event3");
const QString second = QStringLiteral("/dev/input/event7");
constexpr quint16 capsLock = 57; // the application's key code

struct Step {
    enum class Kind { key, wait, plug, unplug } kind;
    quint16 code = 0;
    qint32 value = 0;
    int ms = 0;
    QString device = first;
};

Step down(quint16 code, QString device = first)
{
    return { Step::Kind::key, code, 1, 0, std::move(device) };
}
Step up(quint16 code, QString device = first)
{
    return { Step::Kind::key, code, 0, 0, std::move(device) };
}
Step repeat(quint16 code)
{
    return { Step::Kind::key, code, 2 };
}
Step wait(int ms)
{
    return { Step::Kind::wait, 0, 0, ms };
}
Step plug(QString device)
{
    return { Step::Kind::plug, 0, 0, 0, std::move(device) };
}
Step unplug(QString device)
{
    return { Step::Kind::unplug, 0, 0, 0, std::move(device) };
}

struct Stream {
    const char* name;
    std::vector<Step> steps;
    std::vector<Change> changes;
};

class HotkeyOnKeyboards : public ::testing::TestWithParam<Stream> {
protected:
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };
};

TEST_P(HotkeyOnKeyboards, TurnsTheStreamIntoTheTakesChanges)
{
    auto owned = std::make_unique<testing::RecordedKeyboards>();
    testing::RecordedKeyboards& keyboards = *owned;
    keyboards.plug(first);
    platform::EvdevKeySource source(std::move(owned));
    int marks = 0; // Caps Lock's events seen
    QObject::connect(&source, &platform::KeySource::received, [&](const platform::KeyEvent& event) {
        if (event.keyCode == capsLock)
            ++marks;
    });
    Hotkey hotkey(source); // right Control alone
    std::vector<Change> changes;
    hotkey.changed = [&](Change change) { changes.push_back(change); };

    // Caps Lock marks how far the monitor has come on each keyboard.
    std::vector<QString> plugged { first };
    int expected = 0;
    const auto mark = [&] {
        for (const QString& device : plugged) {
            keyboards.send(device, KEY_CAPSLOCK, 1);
            keyboards.send(device, KEY_CAPSLOCK, 0);
            expected += 2;
            // Every event sent before on that keyboard is in once the mark is.
            if (!waitUntil([&] { return marks == expected; }))
                return false;
        }
        return true;
    };
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
        case Step::Kind::key:
            keyboards.send(step.device, step.code, step.value);
            break;
        case Step::Kind::wait:
            ASSERT_TRUE(mark());
            clock.advance(std::chrono::milliseconds(step.ms));
            break;
        case Step::Kind::plug: {
            const int before = source.keyboards();
            keyboards.plug(step.device);
            plugged.push_back(step.device);
            ASSERT_TRUE(waitUntil([&] { return source.keyboards() == before + 1; }));
            break;
        }
        case Step::Kind::unplug:
            keyboards.unplug(step.device);
            std::erase(plugged, step.device);
            ASSERT_TRUE(waitUntil([&] { return source.keyboards() == int(plugged.size()); }));
            break;
        }
    }
    ASSERT_TRUE(waitUntil([&] { return changes.size() >= GetParam().changes.size(); }));
    testing::drainEvents();
    EXPECT_EQ(changes, GetParam().changes);
}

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

} // namespace
} // namespace veltrin
