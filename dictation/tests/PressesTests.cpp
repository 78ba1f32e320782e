/*
 * Plays scripted key events into Presses and compares the change each one returns, then the state
 * the sequence ends in. Times are plain seconds handed in with each step, so no clock runs and no
 * test waits. A press that is released becomes either a finished hold or a tap; a tap waits for a
 * second press, and a second tap in time locks. Waiting and locked states carry a deadline, which
 * takes effect when an expire step reaches it. The steps of a case depend on one another, so their
 * times must not run backwards.
 */
#include "dictation/Presses.hpp"

#include <gmock/gmock.h>

#include <vector>

namespace veltrin {
namespace {

using Change = Presses::Change;

enum class Op { down, up, expire, chord, cancel };

// `change` is what the step must return; an empty one means the event is accepted without any
// change to report.
struct Step {
    Op op;
    double at; // seconds; unused by chord and cancel
    std::optional<Change> change;
};

// The last three fields describe the state after the final step. An empty `deadline` means that
// nothing is left to expire, as when idle or while the key is held.
struct PressCase {
    const char* name;
    std::vector<Step> steps;
    bool isOn;
    bool isLocked;
    std::optional<double> deadline;
};

std::optional<Change> run(Presses& presses, const Step& step)
{
    switch (step.op) {
    case Op::down:
        return presses.down(step.at);
    case Op::up:
        return presses.up(step.at);
    case Op::expire:
        return presses.expire(step.at);
    case Op::chord:
        // A chord returns nothing itself, so its steps in the table have to expect an empty
        // change.
        presses.chord();
        return std::nullopt;
    case Op::cancel:
        return presses.cancel();
    }
    return std::nullopt;
}

class PressSequence : public ::testing::TestWithParam<PressCase> { };

TEST_P(PressSequence, GivesItsChangesAndEndsInItsState)
{
    Presses presses;
    for (size_t i = 0; i < GetParam().steps.size(); ++i)
        EXPECT_EQ(run(presses, GetParam().steps[i]), GetParam().steps[i].change) << "step " << i;
    EXPECT_EQ(presses.isOn(), GetParam().isOn);
    EXPECT_EQ(presses.isLocked(), GetParam().isLocked);
    // Presence is compared first and stops the test on a mismatch, because the next check reads
    // both values.
    ASSERT_EQ(presses.deadline().has_value(), GetParam().deadline.has_value());
    if (GetParam().deadline) {
        // Deadlines are sums such as 10.29 + 0.4, which need not equal the literal 10.69 to the
        // last bit.
        EXPECT_DOUBLE_EQ(*presses.deadline(), *GetParam().deadline);
    }
    // Comparing with a fresh object also catches leftovers, such as a remembered chord, that would
    // only disturb the next press.
    if (!presses.isOn()) {
        EXPECT_EQ(presses, Presses()) << "idle is the reset state";
    }
}

// These steps lock: the tap lasts 0.1 s and sets a deadline of 10.1 + 0.4 = 10.5. The second press
// comes exactly then and still counts, and its release at 10.6 locks until 10.6 + 300 = 310.6.
const Step press { Op::down, 10.0, Change::start };
const Step tapRelease { Op::up, 10.1, std::nullopt };
const Step secondPress { Op::down, 10.5, std::nullopt };
const Step lockingRelease { Op::up, 10.6, Change::lock };
const std::vector<Step> locked { press, tapRelease, secondPress, lockingRelease };

// `steps` is a copy, so the shared `locked` sequence stays as it is for the other cases.
std::vector<Step> after(std::vector<Step> steps, std::initializer_list<Step> more)
{
    steps.insert(steps.end(), more);
    return steps;
}

// The rows sit on both sides of each limit. A release after 0.3 s finishes a hold, while one after
// 0.29 s is a tap that waits until 10.29 + 0.4 = 10.69. A second press at 10.6 misses the deadline
// of 10.5, so it counts as a first press: its release at 10.7 waits until 11.1 instead of locking.
INSTANTIATE_TEST_SUITE_P(Cases, PressSequence,
    ::testing::Values(
        // Idle
        PressCase { "pressStarts", { press }, true, false, std::nullopt },
        PressCase { "idleIgnoresAllButPresses",
            { { Op::up, 1, std::nullopt }, { Op::expire, 2, std::nullopt }, { Op::chord, 0, std::nullopt },
                { Op::cancel, 0, std::nullopt } },
            false, false, std::nullopt },
        // Held
        PressCase { "holdFinishes", { press, { Op::up, 10.5, Change::finish } }, false, false, std::nullopt },
        PressCase { "releaseAt10_3IsAHold", { press, { Op::up, 10.3, Change::finish } }, false, false, std::nullopt },
        PressCase { "releaseAt10_29IsATap", { press, { Op::up, 10.29, std::nullopt } }, true, false, 10.69 },
        PressCase { "chordMakesAShortPressFinish",
            { press, { Op::chord, 0, std::nullopt }, { Op::up, 10.05, Change::finish } }, false, false, std::nullopt },
        PressCase { "cancelWhileHeld", { press, { Op::cancel, 0, Change::cancel } }, false, false, std::nullopt },
        // Waiting
        PressCase { "earlyExpireKeepsWaiting",
            { press, { Op::up, 10.29, std::nullopt }, { Op::expire, 10.5, std::nullopt } }, true, false, 10.69 },
        PressCase { "tapCancelsAtItsDeadline",
            { press, { Op::up, 10.29, std::nullopt }, { Op::expire, 10.69, Change::cancel } }, false, false,
            std::nullopt },
        PressCase { "pressOnTheDeadlineThenTapLocks", locked, true, true, 310.6 },
        PressCase { "tapThenLongPressIsOneHold",
            { press, tapRelease, { Op::down, 10.3, std::nullopt }, { Op::up, 11.0, Change::finish } }, false, false,
            std::nullopt },
        PressCase { "pressAfterTheDeadlineBeforeItsTaskRanDoesNotLock",
            { press, tapRelease, { Op::down, 10.6, std::nullopt }, { Op::up, 10.7, std::nullopt } }, true, false,
            11.1 },
        PressCase { "cancelWhileWaiting", { press, tapRelease, { Op::cancel, 0, Change::cancel } }, false, false,
            std::nullopt },
        // Locked
        PressCase { "lockedPressFinishesAndItsReleaseDoesNothing",
            after(locked, { { Op::down, 20.0, Change::finish }, { Op::up, 20.1, std::nullopt } }), false, false,
            std::nullopt },
        PressCase { "lockedReleaseAndChordDoNothing",
            after(locked, { { Op::up, 20.0, std::nullopt }, { Op::chord, 0, std::nullopt } }), true, true, 310.6 },
        PressCase { "lockedExpiresEarlyWithoutChange", after(locked, { { Op::expire, 310.5, std::nullopt } }), true,
            true, 310.6 },
        PressCase { "lockedFinishesAfter300Seconds", after(locked, { { Op::expire, 310.6, Change::finish } }), false,
            false, std::nullopt },
        PressCase {
            "cancelWhileLocked", after(locked, { { Op::cancel, 0, Change::cancel } }), false, false, std::nullopt }),
    [](const ::testing::TestParamInfo<PressCase>& info) { return std::string(info.param.name); });

TEST(Presses, AChordWhileLockedLeavesTheStateAsItWas)
{
    Presses presses;
    for (const Step& step : locked)
        (void)run(presses, step);
    // The whole object is compared, not just its answers, so a chord that was merely remembered
    // would show as well.
    const Presses before = presses;
    presses.chord();
    EXPECT_EQ(presses, before);
}

} // namespace
} // namespace veltrin
