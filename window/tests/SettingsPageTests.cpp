// The Settings page's bindings over a window in a temporary home: the video
// switch and its confirmation, the debug switch, the model tags, the update
// row, the device rows after a grant, the reveal and the refresh loop.

#include "WindowFixture.hpp"

#include "dictation/Devices.hpp"
#include "models/Routing.hpp"
#include "platform/input/FakeKeySource.hpp"
#include "platform/media/DeviceList.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/TestDevices.hpp"
#include "window/SettingsPage.hpp"
#include "window/WindowSettings.hpp"
#include "window/controls/DeviceRow.hpp"
#include "window/controls/ShortcutRecorder.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <gtest/gtest.h>

#include <vector>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using Stage = SettingsPage::UpdateStage;

// Checks the settings page against a real window and settings in a temporary home, with everything
// else it needs passed in as callbacks. These read or change plain members of the fixture, so a
// test sets a state, acts on the page, and then looks at the page's answer, the stored setting or
// a counter. The fake clock drives the refresh loop, which runs only while the page is shown.
// Where the page answers through the event loop, a test waits for the result instead of reading it
// at once. The last test covers SessionStatus alone, over a reading the test edits.
class SettingsPageTest : public ::testing::Test {
protected:
    std::unique_ptr<SettingsPage> makePage()
    {
        // The page is a local of each test and so goes before the fixture members that these
        // references and callbacks use.
        return std::make_unique<SettingsPage>(SettingsPage::World {
            .window = *window,
            .defaults = fixture.defaults(),
            .format = { [this] { return format; }, [this] { return formatOn; }, [this](bool on) { formatOn = on; } },
            .speaker
            = { [this] { return speaker; }, [this] { return speakerOn; }, [this](bool on) { speakerOn = on; } },
            .devices = devices,
            .recorder = recorder,
            .clock = clock,
            .granted = [this] { return granted; },
            .settle = [this] { ++settles; },
            .contact = [this] { ++contacts; },
            .update = [this] { ++updates; },
            .check = [this] { ++checks; },
            .takeReveal = [this] { return std::exchange(revealing, false); },
            .setAutomaticChecks = [this](bool on) { automaticChecksAsked.push_back(on); },
        });
    }

    // Members are built in this order and destroyed in reverse: the window needs the fixture's
    // home, Devices needs the list, and the recorder needs the keys.
    testing::WindowFixture fixture;
    std::unique_ptr<MainWindow> window = fixture.make();
    testing::TestDevices& test = testing::TestDevices::install(); // before the list it feeds
    // The run's list, as the program has one: a refresh of Devices may still be
    // listing on a pool thread after the test's Devices is gone.
    platform::DeviceList& list = platform::DeviceList::shared();
    Devices devices { list, fixture.defaults() };
    platform::FakeKeySource keys;
    ShortcutRecorder recorder { keys, fixture.defaults(), WindowSettings::dictationShortcut, [] { return true; } };
    testing::FakeClock clock;
    ModelState format = ModelState::ready();
    bool formatOn = true;
    ModelState speaker = ModelState::ready();
    bool speakerOn = true;
    QList<Input> granted;
    bool revealing = false;
    int settles = 0;
    int contacts = 0;
    int updates = 0;
    std::vector<bool> automaticChecksAsked;
    int checks = 0;
};

// Only the exact text "Audio" turns video off. An absent setting reads as on, and so does "audio",
// since the case counts.
TEST_F(SettingsPageTest, videoDictationReadsOnUnlessAudioIsStored)
{
    const struct {
        std::optional<QString> stored;
        bool on;
    } cases[] = {
        { std::nullopt, true },
        { QStringLiteral("Auto"), true },
        { QStringLiteral("Video"), true },
        { QStringLiteral("Audio"), false },
        { QStringLiteral("audio"), true },
    };
    // One page serves all the cases, so its answer has to follow the store and not be kept from
    // the first read.
    auto page = makePage();
    for (const auto& c : cases) {
        if (c.stored)
            fixture.defaults().set(QStringLiteral("source"), *c.stored);
        else
            fixture.defaults().remove(QStringLiteral("source"));
        EXPECT_EQ(page->videoDictation(), c.on) << c.stored.value_or(QStringLiteral("(absent)")).toStdString();
    }
}

