// The controls' behaviour without a view: the pill's report on virtual
// time, the tag's dot, the row bar's geometry, the dropdown's choices and
// picks, and the device row over the test's own capture devices.

#include "window/controls/DeviceRow.hpp"
#include "window/controls/Dropdown.hpp"
#include "window/controls/Pill.hpp"
#include "window/controls/RowBar.hpp"
#include "window/controls/Tag.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/media/DeviceList.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/TestDevices.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

// A pill on virtual time: `labels` is what it read after each step.
class PillReport : public ::testing::Test {
protected:
    // An act that ends when the test says so.
    QCoro::Task<> act()
    {
        // Counted before the sleep, so acts tells how many were started, not how many ended.
        ++acts;
        co_await clock.sleep(actTakes, {});
    }

    std::unique_ptr<Pill> reported(std::chrono::nanoseconds takes)
    {
        actTakes = takes;
        return std::make_unique<Pill>(
            QStringLiteral("Delete"), QStringLiteral("Deleting…"), QStringLiteral("Deleted"), [this] { return act(); },
            clock);
    }

    // Moves virtual time and lets every woken task run.
    void advance(std::chrono::nanoseconds by)
    {
        // The clock must move first: draining before it would leave the tasks it wakes unrun when
        // the checks follow.
        clock.advance(by);
        testing::drainEvents();
    }

    testing::FakeClock clock;
    std::chrono::nanoseconds actTakes {};
    int acts = 0;
};

// Walks both timed steps at their edges: 1 ms before each change the old label still stands, and
// at the exact time the new one does.
TEST_F(PillReport, AnInstantActShowsDoingForAQuarterSecondThenDoneForHalfASecond)
{
    const auto pill = reported(0ns);
    pill->press();
    EXPECT_EQ(pill->label(), QStringLiteral("Deleting…"));
    EXPECT_TRUE(pill->saying());
    testing::drainEvents();
    advance(1ns);
    EXPECT_EQ(acts, 1);
    // Takes the nanosecond back, so 249 ms have passed since the press and 1 ms of the minimum is
    // left.
    advance(249ms - 1ns);
    EXPECT_EQ(pill->label(), QStringLiteral("Deleting…"));
    advance(1ms);
    EXPECT_EQ(pill->label(), QStringLiteral("Deleted"));
    // Counted from the switch to done at 250 ms: this is 749 ms after the press, with the title
    // due at 750 ms.
    advance(499ms);
    EXPECT_EQ(pill->label(), QStringLiteral("Deleted"));
    advance(1ms);
    EXPECT_EQ(pill->label(), QStringLiteral("Delete"));
    EXPECT_FALSE(pill->saying());
}

// With an act longer than 250 ms the minimum adds nothing, so done follows the act's end directly.
TEST_F(PillReport, ALongActShowsDoingForAllOfItAndPressesMeanwhileDoNothing)
{
    const auto pill = reported(3s);
    pill->press();
    testing::drainEvents();
    advance(2999ms);
    // This press lands during the act, and the one further down while done is shown; both find
    // text showing and return before spawning a task.
    pill->press();
    testing::drainEvents();
    EXPECT_EQ(pill->label(), QStringLiteral("Deleting…"));
    advance(1ms);
    EXPECT_EQ(pill->label(), QStringLiteral("Deleted"));
    pill->press();
    testing::drainEvents();
    advance(500ms);
    EXPECT_EQ(pill->label(), QStringLiteral("Delete"));
    EXPECT_EQ(acts, 1);
}

// The report has its own copies of the act and the done text, so it can finish without the pill;
// only the two label writes are dropped.
TEST_F(PillReport, APillGoneMidReportIsLeftAlone)
{
    auto pill = reported(1s);
    pill->press();
    testing::drainEvents();
    pill.reset();
    // Ends the act; being longer than 250 ms, it leads straight to the 500 ms sleep, which the
    // next step ends.
    advance(1s);
    advance(500ms);
    EXPECT_EQ(acts, 1);
    EXPECT_EQ(clock.sleepers(), 0) << "the report ran to its end";
}

TEST(Pill, ANowPillActsOnEveryPressAndNeverChangesItsLabel)
{
    testing::FakeClock clock;
    int presses = 0;
    Pill pill(
        QStringLiteral("Email Us"), [&] { ++presses; }, clock);
    pill.press();
    pill.press();
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(pill.label(), QStringLiteral("Email Us"));
    EXPECT_FALSE(pill.saying());
}

