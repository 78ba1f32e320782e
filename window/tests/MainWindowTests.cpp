// The main window's state over the real store and defaults: the settings it
// binds, the refresh of takes and statistics, its reactions, the login item
// binding and the preview task.

#include "dictation/Shortcut.hpp"
#include "store/Sample.hpp"
#include "window/Page.hpp"
#include "window/WindowSettings.hpp"
#include "window/tests/WindowFixture.hpp"

#include "tests/support/Finish.hpp"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using testing::dictated;
using testing::ScriptedStatistics;
using testing::waitUntil;

// Each test puts its starting conditions into the fixture (stored defaults, kept takes, scripted
// statistics answers, fakes for the system), then builds the window with make() and checks what it
// shows. The window reads takes and statistics asynchronously, so a test waits on a state with
// waitUntil before it asserts, and drains events where late work must change nothing. A scripted
// answer is used up per statistics call, so the script's order is the order of the runs. Tasks
// handed back by the window are run to their end with finish.
class MainWindowState : public ::testing::Test, public testing::WindowFixture { };

// A page's stored name is its title, read by the exact raw value only: any
// other text, lower case included, names no page (the reader keeps its default).
TEST(PageNames, readByTheirExactRawValueOnly)
{
    for (const Page page : page::rawValues.allCases()) {
        EXPECT_EQ(page::rawValues.from(page::rawValues.rawValue(page)), page);
        EXPECT_EQ(page::keys.from(page::keys.rawValue(page)), page);
    }
    EXPECT_EQ(page::rawValues.rawValue(Page::history), QStringLiteral("Dictation"));
    // "history" is the enumerator's name and not its stored value, which is "Dictation", so it
    // must name no page either. The padded text shows that nothing is trimmed.
    for (const char16_t* text : { u"dictation", u"SETTINGS", u" Settings", u"history", u"" })
        EXPECT_FALSE(page::rawValues.from(text)) << QString::fromUtf16(text).toStdString();
    // The two tables are separate vocabularies: a stored raw value is no key, even for the same
    // page.
    EXPECT_FALSE(page::keys.from(u"Dictation"));
}

TEST_F(MainWindowState, aFreshDomainReadsEveryDefault)
{
    const auto window = make();
    // An invalid QVariant stands for a setting without a default, which differs from the
    // vocabulary's default, a valid but empty string.
    const QVariantMap expected {
        { QStringLiteral("marks"), QStringLiteral("Recognizer") },
        { QStringLiteral("source"), QStringLiteral("Auto") },
        { QStringLiteral("theme"), QStringLiteral("System") },
        { QStringLiteral("accent"), QStringLiteral("Pink") },
        { QStringLiteral("dockIcon"), true },
        { QStringLiteral("launchesAtLogin"), false },
        { QStringLiteral("sounds"), true },
        { QStringLiteral("sendIt"), true },
        { QStringLiteral("dictationShortcut"), Shortcut::standard().rawValue() },
        { QStringLiteral("vocabulary"), QString() },
        { QStringLiteral("vocabularyOn"), true },
        { QStringLiteral("insightsUnlocked"), false },
        { QStringLiteral("insightsOpened"), false },
        { QStringLiteral("spokenLanguages"), QVariant() },
        { QStringLiteral("debugModel"), QVariant() },
        { QStringLiteral("debugShown"), false },
    };
    // Equal sizes, together with the lookup of each table key below, make a setting added to or
    // dropped from the table fail here until this map follows.
    ASSERT_EQ(WindowSettings::table().size(), expected.size());
    for (const WindowSettings::Entry& entry : WindowSettings::table()) {
        // value() gives an invalid QVariant for a missing key, which would pass for a setting
        // without a default; hence the check for the key first.
        ASSERT_TRUE(expected.contains(entry.key)) << qPrintable(entry.key);
        EXPECT_EQ(window->setting(entry.key), expected.value(entry.key)) << qPrintable(entry.key);
    }
    EXPECT_EQ(window->page(), Page::history);
    // Before the first read more() is already true; a short first page turns it false.
    EXPECT_TRUE(window->more());
    EXPECT_FALSE(window->isRead());
    EXPECT_FALSE(window->statistics());
    EXPECT_FALSE(window->launchAtLogin());
}

