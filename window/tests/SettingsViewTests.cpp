// The Settings page drawn: without a QML warning, in both appearances, and
// the reveal bringing the Updates section's bottom to the view's.

#include "WindowFixture.hpp"

#include "dictation/Devices.hpp"
#include "platform/input/FakeKeySource.hpp"
#include "platform/media/DeviceList.hpp"
#include "tests/support/QmlFixture.hpp"
#include "tests/support/TestDevices.hpp"
#include "window/SettingsPage.hpp"
#include "window/WindowSettings.hpp"
#include "window/controls/ShortcutRecorder.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// Builds a SettingsPage over fakes, loads its QML view and checks the items and pictures that come
// out. A test first sets what the page will read, such as the session's reading, the stored theme
// or a pending reveal, then calls loadPage and looks items up by object name. The page's closures
// lead back into the fixture's own members, so a test steers the page by changing a member; a
// changed reading counts only after session.refresh().
class SettingsView : public testing::QmlFixture, public testing::WindowFixture {
protected:
    SettingsView()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
    }
    // The views go first, since their bindings read the page, and then the page, which holds a
    // reference to the window. Left to the language the order would be wrong: windows belongs to a
    // base class and would outlive both.
    ~SettingsView() override
    {
        windows.clear();
        page.reset();
        window.reset();
    }

    // Stores accent and theme before the page is made, so the page starts with them. Returns null
    // when the QML does not load. A second call destroys the previous page, so a test that loads
    // in a loop clears windows first.
    QQuickItem* loadPage(bool dark, const QString& accent = QStringLiteral("Pink"))
    {
        defaults().set(QStringLiteral("accent"), accent);
        defaults().set(QStringLiteral("theme"), dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
        // The closures capture the fixture, not the page, because the page does not exist yet. The
        // one for automatic checks reaches it through the member, so it must not be called before
        // this assignment is done.
        page = std::make_unique<SettingsPage>(SettingsPage::World {
            .window = *window,
            .defaults = defaults(),
            .format = { [] { return ModelState::downloading(0.423); }, [] { return true; }, [](bool) {} },
            .speaker = { [] { return ModelState::ready(); }, [] { return true; }, [](bool) {} },
            .devices = devices,
            .recorder = recorder,
            .clock = platform::ContinuousClock::shared(),
            .granted = [] { return QList<Input> { Input::microphone }; },
            .settle = [] {},
            .contact = [] {},
            .update = [] {},
            .check = [] {},
            .takeReveal = [this] { return std::exchange(revealing, false); },
            .setAutomaticChecks = [this](bool on) { page->followAutomaticChecks(on); }, // as the updater reports
            .session = &session,
        });
        page->setUpdate(
            SettingsPage::UpdateStage::downloading, 0.5, true, QStringLiteral("Version 2.1 is on its way."));
        // Has to come before load, as the QML text below names testPage. The context does not own
        // the page; the fixture does.
        engine->rootContext()->setContextProperty(QStringLiteral("testPage"), page.get());
        QQuickItem* view = load(QStringLiteral("import QtQuick\nimport Veltrin.Window\n"
                                               "SettingsPage { width: 700; height: 448; page: testPage }"),
            dark);
        if (view) {
            // Draws one frame now and then runs what that frame queued, so callers get a view that
            // is already laid out.
            view->window()->grabWindow();
            testing::drainEvents();
        }
        return view;
    }

    // Members are made in the order written: the page's world refers to the window, the recorder
    // needs the keys and the session's closures use the reading, so each is declared ahead of its
    // user.
    std::unique_ptr<MainWindow> window = make();
    testing::TestDevices& test = testing::TestDevices::install(); // before the list it feeds
    // The run's list, as the program has one: a refresh of Devices may still be
    // listing on a pool thread after the test's Devices is gone.
    platform::DeviceList& list = platform::DeviceList::shared();
    Devices devices { list, defaults() };
    platform::FakeKeySource keys;
    ShortcutRecorder recorder { keys, defaults(), WindowSettings::dictationShortcut, [] { return true; } };
    // Served by the keyboards and the virtual keyboard until a test says otherwise.
    SessionStatus::Reading reading { QStringLiteral("Wayland session"), { QStringLiteral("keyboards"), {} }, true,
        { QStringLiteral("virtual keyboard"), {} }, { QStringLiteral("data control"), {} }, {} };
    int askedAgain = 0;
    // The first closure hands out the reading as it stands at the call, so a test edits the member
    // and refreshes. The second plays the desktop being asked again: it counts the request,
    // withdraws the offer and puts another failure in place, which keeps the note up without its
    // button.
    SessionStatus session { [this] { return reading; },
        [this] {
            ++askedAgain;
            reading.pasteAskable = false;
            reading.paste.failure = QStringLiteral("The desktop portal is opening a remote desktop keyboard.");
        } };
    std::unique_ptr<SettingsPage> page;
    // Handed over by takeReveal, which clears it in the same step, so one request gives one
    // reveal.
    bool revealing = false;
};