TEST(TagDot, BusyWinsThenTheStatusDecides)
{
    struct Case {
        std::optional<bool> done;
        bool busy;
        Tag::Dot dot;
    };
    // The first two rows differ only in done, which shows that busy hides it; the last three cover
    // each status with no work under way.
    const Case cases[] = {
        { true, true, Tag::Dot::busy },
        { std::nullopt, true, Tag::Dot::busy },
        { true, false, Tag::Dot::holds },
        { false, false, Tag::Dot::fails },
        { std::nullopt, false, Tag::Dot::none },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tag::dotFor(c.done, c.busy), c.dot) << c.done.value_or(2) << c.busy;

    Tag tag;
    tag.setBusy(true);
    EXPECT_TRUE(tag.pulses());
    // Reduced motion takes away the pulse alone; the tint comes from the kind of dot, which has
    // not changed.
    tag.setReduceMotion(true);
    EXPECT_FALSE(tag.pulses()) << "a steady tint dot under reduce motion";
    EXPECT_TRUE(tag.tinted());
    // Busy must be off first, or it would keep the dot shown whatever done holds.
    tag.setBusy(false);
    tag.setDone(QVariant(QStringLiteral("yes")));
    EXPECT_FALSE(tag.shown()) << "anything but a boolean is no status";
}

TEST(RowBarGeometry, FillsAKnownShareAndSweepsAnUnknownOne)
{
    using Fill = RowBar::Fill;
    struct Case {
        const char* what;
        std::optional<double> fraction;
        bool reduceMotion;
        double phase;
        Fill fill;
    };
    // The track is 300 wide: 0.001 gives 0.3, raised to 4. A segment is 84 long, so it starts at
    // 84 × −1.1 = −92.4 and its far end is at −8.4, still outside.
    const Case cases[] = {
        { "nothing at 0", 0.0, false, 0, { 0, 0, 1, false } },
        { "never thinner than 4", 0.001, false, 0, { 0, 4, 1, false } },
        { "half", 0.5, false, 0, { 0, 150, 1, false } },
        { "whole", 1.0, false, 0, { 0, 300, 1, false } },
        { "beyond 1 the track clips it", 1.5, false, 0, { 0, 450, 1, false } },
        { "negative shows nothing", -0.2, false, 0, { 0, 0, 1, false } },
        { "a sweep starts wholly before the track", std::nullopt, false, 0, { -92.4, 84, 1, true } },
        { "and ends wholly beyond it", std::nullopt, false, 1, { 310.8, 84, 1, true } },
        { "reduce motion washes the track still", std::nullopt, true, 0.5, { 0, 300, 0.35, false } },
    };
    for (const Case& c : cases) {
        const Fill fill = RowBar::fill(300, c.fraction, c.reduceMotion, c.phase);
        // x and width are products that may round, so they get a tolerance; opacity is a constant
        // passed through and compares exactly.
        EXPECT_NEAR(fill.x, c.fill.x, 1e-9) << c.what;
        EXPECT_NEAR(fill.width, c.fill.width, 1e-9) << c.what;
        EXPECT_EQ(fill.opacity, c.fill.opacity) << c.what;
        EXPECT_EQ(fill.sweeps, c.fill.sweeps) << c.what;
    }
    RowBar bar;
    bar.setWidth(300);
    bar.setFraction(QVariant());
    EXPECT_TRUE(bar.sweeps());
    bar.setFraction(0.25);
    EXPECT_FALSE(bar.sweeps()) << "a known fraction stops the sweep";
    EXPECT_EQ(bar.fillWidth(), 75);
}

// Ids equal names here, so a check on either reads the same; the third field is unset in each, and
// the fourth is the dot's colour.
const QList<Choice> accents = {
    { QStringLiteral("Jade"), QStringLiteral("Jade"), std::nullopt, QColor(0, 135, 90) },
    { QStringLiteral("Orange"), QStringLiteral("Orange"), std::nullopt, QColor(255, 149, 0) },
    { QStringLiteral("Pink"), QStringLiteral("Pink"), std::nullopt, QColor(255, 45, 85) },
};

bool checked(const Dropdown& dropdown, int row)
{
    return dropdown.data(dropdown.index(row), Dropdown::CheckedRole).toBool();
}

TEST(Dropdown, AnUnknownSelectionShowsTheFirstNameWithoutADotAndNoCheckmark)
{
    // Ids match by case: pink is not Pink, so nothing is chosen and the first name is shown.
    Dropdown dropdown(accents, QStringLiteral("pink"), {});
    EXPECT_EQ(dropdown.shownName(), QStringLiteral("Jade"));
    EXPECT_FALSE(dropdown.showsDot());
    for (int row = 0; row < dropdown.rowCount(); ++row)
        EXPECT_FALSE(checked(dropdown, row)) << row;
    dropdown.setSelection(QStringLiteral("Pink"));
    EXPECT_EQ(dropdown.shownName(), QStringLiteral("Pink"));
    EXPECT_EQ(dropdown.shownDot(), QColor(255, 45, 85));
    EXPECT_TRUE(checked(dropdown, 2));

    // Without choices there is no first name to fall back on and no row to highlight, so opening
    // and choosing leave the highlight at -1.
    Dropdown empty({}, QString(), {});
    EXPECT_EQ(empty.shownName(), QString());
    empty.open();
    empty.choose();
    EXPECT_EQ(empty.highlighted(), -1);
}