TEST_F(SettingsPageTest, turningVideoOffAsksFirstAndCancelKeepsTheSource)
{
    fixture.defaults().set(QStringLiteral("source"), QStringLiteral("Video"));
    auto page = makePage();
    // Turning off only raises the question in the window; the source is not written until
    // turnOffVideo().
    page->setVideoDictation(false);
    EXPECT_TRUE(window->confirmingVideoOff());
    EXPECT_EQ(fixture.defaults().value(QStringLiteral("source")).toString(), QStringLiteral("Video"));

    page->keepVideo();
    EXPECT_FALSE(window->confirmingVideoOff());
    EXPECT_EQ(fixture.defaults().value(QStringLiteral("source")).toString(), QStringLiteral("Video"));
    EXPECT_TRUE(page->videoDictation());

    page->setVideoDictation(false);
    page->turnOffVideo();
    EXPECT_FALSE(window->confirmingVideoOff());
    EXPECT_EQ(fixture.defaults().value(QStringLiteral("source")).toString(), QStringLiteral("Audio"));
    EXPECT_FALSE(page->videoDictation());

    // Turning on needs no confirmation and stores "Auto", not the "Video" that stood there at the
    // start.
    page->setVideoDictation(true);
    EXPECT_EQ(fixture.defaults().value(QStringLiteral("source")).toString(), QStringLiteral("Auto"));
    EXPECT_FALSE(window->confirmingVideoOff());
}

TEST_F(SettingsPageTest, theDebugMenuSettlesTheRoutingOnlyWithAnOverride)
{
    auto page = makePage();
    page->setDebugShown(true);
    EXPECT_TRUE(page->debugShown());
    // No override is stored, so showing the menu changes nothing for the routing and must not
    // settle it.
    EXPECT_EQ(settles, 0);

    // With an override stored, hiding the menu does affect the routing, so the same switch now
    // settles it once.
    fixture.defaults().set(Routing::overrideKey(), QStringLiteral("speech/en-small"));
    page->setDebugShown(false);
    EXPECT_FALSE(fixture.defaults().boolean(Routing::debugKey()).value());
    EXPECT_EQ(settles, 1);
}

TEST_F(SettingsPageTest, theModelRowsShowATagWhileDownloadingOrWaiting)
{
    // The format tag has a percentage rounded to a whole number, 0.423 to 42% and 0.996 to 100%,
    // and the speaker tag has none. A download shows even when the switch is off, but a missing
    // model is "Waiting" only when it is on. Loading and ready show no tag.
    const struct {
        ModelState state;
        bool on;
        QString format;
        QString speaker;
    } cases[] = {
        { ModelState::downloading(0.423), true, QStringLiteral("Downloading 42%"), QStringLiteral("Downloading") },
        { ModelState::downloading(0.996), false, QStringLiteral("Downloading 100%"), QStringLiteral("Downloading") },
        { ModelState::downloading(0), true, QStringLiteral("Downloading 0%"), QStringLiteral("Downloading") },
        { ModelState::missing(), true, QStringLiteral("Waiting"), QStringLiteral("Waiting") },
        { ModelState::missing(), false, QString(), QString() },
        { ModelState::loading(), true, QString(), QString() },
        { ModelState::ready(), true, QString(), QString() },
    };
    auto page = makePage();
    for (const auto& c : cases) {
        format = speaker = c.state;
        formatOn = speakerOn = c.on;
        EXPECT_EQ(page->formatTag(), c.format) << c.format.toStdString();
        EXPECT_EQ(page->speakerTag(), c.speaker) << c.speaker.toStdString();
    }
    // The page passes the switch on through the callbacks, so it is the fixture's own flags that
    // change.
    page->setFormatOn(false);
    page->setSpeakerOn(false);
    EXPECT_FALSE(formatOn);
    EXPECT_FALSE(speakerOn);
}