// The item named `name` among the visual descendants of `item`.
QQuickItem* named(QQuickItem* item, const QString& name)
{
    // Covers both ends of the search: null goes back as null, and the item itself counts as a
    // match. Otherwise the children are searched depth first and the first match wins.
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = named(child, name))
            return found;
    }
    return nullptr;
}

// What the session lacks shows under the shortcut, in the back end's own
// words, and goes once it is served; presses alone change the shortcut's line.
TEST_F(SettingsView, saysWhatTheSessionLacksAndWhatToDo)
{
    const QString group = QStringLiteral(
        "The keyboards cannot be read: join the input group with “sudo usermod -aG input $USER”, then log out and "
        "in again.");
    const QString consent = QStringLiteral("The desktop asked whether Veltrin may control the keyboard: grant it "
                                           "in the desktop's dialog.");
    // The second text is the failure. While it is not empty the part counts as unserved and its
    // note shows; clearing it below takes the note away.
    reading.shortcut = { QStringLiteral("none"), group };
    reading.paste = { QStringLiteral("desktop portal's remote desktop keyboard"), consent };
    session.refresh();
    QQuickItem* view = loadPage(false);
    ASSERT_NE(view, nullptr) << warnings.join(QLatin1Char('\n')).toStdString();
    render(*view, false, QStringLiteral("settings-session-lacks"));
    QQuickItem* shortcut = named(view, QStringLiteral("shortcutProblem"));
    QQuickItem* paste = named(view, QStringLiteral("pasteProblem"));
    // Both pointers are used below, so a missing note has to end the test here.
    ASSERT_TRUE(shortcut && paste);
    EXPECT_EQ(shortcut->property("subtitle").toString(), group);
    EXPECT_EQ(paste->property("subtitle").toString(), consent);
    EXPECT_EQ(shortcut->property("title").toString(), QStringLiteral("Shortcut Not Watched"));

    // The user joined the group and granted the portal; the portal gives presses alone.
    reading.shortcut = { QStringLiteral("desktop portal"), {} };
    reading.releases = false;
    reading.paste.failure.clear();
    session.refresh();
    testing::drainEvents();
    // The search ignores visibility, so this asks for the note to be gone from the tree and not
    // merely hidden.
    EXPECT_FALSE(named(view, QStringLiteral("shortcutProblem")));
    EXPECT_FALSE(named(view, QStringLiteral("pasteProblem")));
    auto* field = named(view, QStringLiteral("shortcutField"));
    ASSERT_TRUE(field && field->parentItem());
    // The row holding the field: its subtitle says how the shortcut works now.
    QQuickItem* row = field->parentItem();
    // An item without such a property gives an invalid value, so the climb stops at the first
    // ancestor that declares a subtitle, even an empty one.
    while (row && !row->property("subtitle").isValid())
        row = row->parentItem();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->property("subtitle").toString(), SessionStatus::pressesSubtitle);
    // The line above compares with the constant itself and would pass for any wording; this one
    // holds the wording.
    EXPECT_TRUE(
        SessionStatus::pressesSubtitle.contains(QStringLiteral("starts and stops a take on successive presses")));
    render(*view, false, QStringLiteral("settings-session-presses"));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// A refusal of the desktop's dialog stands until the user asks again, from
