// The reveal's page as a view, offscreen: each screen with its footer in
// both appearances with a pink and a jade accent (PNGs under test-output, at
// two device pixels per point in the scaled run), the footer's parts, the
// strip's presses and the fills drawn, and Return, which presses the button
// on every screen but the last.

#include "onboarding/controls/Feedback.hpp"
#include "personal/reveal/PersonalIntro.hpp"
#include "personal/reveal/RevealWindow.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/media/SoundFile.hpp"
#include "platform/ui/Haptics.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/QmlFixture.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QQmlContext>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

// Loads the reveal's page offscreen around a real PersonalIntro and checks both directions: what
// the items show for the intro's state, and what presses on the items do to it. The fixture holds
// the intro, its services and two counters. show() builds a fresh intro and page, and the tests
// then drive them by calls, clicks or Return and read items found by object name. Reduced motion
// stays on unless a test turns it off before show(). The RevealWindow tests need no page: they
// place plain windows and let queued work run before reading positions.
Q_IMPORT_QML_PLUGIN(Veltrin_Personal_RevealPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_ControlsPlugin)

using namespace veltrin;
using namespace std::chrono_literals;

namespace {

// Both lists are filled, which gives the intro three screens; with both empty it has one.
// Replacement ranges are half-open: "pria" takes 17 to 21.
ModelReport report()
{
    return { 0.052, 0.031,
        { { QStringLiteral("Send the deck to pria before the stand up"), { { 17, 21, QStringLiteral("Priya") } } },
            { QStringLiteral("The cube cluster is down again"), { { 4, 8, QStringLiteral("kube") } } } },
        { { QStringLiteral("jira"), QStringLiteral("Jira"), 14 }, { QStringLiteral("cube"), QStringLiteral("kube"), 9 },
            { QStringLiteral("pria"), QStringLiteral("Priya"), 5 } } };
}

class IntroView : public veltrin::testing::QmlFixture {
protected:
    IntroView()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        reduceMotion().setOverride(true); // every screen drawn at rest
    }
    ~IntroView() override
    {
        // The views refer to the intro, so they go first. Left to the base class, they would
        // outlive the intro, feedback and clock, which are destroyed before it.
        windows.clear();
        intro.reset();
        reduceMotion().setOverride(std::nullopt);
    }

    platform::ReduceMotion& reduceMotion()
    {
        // Fetches the engine's own singleton, the instance the page's QML reads, so an override
        // set here reaches the page. The module must be registered by then, as the result is
        // dereferenced unchecked.
        const int type = qmlTypeId("Veltrin.Platform.Ui", 1, 0, "ReduceMotion");
        return *engine->singletonInstance<platform::ReduceMotion*>(type);
    }

    QQuickItem* show(ModelReport given, bool dark)
    {
        // The previous page goes before its intro is replaced, otherwise it would refer to a
        // deleted object.
        windows.clear();
        intro = std::make_unique<PersonalIntro>(std::move(given),
            PersonalIntro::Services { feedback, clock, platform::Defaults::standard(), [this] { ++accepted; },
                [this] { ++declined; }, [] {} });
        // Set before load(), since the page looks up theIntro while it is being created.
        engine->rootContext()->setContextProperty(QStringLiteral("theIntro"), intro.get());
        return load(QStringLiteral("import Veltrin.Personal.Reveal\nPersonalIntroView { intro: theIntro }"), dark);
    }

    // The item named `name` in the tree of visual children (a repeater's
    // delegates are not the page's object children).
    static QQuickItem* child(QQuickItem& root, const QString& name)
    {
        // Searches depth first and returns the first match, or null. The root itself is not
        // tested, so callers can look for a part inside an item they already hold.
        for (QQuickItem* item : root.childItems()) {
            if (item->objectName() == name)
                return item;
            if (QQuickItem* found = child(*item, name))
                return found;
        }
        return nullptr;
    }

    // Return goes to the window's shortcuts only while it is active.
    static bool activated(QQuickItem& root)
    {
        // Activation is only a request to the window system, hence the wait. Tests assert the
        // result before sending Return.
        root.window()->requestActivate();
        return veltrin::testing::waitUntil([&] { return root.window()->isActive(); });
    }