TEST_F(MainWindowState, aValueOfAnotherTypeReadsAsTheDefault)
{
    defaults().set(QStringLiteral("sounds"), QStringLiteral("yes"));
    defaults().set(QStringLiteral("accent"), true);
    defaults().set(QStringLiteral("spokenLanguages"), 3);
    const auto window = make();
    EXPECT_EQ(window->setting(QStringLiteral("sounds")), QVariant(true));
    EXPECT_EQ(window->setting(QStringLiteral("accent")), QVariant(QStringLiteral("Pink")));
    EXPECT_EQ(window->setting(QStringLiteral("spokenLanguages")), QVariant());
}

TEST_F(MainWindowState, anotherWritersChangeShowsAtOnce)
{
    const auto window = make();
    // The spy is connected before the other writer acts, so an early signal is not missed.
    QSignalSpy unlocked(window.get(), &MainWindow::insightsUnlockedChanged);
    // A second Defaults on the same file stands for another writer: the change has to travel
    // through the file, not through the fixture's own object.
    platform::Defaults other(defaults().file());
    other.set(QStringLiteral("insightsUnlocked"), true);
    ASSERT_TRUE(waitUntil([&] { return unlocked.size() > 0; }));
    EXPECT_TRUE(window->insightsUnlocked());
}

TEST_F(MainWindowState, anUnparsableShortcutReadsAsTheStandardOneAndStaysStored)
{
    defaults().set(QStringLiteral("dictationShortcut"), QStringLiteral("not a shortcut"));
    const auto window = make();
    EXPECT_EQ(window->shortcut().rawValue(), Shortcut::standard().rawValue());
    // Falling back happens on reading only; building the window must not overwrite the stored
    // text.
    EXPECT_EQ(defaults().string(QStringLiteral("dictationShortcut")), QStringLiteral("not a shortcut"));
}

class WindowRefresh : public ::testing::Test, public testing::WindowFixture {
protected:
    // Waits until the takes are read and the statistics were asked for, not answered. EXPECT is
    // used because ASSERT returns void and cannot stand in a function with a result.
    std::unique_ptr<MainWindow> readWindow()
    {
        auto window = make();
        EXPECT_TRUE(waitUntil([&] { return window->isRead() && statistics.calls > 0; }));
        return window;
    }
    std::unique_ptr<MainWindow> shownWindow()
    {
        auto window = make();
        // Either outcome ends the wait, so a script that starts with a failure works too.
        EXPECT_TRUE(waitUntil([&] { return window->hasStatistics() || window->statisticsFailed(); }));
        return window;
    }
};

struct PageCase {
    const char* name;
    int takes;
    bool more;
};

class FirstPage : public WindowRefresh, public ::testing::WithParamInterface<PageCase> { };

TEST_P(FirstPage, fillsTheHistoryAndSaysWhetherMoreMayRemain)
{
    keep(GetParam().takes);
    const auto window = readWindow();
    EXPECT_EQ(window->samples().size(), std::min(GetParam().takes, Dataset::perPage));
    EXPECT_EQ(window->more(), GetParam().more);
    EXPECT_EQ(statistics.lastSilent, QStringLiteral("Video"));
}