TEST(Dropdown, TheDotColumnShowsWhenAnyChoiceHasADot)
{
    Dropdown none({ { QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("first"), std::nullopt } }, {}, {});
    EXPECT_FALSE(none.dotColumn());
    Dropdown some({ { QStringLiteral("a"), QStringLiteral("A"), std::nullopt, std::nullopt },
                      { QStringLiteral("b"), QStringLiteral("B"), std::nullopt, QColor(Qt::red) } },
        {}, {});
    EXPECT_TRUE(some.dotColumn());
    EXPECT_FALSE(some.data(some.index(0), Dropdown::HasDotRole).toBool());
}

TEST(Dropdown, APickWritesTheIdAndClosesAndKeysMoveTheHighlight)
{
    QStringList picks;
    Dropdown dropdown(accents, QStringLiteral("Orange"), [&](const QString& id) { picks.append(id); });
    dropdown.open();
    EXPECT_TRUE(dropdown.isOpen());
    EXPECT_EQ(dropdown.highlighted(), 1) << "the chosen row";
    // From row 1 the first step reaches row 2, the last; the second has nowhere to go and does not
    // wrap.
    dropdown.move(1);
    dropdown.move(1);
    EXPECT_EQ(dropdown.highlighted(), 2) << "stays on the last row";
    dropdown.choose();
    EXPECT_EQ(picks, QStringList { QStringLiteral("Pink") });
    EXPECT_FALSE(dropdown.isOpen());
    EXPECT_EQ(dropdown.selection(), QStringLiteral("Orange")) << "the caller owns the selection";
    dropdown.open();
    dropdown.close();
    EXPECT_EQ(picks.size(), 1) << "closing picks nothing";
    dropdown.open();
    dropdown.pick(0);
    EXPECT_EQ(picks.last(), QStringLiteral("Jade"));
}

class DeviceRowOverDevices : public ::testing::Test {
protected:
    DeviceRowOverDevices()
        : test(testing::TestDevices::install())
    {
        // Runs after the members are built. The test devices are held by reference, not owned by
        // the fixture, so anything still plugged from before is removed.
        test.unplugAll();
    }
    ~DeviceRowOverDevices() override { test.unplugAll(); }

    QStringList names(Dropdown& dropdown)
    {
        QStringList names;
        for (const Choice& choice : dropdown.choices())
            names.append(choice.name);
        return names;
    }

    testing::TestDevices& test;
    // Order matters from here down: defaults needs the folder's path and devices needs both list
    // and defaults, and destruction goes the other way round.
    QTemporaryDir folder;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
    // The run's list, as the program has one: a refresh of Devices may still be
    // listing on a pool thread after the test's Devices is gone.
    platform::DeviceList& list = platform::DeviceList::shared();
    Devices devices { list, defaults };
};

TEST_F(DeviceRowOverDevices, ListsAutoThenTheDevicesAndStoresAPick)
{
    DeviceRow row(Input::microphone, devices, defaults);
    EXPECT_EQ(row.title(), QStringLiteral("Microphone"));
    EXPECT_EQ(row.icon(), QStringLiteral("mic"));
    EXPECT_EQ(names(*row.dropdown()), QStringList { QStringLiteral("Auto") }) << "no microphone yet";
    test.plug(testing::TestDevices::microphone(QStringLiteral("usb.headset"), QStringLiteral("Headset")));
    // The plugged device may reach the row only later, through the event loop, so the count is
    // awaited rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return row.dropdown()->rowCount() == 2; }));
    EXPECT_EQ(names(*row.dropdown()), (QStringList { QStringLiteral("Auto"), QStringLiteral("Headset") }));
    // Taken from the choice itself, so the case holds however the id is formed from the device.
    const QString id = row.dropdown()->choices().at(1).id;
    row.dropdown()->pick(1);
    EXPECT_EQ(defaults.string(QStringLiteral("microphone")), id);
    EXPECT_EQ(row.dropdown()->shownName(), QStringLiteral("Headset")) << "the selection follows the setting";
    row.dropdown()->pick(0);
    // An optional equals a value only when it holds one, so picking Auto writes a text rather than
    // removing the key.
    EXPECT_EQ(defaults.string(QStringLiteral("microphone")), QString());
}

TEST_F(DeviceRowOverDevices, AStoredDeviceThatIsNotListedShowsAutoAndStaysStored)
{
    DeviceRow row(Input::camera, devices, defaults);
    ASSERT_TRUE(defaults.set(QStringLiteral("camera"), QStringLiteral("unplugged")));
    EXPECT_EQ(row.dropdown()->shownName(), QStringLiteral("Auto"));
    // Auto's name is only the fallback for an id that is not in the list; it is not the selection,
    // so it has no checkmark.
    EXPECT_FALSE(checked(*row.dropdown(), 0));
    EXPECT_EQ(defaults.string(QStringLiteral("camera")), QStringLiteral("unplugged"));
}

} // namespace
} // namespace veltrin