    static QString suffix(QQuickItem& item)
    {
        // Keeps the images of a scaled run apart from those of a plain one, for example "@2x" and
        // "@1x".
        return QStringLiteral("@%1x").arg(item.window()->effectiveDevicePixelRatio());
    }

    static void click(QQuickItem& item)
    {
        // The mouse event takes window coordinates, so the item's centre is mapped out of its own
        // coordinates first. The item must already be in a window.
        const QPointF centre = item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
        QTest::mouseClick(item.window(), Qt::LeftButton, {}, centre.toPoint());
    }

    veltrin::testing::TemporaryHome home; // the defaults the accent is read from
    veltrin::testing::FakeClock clock;
    platform::RecordingHaptics haptics;
    platform::SoundFile silence { QString() };
    // Built from the haptics and sound above, so it must be declared after them. The intro comes
    // later still and is therefore destroyed before the services it was given.
    Feedback feedback { haptics, silence };
    std::unique_ptr<PersonalIntro> intro;
    int accepted = 0;
    int declined = 0;
};

TEST_F(IntroView, drawsEachScreenWithItsFooterInBothAppearancesAndAccents)
{
    for (const char* accent : { "Pink", "Jade" }) {
        // The accent is written before the page is built, and each appearance gets a new page.
        platform::Defaults::standard().set(QStringLiteral("accent"), QString::fromLatin1(accent));
        for (const bool dark : { false, true }) {
            QQuickItem* root = show(report(), dark);
            ASSERT_TRUE(root);
            EXPECT_EQ(root->size(), QSizeF(680, 448));
            ASSERT_EQ(intro->count(), 3);
            for (int screen = 0; screen < 3; ++screen) {
                intro->press(screen);
                // Lets queued updates run before visibility is read and the page is drawn.
                veltrin::testing::drainEvents();
                QQuickItem* notNow = child(*root, QStringLiteral("notNow"));
                ASSERT_TRUE(notNow);
                EXPECT_EQ(notNow->isVisible(), screen == 2);
                const QString name = QStringLiteral("reveal-%1-%2").arg(screen + 1).arg(QString::fromLatin1(accent));
                const QImage image = render(*root, dark, name + suffix(*root));
                // Catches a page that loads without errors but draws little or nothing.
                EXPECT_GT(inkedPixels(image), 5000) << qPrintable(name);
            }
        }
    }
}

TEST_F(IntroView, theFooterStepsAndAnswers)
{
    QQuickItem* root = show(report(), false);
    ASSERT_TRUE(root);
    QQuickItem* primary = child(*root, QStringLiteral("primary"));
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->size(), QSizeF(116, 36));
    EXPECT_EQ(primary->property("text").toString(), QStringLiteral("Continue"));

    ASSERT_TRUE(activated(*root));
    QTest::keyClick(root->window(), Qt::Key_Return);
    EXPECT_EQ(intro->at(), 1);
    ASSERT_TRUE(child(*root, QStringLiteral("bar2")));
    click(*child(*root, QStringLiteral("bar2")));
    EXPECT_EQ(intro->at(), 2);
    EXPECT_EQ(primary->property("text").toString(), QStringLiteral("Upgrade"));
    // On the last screen Return must leave both the step and the counters alone; only a click on
    // the button accepts.
    QTest::keyClick(root->window(), Qt::Key_Return);
    EXPECT_EQ(accepted, 0) << "Return never accepts";

    QQuickItem* bar = child(*root, QStringLiteral("bar2"));
    ASSERT_TRUE(bar);
    // The current screen's bar is 42 wide, while the fill of the screen already passed is 12.
    EXPECT_TRUE(veltrin::testing::waitUntil([&] { return bar->width() == 42; }));
    EXPECT_EQ(child(*bar, QStringLiteral("fill"))->width(), 42) << "full at once with reduced motion";
    EXPECT_EQ(child(*child(*root, QStringLiteral("bar1")), QStringLiteral("fill"))->width(), 12);

    // The callbacks here only count, so the page stays up after "notNow" and the primary button
    // can still be pressed.
    click(*child(*root, QStringLiteral("notNow")));
    EXPECT_EQ(declined, 1);
    click(*primary);
    EXPECT_EQ(accepted, 1);
    // Four actions took effect (one Return and three clicks), yet three taps are expected, so not
    // each of them is felt.
    EXPECT_EQ(haptics.taps, 3);
}