TEST_F(SettingsPageTest, theUpdateRowFitsItsOneActionToTheStage)
{
    // A check counts only in the idle stage with canCheck true, and an update only in the
    // available stage. A download without a fraction drops the percentage from its text.
    const struct {
        Stage stage;
        std::optional<double> fraction;
        bool canCheck;
        QString kind;
        QString text;
        bool enabled;
        int updates;
        int checks;
    } cases[] = {
        { Stage::idle, std::nullopt, true, QStringLiteral("check"), QStringLiteral("Check now"), true, 0, 1 },
        { Stage::idle, std::nullopt, false, QStringLiteral("check"), QStringLiteral("Check now"), false, 0, 0 },
        { Stage::checking, std::nullopt, true, QStringLiteral("checking"), QStringLiteral("Checking…"), false, 0, 0 },
        { Stage::available, std::nullopt, true, QStringLiteral("update"), QStringLiteral("Update"), true, 1, 0 },
        { Stage::downloading, 0.423, true, QStringLiteral("tag"), QStringLiteral("Downloading 42%"), false, 0, 0 },
        { Stage::downloading, std::nullopt, true, QStringLiteral("tag"), QStringLiteral("Downloading"), false, 0, 0 },
        { Stage::installing, std::nullopt, true, QStringLiteral("tag"), QStringLiteral("Installing"), false, 0, 0 },
    };
    auto page = makePage();
    for (const auto& c : cases) {
        // Zeroed for each case, so the expected counts are those of a single act().
        updates = checks = 0;
        page->setUpdate(c.stage, c.fraction, c.canCheck, QString());
        EXPECT_EQ(page->updateKind(), c.kind) << c.text.toStdString();
        EXPECT_EQ(page->updateText(), c.text);
        if (c.kind != QStringLiteral("tag")) {
            // A tag has no button, so only the other kinds are compared. The checking case passes
            // canCheck as true and expects false back, so the page must hold the button off by
            // itself during a check.
            EXPECT_EQ(page->canCheck() || c.stage == Stage::available, c.enabled) << c.text.toStdString();
        }
        // Called in each stage, also where the row offers no action; there both counters must stay
        // at 0.
        page->act();
        EXPECT_EQ(updates, c.updates) << c.text.toStdString();
        EXPECT_EQ(checks, c.checks) << c.text.toStdString();
    }
}

TEST_F(SettingsPageTest, theAutomaticChecksSwitchAsksTheUpdaterAndShowsWhatItReports)
{
    auto page = makePage();
    EXPECT_TRUE(page->automaticChecks()) << "on, as the updater starts";
    int changes = 0;
    QObject::connect(page.get(), &SettingsPage::updateChanged, [&] { ++changes; });

    // Set through the property system, by name, as a QML binding would. This only asks the
    // updater.
    page->setProperty("automaticChecks", false);
    EXPECT_EQ(automaticChecksAsked, std::vector<bool> { false });
    EXPECT_TRUE(page->automaticChecks()) << "until the updater reports the change";
    // The updater's report is what moves the value and raises the signal, so the switch cannot
    // show a setting the updater did not take.
    page->followAutomaticChecks(false);
    EXPECT_FALSE(page->automaticChecks());
    EXPECT_EQ(changes, 1);
    page->followAutomaticChecks(false);
    EXPECT_EQ(changes, 1) << "an unchanged report redraws nothing";
}

TEST_F(SettingsPageTest, aGrantThenActivationBringsTheFirstDeviceRow)
{
    auto page = makePage();
    page->setShown(true);
    EXPECT_TRUE(page->deviceRows().isEmpty());

    granted = { Input::microphone };
    // The page is already shown, and nothing announces the grant; activation is what makes it ask
    // for the granted inputs again.
    page->activate();
    ASSERT_EQ(page->deviceRows().size(), 1);
    // The list holds general object pointers, so the cast relies on each entry being a DeviceRow.
    EXPECT_EQ(static_cast<DeviceRow*>(page->deviceRows().front())->input(), Input::microphone);

    granted = { Input::microphone, Input::camera };
    page->activate();
    ASSERT_EQ(page->deviceRows().size(), 2);
    // The camera's row comes after the microphone's, which keeps its place at the front.
    EXPECT_EQ(static_cast<DeviceRow*>(page->deviceRows().back())->input(), Input::camera);
}

TEST_F(SettingsPageTest, theRevealIsTakenWhenShownAndOnEachChangeWhileShown)
{
    revealing = true;
    auto page = makePage();
    int reveals = 0;
    QObject::connect(page.get(), &SettingsPage::reveal, [&] { ++reveals; });
    page->revealingChanged();
    EXPECT_TRUE(revealing) << "a hidden page leaves the reveal pending";

    // Showing the page takes the pending flag at once, but the signal comes later through the
    // event loop, hence the wait for it.
    page->setShown(true);
    EXPECT_FALSE(revealing);
    ASSERT_TRUE(testing::waitUntil([&] { return reveals == 1; }));

    // The page is still shown, so this time the notice alone is enough to take the flag.
    revealing = true;
    page->revealingChanged();
    EXPECT_FALSE(revealing);
    ASSERT_TRUE(testing::waitUntil([&] { return reveals == 2; }));
}