// A full page cannot tell whether another follows, so exactly 25 takes still give more() as true
// though none remain; only a page that comes up short, such as the empty one, settles it.
INSTANTIATE_TEST_SUITE_P(Takes, FirstPage,
    ::testing::Values(PageCase { "none", 0, false }, PageCase { "onePage", 25, true }, PageCase { "more", 26, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowRefresh, aKeptTakeInsertsExactlyTheNewerTakes)
{
    keep(26, 10);
    const auto window = readWindow();
    // The first page holds 25 of the 26 takes. Two newer ones go in front, giving 27, and the
    // former first moves to index 2. A list read afresh would stop at 25, and one that also
    // fetched the oldest take would reach 28.
    const std::shared_ptr<Sample> newestBefore = window->samples().first();
    keep(2);
    // The takes are stored before the count rises, so the refresh it sets off finds both.
    dictation.setKept(dictation.kept() + 1);
    ASSERT_TRUE(waitUntil([&] { return window->samples().size() == 27; }));
    EXPECT_TRUE(window->samples()[2]->sameRecord(*newestBefore));
    EXPECT_EQ(window->samples()[0]->output(), QStringLiteral("take 1"));
    EXPECT_TRUE(window->more());
}

TEST_F(WindowRefresh, aSupersededRunChangesNothing)
{
    bool released = false;
    statistics.script.push_back(ScriptedStatistics::answersWhenReleased(dictated(900), released));
    statistics.script.push_back(ScriptedStatistics::answers(dictated(60)));
    const auto window = make();
    // The first run must have taken the held answer before the second starts, or the two would
    // swap their script entries.
    ASSERT_TRUE(waitUntil([&] { return statistics.calls == 1; }));
    window->raiseRevision();
    ASSERT_TRUE(waitUntil([&] { return window->hasStatistics(); }));
    released = true;
    // Both runs have answered by now, and draining gives the late one its chance to write. Its 900
    // seconds would replace the 60 and be enough to unlock insights, so both checks below would
    // catch it.
    ASSERT_TRUE(waitUntil([&] { return statistics.answered == 2; }));
    testing::drainEvents();
    EXPECT_EQ(window->statistics()->total().seconds, 60);
    EXPECT_FALSE(window->insightsUnlocked());
}

TEST_F(WindowRefresh, aFailureKeepsTheStatisticsAndTheMinutesAndNeverUnlocks)
{
    statistics.script = { ScriptedStatistics::answers(dictated(60)), ScriptedStatistics::fails(),
        ScriptedStatistics::answers(dictated(600)) };
    const auto window = shownWindow();
    // One minute of the ten needed is dictated, which leaves 9; the 600 seconds of the last answer
    // reach the limit exactly.
    EXPECT_EQ(window->insightsNote(), SidebarNote::locked(9));
    EXPECT_EQ(window->insightsState(), QStringLiteral("shown"));

    window->retry();
    ASSERT_TRUE(waitUntil([&] { return window->statisticsFailed(); }));
    EXPECT_EQ(window->statistics()->total().seconds, 60);
    EXPECT_EQ(window->insightsNote(), SidebarNote::locked(9));
    // The failure decides the state even though older statistics are still held.
    EXPECT_EQ(window->insightsState(), QStringLiteral("failed"));
    EXPECT_FALSE(window->insightsUnlocked());

    window->retry();
    ASSERT_TRUE(waitUntil([&] { return !window->statisticsFailed(); }));
    EXPECT_TRUE(window->insightsUnlocked());
    // Unlocked but not yet opened, the page carries the fresh note.
    EXPECT_EQ(window->insightsNote(), SidebarNote::fresh());
}

TEST_F(WindowRefresh, aFirstFailureShowsTheCardAndLocksWithoutMinutes)
{
    statistics.script = { ScriptedStatistics::fails() };
    const auto window = shownWindow();
    EXPECT_EQ(window->insightsState(), QStringLiteral("failed"));
    EXPECT_EQ(window->insightsNote(), SidebarNote::locked(std::nullopt));
}

TEST_F(WindowRefresh, revealingOpensSettingsOnlyWhenItTurnsOn)
{
    const auto window = make();
    window->revealingChanged(false);
    EXPECT_EQ(window->page(), Page::history);
    window->revealingChanged(true);
    EXPECT_EQ(window->page(), Page::settings);
}

TEST_F(WindowRefresh, aPageChangeStoresInsightsOpenedAndClosesTheLanguagesPage)
{
    // Stored before the window is built, since open() refuses a locked insights page.
    defaults().set(QStringLiteral("insightsUnlocked"), true);
    const auto window = make();
    window->setPage(Page::settings);
    window->setLanguagesOpen(true);
    EXPECT_EQ(window->heading(), QStringLiteral("Languages"));
    EXPECT_FALSE(window->insightsOpened());
    window->open(QStringLiteral("insights"));
    EXPECT_EQ(window->page(), Page::insights);
    EXPECT_FALSE(window->languagesOpen());
    EXPECT_TRUE(window->insightsOpened());
    EXPECT_FALSE(window->insightsNote());
}

TEST_F(WindowRefresh, aLockedInsightsPageCannotBeOpened)
{
    const auto window = make();
    window->open(QStringLiteral("insights"));
    EXPECT_EQ(window->page(), Page::history);
    EXPECT_FALSE(window->insightsOpened());
}

struct EventCase {
    const char* name;
    void (platform::CalendarEvents::*signal)();
};

class CalendarReruns : public WindowRefresh, public ::testing::WithParamInterface<EventCase> { };

TEST_P(CalendarReruns, theRefreshOnce)
{
    // Totals of 1 and 2 seconds tell the first run from the rerun.
    statistics.script = { ScriptedStatistics::answers(dictated(1)), ScriptedStatistics::answers(dictated(2)) };
    const auto window = shownWindow();
    ASSERT_EQ(statistics.calls, 1);
    // The parentheses are needed because a call binds tighter than the member pointer operator.
    Q_EMIT(calendar.*GetParam().signal)();
    ASSERT_TRUE(waitUntil([&] { return window->statistics()->total().seconds == 2; }));
    // A second rerun would arrive late, so events are drained before the calls are counted.
    testing::drainEvents();
    EXPECT_EQ(statistics.calls, 2);
    EXPECT_EQ(window->historyRevision(), 1);
}

INSTANTIATE_TEST_SUITE_P(Events, CalendarReruns,
    ::testing::Values(EventCase { "day", &platform::CalendarEvents::dayChanged },
        EventCase { "zone", &platform::CalendarEvents::zoneChanged },
        EventCase { "activation", &platform::CalendarEvents::activated }),
    [](const auto& info) { return std::string(info.param.name); });

class LaunchAtLogin : public ::testing::Test, public testing::WindowFixture { };

TEST_F(LaunchAtLogin, followsTheHandThenSettlesOnWhatTheSystemHolds)
{
    // Holds only while the fixture's fake is in place; the next test swaps in a real login item.
    auto& fake = static_cast<testing::FakeLoginItem&>(*loginItem);
    const auto window = make();
    window->setLaunchAtLogin(true);
    // The switch shows the new value at once, before the event loop has run; after draining, the
    // fake holds it too.
    EXPECT_TRUE(window->launchAtLogin());
    testing::drainEvents();
    EXPECT_TRUE(fake.on);
    EXPECT_TRUE(window->launchAtLogin());

    fake.on = false; // turned off elsewhere
    // Reading again lets the system's value win over the one the window last set.
    testing::finish(window->readLaunchAtLogin());
    EXPECT_FALSE(window->launchAtLogin());
}

TEST_F(LaunchAtLogin, anAutostartFolderThatCannotBeMadeShowsOnThenOff)
{
    // A plain file sits where the autostart folder belongs, so creating the folder fails whatever
    // the user's permissions are.
    QFile blocker(home.path() + QStringLiteral("/blocked/autostart"));
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Replaced before make(), so that the window works with this item from the start.
    loginItem = std::make_unique<platform::XdgLoginItem>(QStringLiteral("app.veltrin"), QStringLiteral("Veltrin"),
        QStringLiteral("/opt/Veltrin.app/Contents/bin/Veltrin"), home.path() + QStringLiteral("/blocked"));
    const auto window = make();
    QSignalSpy changes(window.get(), &MainWindow::launchAtLoginChanged);
    window->setLaunchAtLogin(true);
    EXPECT_TRUE(window->launchAtLogin());
    // The two changes are on, at once, and off, after the write has failed.
    ASSERT_TRUE(waitUntil([&] { return changes.size() == 2; }));
    EXPECT_FALSE(window->launchAtLogin());
}

class PreviewTask : public ::testing::Test, public testing::WindowFixture { };

TEST_F(PreviewTask, withAccessOnlyWakesTheCapture)
{
    cameraGranted = true;
    const auto window = make();
    testing::finish(window->preview());
    EXPECT_EQ(cameraRequests, 0);
    EXPECT_EQ(wakes, 1);
}

TEST_F(PreviewTask, withoutAccessAsksWakesAndKeepsTheAnswer)
{
    const auto window = make();
    testing::finish(window->preview());
    EXPECT_EQ(cameraRequests, 1);
    // The capture is woken even when access was refused.
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(window->cameraGranted());
    answer = true;
    testing::finish(window->preview());
    EXPECT_EQ(cameraRequests, 2);
    EXPECT_TRUE(window->cameraGranted());
    // The answer was kept, so the third preview asks no more: requests stay at 2 while wakes reach
    // 3, one for each preview.
    testing::finish(window->preview());
    EXPECT_EQ(cameraRequests, 2);
    EXPECT_EQ(wakes, 3);
}

} // namespace
} // namespace veltrin