TEST_F(IntroView, theFirstScreenShowsAtOnceAndAChangeFadesTheOldOneOut)
{
    // Must come before show(), so that the page is created with motion on.
    reduceMotion().setOverride(false);
    QQuickItem* root = show(report(), false);
    ASSERT_TRUE(root);
    QQuickItem* takes = child(*root, QStringLiteral("takes"));
    QQuickItem* words = child(*root, QStringLiteral("words"));
    ASSERT_TRUE(takes && words);
    EXPECT_EQ(takes->opacity(), 1);
    EXPECT_EQ(takes->y(), 0);
    EXPECT_FALSE(words->isVisible());

    intro->primary();
    // No event loop has run since the step, so this is the first moment of the fade: old screen
    // still visible, new one not yet opaque.
    EXPECT_TRUE(takes->isVisible()) << "the outgoing screen stays while it fades";
    EXPECT_LT(words->opacity(), 1);
    EXPECT_TRUE(veltrin::testing::waitUntil([&] { return words->opacity() == 1 && !takes->isVisible(); }));
    EXPECT_EQ(words->y(), 0);
}

TEST_F(IntroView, theOnlyScreenIsTheLastOne)
{
    // With no examples and no word changes one screen is left, so its footer is the last screen's
    // from the start.
    QQuickItem* root = show({ 0.052, 0.031, {}, {} }, true);
    ASSERT_TRUE(root);
    EXPECT_TRUE(child(*root, QStringLiteral("notNow"))->isVisible());
    EXPECT_EQ(child(*root, QStringLiteral("primary"))->property("text").toString(), QStringLiteral("Upgrade"));
    EXPECT_TRUE(child(*root, QStringLiteral("bar0")));
    EXPECT_FALSE(child(*root, QStringLiteral("bar1")));
    ASSERT_TRUE(activated(*root));
    QTest::keyClick(root->window(), Qt::Key_Return);
    EXPECT_EQ(accepted, 0);
    render(*root, true, QStringLiteral("reveal-single") + suffix(*root));
}

} // namespace

namespace {

// Where a window of `size` sits once centred on the whole of its screen.
QPoint centred(const QWindow& window)
{
    // Uses the full screen, not the area left free by panels, and the frame with its decorations.
    // A 680 × 448 frame on a 1920 × 1080 screen at 0, 0 lands at 620, 316.
    const QRect whole = window.screen()->geometry();
    const QSize frame = window.frameGeometry().size();
    return { whole.x() + (whole.width() - frame.width()) / 2, whole.y() + (whole.height() - frame.height()) / 2 };
}

TEST(RevealWindow, centresTheSettingsWindowOnceQueuedAndAgainOnEveryResize)
{
    QWindow window;
    window.setObjectName(QStringLiteral("settings"));
    window.setGeometry(10, 10, 300, 200);
    window.show();
    ASSERT_TRUE(window.screen());
    RevealWindow reveal;
    reveal.setWindow(&window);
    reveal.centre();
    // The frame's corner is the content's corner less the decoration, so this holds only while the
    // content is still at 10, 10.
    EXPECT_EQ(window.framePosition(), QPoint(10, 10) - (window.geometry().topLeft() - window.framePosition()))
        << "queued, not at once";
    veltrin::testing::drainEvents();
    EXPECT_EQ(window.framePosition(), centred(window));

    // centre() is not called again: the resize alone must bring the window back to the middle.
    window.resize(680, 448);
    EXPECT_TRUE(veltrin::testing::waitUntil(
        [&] { return window.width() == 680 && window.framePosition() == centred(window); }));
}

TEST(RevealWindow, leavesAnyOtherWindowWhereItIs)
{
    QWindow window;
    // The object name decides: the same calls move a window named "settings".
    window.setObjectName(QStringLiteral("support"));
    window.setGeometry(10, 10, 300, 200);
    window.show();
    const QPoint before = window.framePosition();
    RevealWindow reveal;
    reveal.setWindow(&window);
    reveal.centre();
    veltrin::testing::drainEvents();
    window.resize(500, 300);
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return window.width() == 500; }));
    // Gives a centring queued by the resize its chance to run, so that the comparison below would
    // notice it.
    veltrin::testing::drainEvents();
    EXPECT_EQ(window.framePosition(), before);
}

} // namespace