// The offset is the bottom less the view's height, kept between 0 and the content less the view:
// 1400 - 400 gives 1000, while 2100 - 400 = 1700 is held to 2000 - 400 = 1600. A bottom of 300
// would give -100 and becomes 0, as does content of 350 that is shorter than the view.
TEST(SettingsPageReveal, bringsTheSectionsBottomToTheViewsWithinTheContent)
{
    const struct {
        double bottom, view, content, y;
    } cases[] = {
        { 1400, 400, 2000, 1000 },
        { 1990, 400, 2000, 1590 },
        { 2000, 400, 2000, 1600 },
        { 2100, 400, 2000, 1600 },
        { 300, 400, 2000, 0 },
        { 300, 400, 350, 0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SettingsPage::revealY(c.bottom, c.view, c.content), c.y, 1) << c.bottom;
}

TEST_F(SettingsPageTest, theRefreshLoopRunsEverySixtySecondsWhileShown)
{
    auto page = makePage();
    int refreshes = 0;
    page->refreshPersonal = [&]() -> QCoro::Task<> {
        ++refreshes;
        co_return;
    };
    page->setShown(true);
    // Waits for the sleeper as well as the count: were the clock advanced before the loop had gone
    // back to sleep, the time would not count towards its next turn.
    ASSERT_TRUE(testing::waitUntil([&] { return refreshes == 1 && clock.sleepers() == 1; }));
    // 59 seconds are one short of the interval, so nothing may run until the one second below
    // completes it.
    clock.advance(59s);
    testing::drainEvents();
    EXPECT_EQ(refreshes, 1);
    clock.advance(1s);
    ASSERT_TRUE(testing::waitUntil([&] { return refreshes == 2 && clock.sleepers() == 1; }));
    clock.advance(60s);
    ASSERT_TRUE(testing::waitUntil([&] { return refreshes == 3 && clock.sleepers() == 1; }));

    page->setShown(false);
    // Hiding the page must end the sleep itself, not merely skip the refresh when it wakes.
    ASSERT_TRUE(testing::waitUntil([&] { return clock.sleepers() == 0; }));
    clock.advance(60s);
    testing::drainEvents();
    EXPECT_EQ(refreshes, 3);

    page->setShown(true);
    // The clock is not advanced here: showing the page refreshes at once and does not wait out an
    // interval.
    ASSERT_TRUE(testing::waitUntil([&] { return refreshes == 4; }));
}

TEST_F(SettingsPageTest, aRefreshUnderWayKeepsItsClosureWhenThePageGoes)
{
    auto page = makePage();
    // The count of owners tells whether the closure still lives: one for this local, one for the
    // copy inside the closure.
    auto alive = std::make_shared<int>(0);
    page->refreshPersonal = [alive, this]() -> QCoro::Task<> {
        // A coroutine lambda reads its captures from the closure object, not from its own frame,
        // so the closure must last until the coroutine has finished.
        co_await clock.sleep(1s, {});
        ++*alive; // reads the capture after the page has gone
    };
    page->setShown(true);
    // The one sleeper is the refresh itself; the loop is still awaiting it and has not begun its
    // own sleep.
    ASSERT_TRUE(testing::waitUntil([&] { return clock.sleepers() == 1; }));
    // Destroys the page, and its refreshPersonal member with it, while the refresh is suspended.
    // From here only the running refresh can keep the closure alive.
    page.reset();
    EXPECT_EQ(alive.use_count(), 2) << "the refresh under way holds its closure";
    clock.advance(1s);
    ASSERT_TRUE(testing::waitUntil([&] { return *alive == 1; }));
    testing::drainEvents();
    // Back to the local alone, so the closure was freed once the refresh had ended and was not
    // leaked.
    EXPECT_EQ(alive.use_count(), 1);
    EXPECT_EQ(clock.sleepers(), 0) << "the loop ends with its page";
}

// A switch never waits for the disk: another writer holding the settings
// file does not hold up the page, and the values reach the file after it.
TEST_F(SettingsPageTest, aSwitchReadsBackAtOnceWhileAnotherWriterHoldsTheFile)
{
    auto page = makePage();
    const QString file = fixture.defaults().file();
    // A QLockFile does not create its folder, and in a new home the settings folder may not exist
    // yet.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    auto held = std::make_unique<QLockFile>(file + QStringLiteral(".lock"));
    ASSERT_TRUE(held->lock());
    page->setSounds(false);
    page->setTheme(QStringLiteral("Dark"));
    // The lock is still held, so these answers cannot depend on the write having reached the file.
    EXPECT_FALSE(page->sounds());
    EXPECT_TRUE(page->isDark());
    // Released before the flush, which has to get the values into the file that the other writer
    // was holding.
    held.reset();
    fixture.defaults().flush();
    // A second Defaults on the same file, so the values are read from the disk and not from the
    // first one's memory.
    const platform::Defaults reread(file);
    EXPECT_EQ(reread.string(QStringLiteral("theme")), QStringLiteral("Dark"));
    EXPECT_EQ(reread.boolean(QStringLiteral("sounds")), false);
}

TEST_F(SettingsPageTest, anUnknownAccentReadsAsPinkAndAPickReplacesIt)
{
    // Not one of the accents on offer, as a setting written by hand might be; the selection falls
    // back to Pink.
    fixture.defaults().set(QStringLiteral("accent"), QStringLiteral("Teal"));
    auto page = makePage();
    EXPECT_EQ(page->accent()->selection(), QStringLiteral("Pink"));
    // Picks by position, and position 0 is "Jade". The store has it at once, while the selection
    // follows through the event loop, hence the wait below.
    page->accent()->pick(0);
    EXPECT_EQ(fixture.defaults().value(QStringLiteral("accent")).toString(), QStringLiteral("Jade"));
    ASSERT_TRUE(testing::waitUntil([&] { return page->accent()->selection() == QStringLiteral("Jade"); }));
}

// The Debug page's rows name each need's back end; a change is told once.
TEST(SessionStatus, namesEachNeedsBackEndAndTellsOfAChangeOnce)
{
    using Reading = SessionStatus::Reading;
    // The shortcut's back end is named "none" and the paste one has an empty name, and both must
    // read as "None". Only the paste entry gives a reason, so the shortcut's problem text has to
    // come from SessionStatus itself.
    Reading reading { QStringLiteral("Wayland session; portal: GlobalShortcuts 1"), { QStringLiteral("none"), {} },
        true, { {}, QStringLiteral("no program may post keys") }, { QStringLiteral("X11 selections"), {} }, {} };
    // Captured by reference, so an edit to `reading` is seen at the next refresh() and not before.
    SessionStatus status([&reading] { return reading; });
    int changes = 0;
    QObject::connect(&status, &SessionStatus::changed, [&changes] { ++changes; });
    EXPECT_EQ(status.session(), reading.session);
    EXPECT_EQ(status.shortcut(), QStringLiteral("None"));
    EXPECT_EQ(status.paste(), QStringLiteral("None"));
    EXPECT_EQ(status.clipboard(), QStringLiteral("X11 selections"));
    EXPECT_FALSE(status.shortcutProblem().isEmpty()); // nothing serves, even without a reason given
    EXPECT_EQ(status.pasteProblem(), QStringLiteral("no program may post keys"));
    EXPECT_FALSE(status.pressesOnly()); // presses alone are told only of a shortcut that is watched

    // The reading is the same as the first one, so no change may be told.
    status.refresh();
    EXPECT_EQ(changes, 0);
    reading.shortcut = { QStringLiteral("desktop portal"), {} };
    reading.releases = false;
    reading.paste = { QStringLiteral("uinput"), {} };
    status.refresh();
    // The second call finds what the first one already took in, so three edited fields and two
    // refreshes give a single signal.
    status.refresh();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(status.shortcut(), QStringLiteral("desktop portal"));
    EXPECT_TRUE(status.shortcutProblem().isEmpty() && status.pasteProblem().isEmpty());
    // The shortcut is now served but reports no releases, so the row has to speak of presses only;
    // with no back end, as above, it would not.
    EXPECT_TRUE(status.pressesOnly());
    EXPECT_EQ(status.shortcutSubtitle(), SessionStatus::pressesSubtitle);

    // Served in part (X11 keys through XWayland): the limit shows under its own title.
    reading.shortcut = { QStringLiteral("X11"), {} };
    reading.releases = true;
    reading.shortcutLimit = QStringLiteral("seen only while an X11 window has the focus");
    status.refresh();
    // The back end works and has no failure, yet its limit is still reported as a problem, with a
    // title that says "some windows only" rather than that nothing serves.
    EXPECT_EQ(status.shortcutProblem(), reading.shortcutLimit);
    EXPECT_EQ(status.shortcutProblemTitle(), QStringLiteral("Shortcut Seen in Some Windows Only"));
    EXPECT_EQ(status.shortcutSubtitle(), SessionStatus::holdSubtitle);

    // A back end chosen but not serving yet (a dialog unanswered) is named as such.
    reading.paste.failure = QStringLiteral("waiting for the desktop's consent");
    status.refresh();
    // The name and the failure are both set, so the row keeps the name and adds the note, unlike
    // the empty name that read as "None".
    EXPECT_EQ(status.paste(), QStringLiteral("uinput (not serving)"));
    EXPECT_EQ(status.pasteProblem(), reading.paste.failure);
}

} // namespace
} // namespace veltrin
