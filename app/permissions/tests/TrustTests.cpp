/*
 * Drives the trust guide one check at a time on a fake desktop and clock, and compares the panel's
 * visibility, place and colours and the telemetry row left at the end. A test sets the window
 * list, calls ask and runs through a numbered check; what it changes in between takes effect at
 * the next one. The theme tests build on the same fixture and read colours from the panel on
 * screen. The panel's frame and the choice of the settings window are tested as plain functions,
 * with no guide running.
 */
#include "app/permissions/Trust.hpp"
#include "app/permissions/tests/Fakes.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/DesktopSettings.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/UiQml.hpp"
#include "tests/support/EventLoop.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Refers to the plugin by name so that a static link keeps it; otherwise the QML module could not
// be found at run time.
Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_App_PermissionsPlugin)

namespace veltrin {
namespace {

using platform::WindowInfo;
using platform::WindowList;
using testing::Answers;
using testing::FakeDesktop;
using testing::nextCheck;

// Matches compact JSON, with no blank after the colon.
const QByteArray grantedTrue = "\"granted\":true";
const QByteArray grantedFalse = "\"granted\":false";

// A desktop that names no colour scheme: following it, the palette decides.
class SchemelessDesktop final : public platform::DesktopSettings {
public:
    [[nodiscard]] platform::ColorScheme colorScheme() const override { return platform::ColorScheme::noPreference; }
    [[nodiscard]] std::optional<bool> animationsEnabled() const override { return std::nullopt; }
};

// The app's appearance, registered for the views as VeltrinApp registers it.
platform::Appearance& appearance()
{
    static SchemelessDesktop desktop;
    // The comma expression runs the call once, as part of initializing a static, and yields true.
    // It stands before the Appearance so that the desktop is installed by the time that is built.
    static const bool installed = (platform::DesktopSettings::setShared(&desktop), true);
    Q_UNUSED(installed);
    static platform::Appearance instance;
    static platform::ReduceMotion reduceMotion;
    // The views are registered with references to both objects, which is why they are statics that
    // last to the end of the run.
    static const bool registered = (platform::registerUiQmlTypes(instance, reduceMotion), true);
    Q_UNUSED(registered);
    return instance;
}

class TrustGuide : public ::testing::Test {
protected:
    // The QML types have to be registered before a test calls ask and the panel's content loads.
    TrustGuide() { appearance(); }

    void TearDown() override
    {
        // Ends a guide a failed test left running.
        desktop.grant(Permission::accessibility, true);
        while (trust.isRunning())
            nextCheck(clock, trust);
    }

    // Runs checks up to and including check number `last` (from 0).
    void runThroughCheck(int last)
    {
        // The count runs on through the whole test: after runThroughCheck(0), runThroughCheck(100)
        // runs the 100 checks numbered 1 to 100. It stops early once the guide has ended.
        while (m_checks <= last && trust.isRunning()) {
            nextCheck(clock, trust);
            ++m_checks;
        }
    }

    // There is no panel once the guide has ended, so the pointer is tested first.
    bool panelShown() const { return trust.panel() && trust.panel()->isVisible(); }

    // trust refers to desktop and clock and so follows them. Answers counts the rows present when
    // the fixture is built, before the test records any.
    FakeDesktop desktop;
    testing::FakeClock clock;
    Trust trust { desktop, desktop, clock };
    Answers answers;
    int m_checks = 0;
};

TEST_F(TrustGuide, OpensTheAccessibilitySettingsAndShowsNothingBeforeTheFirstCheck)
{
    trust.ask();
    EXPECT_EQ(desktop.opened(), QStringList { QStringLiteral("settings:accessibility") });
    ASSERT_TRUE(trust.isRunning());
    // The settings window is in front from here on, yet the clock has not moved, so handling
    // events alone must not show the panel.
    desktop.setWindows(testing::settingsInFront());
    testing::drainEvents();
    EXPECT_FALSE(panelShown());
    // The panel must leave the keyboard focus with the settings window it lies over.
    EXPECT_TRUE(trust.panel()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
}

TEST_F(TrustGuide, TrustGrantedClosesAtTheNextCheckRecordsAndActivates)
{
    desktop.setWindows(testing::settingsInFront());
    trust.ask();
    runThroughCheck(2);
    EXPECT_TRUE(panelShown());
    // Granted between checks 2 and 3; the guide learns of it at check 3.
    desktop.grant(Permission::accessibility, true);
    runThroughCheck(3);
    EXPECT_FALSE(trust.isRunning());
    EXPECT_EQ(trust.panel(), nullptr);
    EXPECT_EQ(desktop.activations, 1);
    const QList<QByteArray> rows = answers.recorded();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].contains(grantedTrue)) << rows[0].constData();
    EXPECT_TRUE(rows[0].contains("\"permission\":\"accessibility\"")) << rows[0].constData();
}

TEST_F(TrustGuide, SettingsNeverInFrontGivesUpAtThe77thCheck)
{
    desktop.setWindows(testing::settingsBehind());
    trust.ask();
    // Checks are numbered from 0, so the 77th has the number 76. One check earlier the guide must
    // still be running with nothing recorded.
    runThroughCheck(Trust::lastUnplacedCheck - 1);
    EXPECT_TRUE(trust.isRunning());
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(answers.recorded().isEmpty());
    runThroughCheck(Trust::lastUnplacedCheck);
    EXPECT_FALSE(trust.isRunning());
    // Giving up leaves the user where they are; the application is brought forward on a grant, as
    // the earlier test shows.
    EXPECT_EQ(desktop.activations, 0);
    const QList<QByteArray> rows = answers.recorded();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].contains(grantedFalse)) << rows[0].constData();
}

