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

struct Stream {
    const char* name;
    std::vector<testing::KeyStep> steps;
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
    keyboards.plug(testing::steps::first);
    platform::EvdevKeySource source(std::move(owned));
    Hotkey hotkey(source); // right Control alone
    std::vector<Change> changes;
    hotkey.changed = [&](Change change) { changes.push_back(change); };
    ASSERT_TRUE(testing::play(keyboards, source, clock, GetParam().steps));
    EXPECT_EQ(changes, GetParam().changes);
}

using namespace testing::steps;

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