// the note that says so; asked, the offer goes.
TEST_F(SettingsView, offersToAskAgainAfterARefusedDialog)
{
    const QString refused = QStringLiteral("You did not allow Veltrin to control the keyboard: the desktop's dialog "
                                           "was dismissed or denied.");
    reading.paste = { QStringLiteral("desktop portal's remote desktop keyboard"), refused };
    reading.pasteAskable = true;
    session.refresh();
    QQuickItem* view = loadPage(false);
    ASSERT_NE(view, nullptr) << warnings.join(QLatin1Char('\n')).toStdString();
    render(*view, false, QStringLiteral("settings-paste-refused"));
    QQuickItem* note = named(view, QStringLiteral("pasteProblem"));
    QQuickItem* ask = named(view, QStringLiteral("askAgain"));
    ASSERT_TRUE(note && ask);
    EXPECT_EQ(note->property("subtitle").toString(), refused);
    EXPECT_TRUE(ask->isVisible());
    // Raises the button's signal directly, so the test depends neither on the button's place nor
    // on scrolling to it.
    ASSERT_TRUE(QMetaObject::invokeMethod(ask, "clicked"));
    testing::drainEvents();
    EXPECT_EQ(askedAgain, 1);
    // Looked up afresh, since the note may have been rebuilt when the reading changed.
    ask = named(view, QStringLiteral("askAgain"));
    ASSERT_TRUE(ask);
    EXPECT_FALSE(ask->isVisible());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SettingsView, drawsInBothAppearancesAndAccents)
{
    for (const bool dark : { false, true }) {
        for (const QString& accent : { QStringLiteral("Pink"), QStringLiteral("Jade") }) {
            // The old view must go before loadPage replaces the page it is bound to.
            windows.clear();
            QQuickItem* view = loadPage(dark, accent);
            ASSERT_NE(view, nullptr) << warnings.join(QLatin1Char('\n')).toStdString();
            const QImage image = render(*view, dark, QStringLiteral("settings-") + accent.toLower());
            // A floor that tells a drawn page from a blank one; it says nothing about what was
            // drawn.
            EXPECT_GT(inkedPixels(image), 1000);
            page->accent()->open();
            testing::drainEvents();
            render(*view, dark, QStringLiteral("settings-dropdown-") + accent.toLower());
            page->accent()->close();
        }
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(SettingsView, theAutomaticChecksSwitchShowsTheUpdatersSettingAndTurnsItOff)
{
    QQuickItem* view = loadPage(false);
    ASSERT_NE(view, nullptr) << warnings.join(QLatin1Char('\n')).toStdString();
    auto* toggle = view->findChild<QQuickItem*>(QStringLiteral("automaticChecks"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->property("checked").toBool());
    // Plays a report from the updater, with no user involved: the switch has to follow it.
    page->followAutomaticChecks(false);
    EXPECT_FALSE(toggle->property("checked").toBool()) << "the switch follows the updater's report";
    page->followAutomaticChecks(true);
    // Two calls stand in for a user's click: the first flips the switch, the second announces it.
    // The page then calls setAutomaticChecks, whose closure reports back through
    // followAutomaticChecks, and only that report makes automaticChecks() false.
    QMetaObject::invokeMethod(toggle, "toggle");
    QMetaObject::invokeMethod(toggle, "toggled");
    EXPECT_FALSE(page->automaticChecks()) << "a toggle turns the background checks off";
    EXPECT_FALSE(toggle->property("checked").toBool());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// The accent's list open over the page, and the question before video
// dictation goes off, in both appearances.
TEST_F(SettingsView, drawsTheOpenAccentListAndTheVideoOffQuestion)
{
    for (const bool dark : { false, true }) {
        windows.clear();
        QQuickItem* view = loadPage(dark);
        ASSERT_NE(view, nullptr) << warnings.join(QLatin1Char('\n')).toStdString();
        auto* accent = view->findChild<QQuickItem*>(QStringLiteral("accent"));
        ASSERT_NE(accent, nullptr);
        // Measured against the content item, so the result does not depend on how far the page is
        // scrolled.
        const double accentY = accent->mapToItem(view->property("contentItem").value<QQuickItem*>(), QPointF()).y();
        view->setProperty("contentY",
            SettingsPage::revealY(accentY + 120, view->height(), view->property("contentHeight").toDouble()));
        page->accent()->open();
        // Opening is waited for, as the picture below would otherwise miss the list.
        ASSERT_TRUE(testing::waitUntil([&] { return page->accent()->isOpen(); }));
        view->window()->grabWindow();
        testing::drainEvents();
        render(*view, dark, QStringLiteral("settings-accent-open"));
        page->accent()->close();

        window->setConfirmingVideoOff(true);
        view->window()->grabWindow();
        testing::drainEvents();
        const QImage asked = render(*view, dark, QStringLiteral("settings-video-off"));
        EXPECT_GT(inkedPixels(asked), 1000);
        // The question was raised on the window, yet it is answered through the page, so this also
        // checks that the page passes the answer on.
        page->keepVideo();
        EXPECT_FALSE(window->confirmingVideoOff());
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// In the window the page starts below the 52-point band and scrolls under it:
// the band's shade follows its flickable.
TEST_F(SettingsView, startsBelowTheWindowsBandAndScrollsUnderIt)
{
    QQuickItem* view = loadPage(false);
    ASSERT_NE(view, nullptr) << warnings.join(QLatin1Char('\n')).toStdString();
    // The page is its own flickable, which is what the band's shade has to watch.
    EXPECT_EQ(view->property("flickable").value<QObject*>(), view);
    auto* first = view->findChild<QQuickItem*>(QStringLiteral("shortcutField"));
    ASSERT_TRUE(first);
    const double top = first->mapToItem(view, QPointF(0, 0)).y();
    EXPECT_GE(top, 52 + 8);
    // Without the inset the field has to rise by the whole band: one that stood at 60 must land at
    // 8, give or take half a point.
    view->setProperty("topInset", 0);
    testing::drainEvents();
    EXPECT_NEAR(first->mapToItem(view, QPointF(0, 0)).y(), top - 52, 0.5);
}

TEST_F(SettingsView, theRevealBringsTheUpdatesBottomToTheViews)
{
    revealing = true; // already asked for when the page is made
    QQuickItem* view = loadPage(false);
    ASSERT_NE(view, nullptr) << warnings.join(QLatin1Char('\n')).toStdString();
    QQuickItem* updates = nullptr;
    // The reveal happens some time after loading, so the wait is for the section to exist and for
    // the page to have left its top.
    ASSERT_TRUE(testing::waitUntil([&] {
        updates = view->findChild<QQuickItem*>(QStringLiteral("updates"));
        return updates && view->property("contentY").toDouble() > 0;
    }));
    EXPECT_FALSE(revealing);
    // The section's lower edge in the view's coordinates; in a view 448 high it must lie between
    // 447 and 449.
    const QPointF bottom = updates->mapToItem(view, QPointF(0, updates->height()));
    EXPECT_NEAR(bottom.y(), view->height(), 1);
    render(*view, false, QStringLiteral("settings-revealed"));

    // What is above the section growing after the reveal (a card arriving)
    // leaves the section where it was revealed, until the user scrolls.
    view->setProperty("topInset", 52 + 160);
    // Worked out anew at each call, because the layout is still moving while the wait below runs.
    const auto end = [&] { return updates->mapToItem(view, QPointF(0, updates->height())).y(); };
    EXPECT_TRUE(testing::waitUntil([&] { return std::abs(end() - view->height()) <= 1; })) << end();
    // A flickable gives this signal when the user starts to move it, and setting contentY alone
    // does not. Without it the page could not tell the scroll from its own and would be right to
    // hold the section in place.
    QMetaObject::invokeMethod(view, "movementStarted");
    view->setProperty("contentY", 0);
    view->setProperty("topInset", 52);
    testing::drainEvents();
    EXPECT_EQ(view->property("contentY").toDouble(), 0) << "a reveal the user scrolled away from came back";
}

} // namespace
} // namespace veltrin