TEST_F(TrustGuide, PlacedOnceHidesWhileBehindAndStopsAtThe600thCheck)
{
    const QRect window(100, 50, 900, 700);
    desktop.setWindows(testing::settingsInFront(window));
    trust.ask();
    runThroughCheck(0);
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(trust.panel()->geometry(), Trust::panelFrame(window));

    desktop.setWindows(testing::settingsBehind());
    // Check 100 lies beyond the limit for a panel that was never placed. Having been placed once,
    // the guide goes on and merely hides the panel.
    runThroughCheck(100);
    EXPECT_TRUE(trust.isRunning());
    EXPECT_FALSE(panelShown());

    const QRect moved(300, 80, 1000, 800);
    // Back in front at another place and size, the window must get a frame computed anew, not the
    // first one shown again.
    desktop.setWindows(testing::settingsInFront(moved));
    runThroughCheck(101);
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(trust.panel()->geometry(), Trust::panelFrame(moved));

    // No window list at all is a different case from a list with the settings window behind; it
    // must not end the guide early either.
    desktop.setWindows(std::nullopt);
    runThroughCheck(Trust::lastCheck - 1);
    EXPECT_TRUE(trust.isRunning());
    EXPECT_TRUE(answers.recorded().isEmpty());
    runThroughCheck(Trust::lastCheck);
    EXPECT_FALSE(trust.isRunning());
    const QList<QByteArray> rows = answers.recorded();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].contains(grantedFalse)) << rows[0].constData();
}

TEST_F(TrustGuide, StillInFrontAtThe600thCheckEndsUngranted)
{
    desktop.setWindows(testing::settingsInFront());
    trust.ask();
    // A visible panel does not extend the time: the last check ends the guide all the same.
    runThroughCheck(Trust::lastCheck - 1);
    EXPECT_TRUE(panelShown());
    runThroughCheck(Trust::lastCheck);
    EXPECT_FALSE(trust.isRunning());
    ASSERT_EQ(answers.recorded().size(), 1);
    EXPECT_TRUE(answers.recorded()[0].contains(grantedFalse));
}

TEST_F(TrustGuide, AskingAgainReplacesThePanelAndTheFirstGuideRecordsNothing)
{
    desktop.setWindows(testing::settingsInFront());
    trust.ask();
    runThroughCheck(0);
    // A QPointer turns null when its window is deleted, which shows below that the old panel is
    // gone as soon as ask returns.
    QPointer<QWindow> first = trust.panel();
    ASSERT_TRUE(panelShown());

    trust.ask();
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(trust.panel(), nullptr);
    ASSERT_TRUE(testing::waitUntil([this] { return clock.sleepers() == 1; })); // the first task is gone
    // The second guide's panel waits for its own first check, although the settings window is
    // already in front.
    EXPECT_FALSE(panelShown());
    EXPECT_TRUE(answers.recorded().isEmpty());
    EXPECT_EQ(desktop.opened().size(), 2);

    desktop.grant(Permission::accessibility, true);
    nextCheck(clock, trust);
    EXPECT_FALSE(trust.isRunning());
    // A single row for two calls of ask: the guide that was replaced adds none.
    EXPECT_EQ(answers.recorded().size(), 1);
}

// The window manager counts device pixels; the 300-point rule and the panel
// count points. Also run on a screen of two pixels per point.
TEST_F(TrustGuide, MeasuresTheSettingsWindowInPoints)
{
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    const auto inPixels = [ratio](const QRect& points) {
        return QRectF(points.x() * ratio, points.y() * ratio, points.width() * ratio, points.height() * ratio).toRect();
    };
    // At a ratio of 2 the window is 1800 by 500 pixels. Taken as points, its height would pass the
    // 300 rule, but it is 250 points tall and the panel stays hidden. At a ratio of 1 pixels and
    // points agree.
    desktop.setWindows(testing::settingsInFront(inPixels(QRect(100, 50, 900, 250))));
    trust.ask();
    runThroughCheck(0);
    EXPECT_FALSE(panelShown());

    const QRect window(100, 50, 900, 700);
    desktop.setWindows(testing::settingsInFront(inPixels(window)));
    runThroughCheck(1);
    ASSERT_TRUE(panelShown());
    EXPECT_EQ(trust.panel()->geometry(), Trust::panelFrame(window));
}

TEST(TrustPanel, ShowsTheGuideContent)
{
    appearance();
    FakeDesktop desktop;
    testing::FakeClock clock;
    Trust trust(desktop, desktop, clock);
    trust.ask();
    ASSERT_TRUE(trust.panel());
    // panel() is a plain QWindow to its callers, and the content item is reached through
    // QQuickWindow.
    auto* view = qobject_cast<QQuickWindow*>(trust.panel());
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->contentItem()->childItems().size() > 0) << "TrustPlate did not load";
    desktop.grant(Permission::accessibility, true);
    nextCheck(clock, trust);
    EXPECT_FALSE(trust.isRunning());
}

struct ThemeCase {
    const char* name;
    QColor desktopWindow; // the desktop palette's window colour
    // Three states: true for dark, false for light, and nullopt to leave the decision to the
    // desktop, here its palette.
    std::optional<bool> theme; // the app's Theme setting: dark, light, or follow the desktop
    bool dark;
};

class TrustPlateTheme : public TrustGuide, public ::testing::WithParamInterface<ThemeCase> {
protected:
    void TearDown() override
    {
        // Ends the guide first, so that its panel is gone before the looks are reset. The
        // appearance and the palette are shared by the whole run and would otherwise carry over
        // into later tests.
        TrustGuide::TearDown();
        appearance().setChoice(std::nullopt);
        QGuiApplication::setPalette(QPalette());
    }

    // The plate's text "Drag Veltrin up into the list".
    static QObject* words(QObject* root)
    {
        for (auto* item : root->findChildren<QQuickItem*>())
            if (item->property("text").toString() == QStringLiteral("Drag Veltrin up into the list"))
                return item;
        return nullptr;
    }
};

// The card's bottom padding, away from its rounded corners and the drag well.
QColor cardColour(QQuickWindow& panel)
{
    const QImage shot = panel.grabWindow();
    // Samples the middle column, 20 pixels above the lower edge: in an image of 669 by 448 that is
    // the pixel at 334, 428.
    return shot.pixelColor(shot.width() / 2, shot.height() - 16 - 4);
}

TEST_P(TrustPlateTheme, TakesItsLooksFromTheAppsTheme)
{
    // A QPalette built from one colour uses it for the window too and derives the others, so the
    // case's colour decides whether the desktop counts as dark.
    QGuiApplication::setPalette(QPalette(GetParam().desktopWindow));
    appearance().setChoice(GetParam().theme);
    desktop.setWindows(testing::settingsInFront());
    trust.ask();
    runThroughCheck(0);
    ASSERT_TRUE(panelShown());
    auto* panel = qobject_cast<QQuickWindow*>(trust.panel());
    ASSERT_TRUE(panel);
    QObject* text = words(panel->contentItem());
    ASSERT_TRUE(text);

    const bool dark = GetParam().dark;
    // A dark plate has a dark card and light text. Both comparisons are held against the same
    // flag, so a card and text that are both light or both dark fail.
    EXPECT_EQ(cardColour(*panel).lightnessF() < 0.5, dark);
    EXPECT_EQ(text->property("color").value<QColor>().lightnessF() > 0.5, dark);

    appearance().setChoice(!dark); // a later change of the setting reaches the shown plate
    testing::drainEvents();
    EXPECT_EQ(cardColour(*panel).lightnessF() < 0.5, !dark);
    EXPECT_EQ(text->property("color").value<QColor>().lightnessF() > 0.5, !dark);
}

// The first two rows set the theme against the desktop, so a plate that followed the palette would
// fail them. The last two leave it unset, and the palette decides: 240 is light, 20 is dark.
INSTANTIATE_TEST_SUITE_P(Themes, TrustPlateTheme,
    ::testing::Values(ThemeCase { "darkOnALightDesktop", QColor(240, 240, 240), true, true },
        ThemeCase { "lightOnADarkDesktop", QColor(20, 20, 20), false, false },
        ThemeCase { "followingALightDesktop", QColor(240, 240, 240), std::nullopt, false },
        ThemeCase { "followingADarkDesktop", QColor(20, 20, 20), std::nullopt, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrustPanelFrame, InsetsTheSettingsWindow)
{
    // The left edge moves in by 227 and the top by 95, while the right edge ends 4 and the bottom
    // 157 short of the window's. For the first window the width is 900 - 227 - 4 = 669 and the
    // height 700 - 95 - 157 = 448.
    EXPECT_EQ(Trust::panelFrame(QRect(100, 50, 900, 700)), QRect(327, 145, 669, 448));
    EXPECT_EQ(Trust::panelFrame(QRect(0, 0, 1280, 800)), QRect(227, 95, 1049, 548));
}

struct MatchCase {
    const char* name;
    WindowList list;
    // nullopt where no window qualifies, so that the panel has nothing to be placed over.
    std::optional<QRect> found;
};

constexpr qint64 settings = FakeDesktop::settingsPid;
const QRect big(100, 50, 900, 700);

// Size is compared by area. In tieEarlierWins 600 by 400 and 400 by 600 both make 240000, and the
// earlier one in the list is taken. In notTheLargest the window in front has 240000 against 630000
// for the other, and the result is none instead of the larger one behind.
class SettingsWindowMatch : public ::testing::TestWithParam<MatchCase> { };

TEST_P(SettingsWindowMatch, FindsOnlyTheLargestSettingsWindowInFront)
{
    // The test for the settings application is passed in, so the choice can be checked without a
    // desktop.
    const auto isSettings = [](qint64 pid) { return pid == settings; };
    EXPECT_EQ(Trust::settingsWindow(GetParam().list, isSettings), GetParam().found);
}

// Each window is an id, a process, a frame and whether it is on the normal layer; the active id
// follows the list. An active id on the normal layer decides which window is in front, even
// against the stacking order. With none given, or with one above the normal layer, the first
// normal window in the list counts. A height of 300 is too small and 301 is enough. A window
// without a process id cannot match.
INSTANTIATE_TEST_SUITE_P(Table, SettingsWindowMatch,
    ::testing::Values(MatchCase { "inFront", { { { 1, settings, big, true } }, 1 }, big },
        MatchCase {
            "inFrontWithoutActive", { { { 1, settings, big, true }, { 2, 7, big, true } }, std::nullopt }, big },
        MatchCase { "behindAnother", { { { 2, 7, big, true }, { 1, settings, big, true } }, 2 }, std::nullopt },
        MatchCase { "activeWinsOverStacking", { { { 2, 7, big, true }, { 1, settings, big, true } }, 1 }, big },
        MatchCase { "aboveLayerIgnored", { { { 3, 7, big, false }, { 1, settings, big, true } }, std::nullopt }, big },
        MatchCase { "activeAboveLayerIgnored", { { { 3, 7, big, false }, { 1, settings, big, true } }, 3 }, big },
        MatchCase { "exactly300Tall", { { { 1, settings, QRect(0, 0, 800, 300), true } }, 1 }, std::nullopt },
        MatchCase { "301Tall", { { { 1, settings, QRect(0, 0, 800, 301), true } }, 1 }, QRect(0, 0, 800, 301) },
        MatchCase { "notTheLargest",
            { { { 1, settings, QRect(0, 0, 600, 400), true }, { 2, settings, big, true } }, 1 }, std::nullopt },
        MatchCase { "tieEarlierWins",
            { { { 1, settings, QRect(0, 0, 600, 400), true }, { 2, settings, QRect(50, 50, 400, 600), true } }, 1 },
            QRect(0, 0, 600, 400) },
        MatchCase { "noPid", { { { 1, std::nullopt, big, true } }, 1 }, std::nullopt },
        MatchCase { "emptyFrame", { { { 1, settings, QRect(0, 0, 0, 0), true } }, 1 }, std::nullopt },
        MatchCase { "noWindows", { {}, std::nullopt }, std::nullopt },
        MatchCase { "onlyAboveLayer", { { { 1, settings, big, false } }, 1 }, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrin
