// The overlay on a desktop of its own (with-desktop.sh): two screens side by
// side, openbox, with and without a compositor, the fixture application
// active on the right screen. The light's frames are fired by hand and every
// read of the screen follows a round trip to the X server.

#include "overlay/tests/OverlayFixture.hpp"
#include "platform/windows/XcbWindowSystem.hpp"
#include "tests/support/AccessibleApplication.hpp"
#include "tests/support/Pixels.hpp"
#include "tests/support/XTestKeyboard.hpp"

#include <QDir>
#include <QQuickWindow>
#include <QtGui/qguiapplication_platform.h>
#include <QtMath>
#include <QtQml/qqmlextensionplugin.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

Q_IMPORT_QML_PLUGIN(Veltrin_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Overlay_LightPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)

using namespace veltrin;
using veltrin::testing::drainEvents;
using veltrin::testing::waitUntil;

namespace {

const QRect right(1280, 0, 1280, 800);

xcb_connection_t* qtConnection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Everything Qt sent has reached the server.
void roundTrip()
{
    xcb_connection_t* c = qtConnection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

struct OverlayDesktop : veltrin::testing::OverlayFixture {
    OverlayDesktop()
        : OverlayFixture(Later {})
    {
    }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !std::getenv("DISPLAY"))
            GTEST_SKIP() << "no desktop of the test's own (with-desktop.sh)";
        composited = std::getenv("VELTRIN_TEST_COMPOSITED") != nullptr;
        ASSERT_TRUE(waitUntil([&] { return xcb.windows().has_value(); })) << "no window manager";
        if (composited) {
            ASSERT_TRUE(waitUntil([&] { return xcb.isCompositing(); })) << "no compositor";
        }
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::screens().size() == 2; })) << "two monitors";
        ASSERT_TRUE(fixture.started());
        fixture.command(QStringLiteral("frame 1480 0 900 500"));
        // Active, and moved to the right screen: the window manager may
        // activate the window where it first placed it, before the move.
        ASSERT_TRUE(waitUntil([&] {
            const auto list = xcb.windows();
            if (!list || !list->active || !fixtureFrame(*list->active))
                return false;
            return std::any_of(list->windows.begin(), list->windows.end(), [&](const platform::WindowInfo& info) {
                return info.id == *list->active && right.contains(info.bounds);
            });
        })) << "the fixture is active on the right screen";
        active = *xcb.windows()->active;
        ASSERT_TRUE(keyboard.isConnected());
        keyboard.moveTo(100, 700); // away from the notch
        // The window manager hands the focus on to the fixture's window a little later.
        ASSERT_TRUE(waitUntil([&] { return keyboard.inputFocus() == active; })) << "the fixture has the focus";
        focus = active;
        windowSystem = &xcb;
        screenSource = &NotchScreens::current;
        make();
    }

    // Whether `window` is the fixture's top-level window.
    bool fixtureFrame(quint32 window) { return window == fixture.window(); }

    // Lets the light draw for `seconds`: both clocks move in 10 ms steps and
    // the display link fires at each; then the screen holds what was drawn.
    void frames(double seconds)
    {
        for (int i = 0, steps = int(std::lround(seconds * 100)); i < steps; ++i) {
            media.advance(0.01);
            clock.advance(std::chrono::milliseconds(10));
            drainEvents();
            ticks.fire(media.now());
            if (lightClock)
                lightClock->fire(media.now(), media.now() + 1.0 / 60);
        }
        drainEvents();
        settle();
    }

    // The notch window has shown its newest picture and the server has it.
    void settle()
    {
        if (overlay->window().isVisible()) {
            int swapped = 0;
            const auto c = QObject::connect(&overlay->window(), &QQuickWindow::frameSwapped, [&] { ++swapped; });
            overlay->window().requestUpdate();
            waitUntil([&] { return swapped > 0; }, std::chrono::seconds(2));
            QObject::disconnect(c);
        }
        roundTrip();
        (void)keyboard.inputFocus(); // and a round trip of the other client
        drainEvents();
    }

    // The screen the notch opens on, in global coordinates less right's
    // origin, once `shows` holds for it: a compositor paints the screen on its
    // own turn, after the window has shown its frame. Saved as a PNG.
    QImage screen(const char* name, const std::function<bool(const QImage&)>& shows = {})
    {
        settle();
        QScreen* at = QGuiApplication::screenAt(right.center());
        QImage shot;
        waitUntil(
            [&] {
                roundTrip();
                shot = at->grabWindow(0).toImage();
                if (!shows || shows(shot))
                    return true;
                // Not yet on the screen: the same moment drawn and shown again.
                if (lightClock)
                    lightClock->fire(media.now(), media.now() + 1.0 / 60);
                settle();
                return false;
            },
            std::chrono::seconds(30)); // a compositor on a loaded machine may take seconds
        QDir().mkpath(QStringLiteral(VELTRIN_TEST_OUTPUT));
        shot.save(QStringLiteral(VELTRIN_TEST_OUTPUT "/desktop-%1-%2.png")
                      .arg(QLatin1String(name), composited ? u"composited"_qs : u"shaped"_qs));
        return shot;
    }

    // The notch window's origin in global coordinates, and in screen().
    QPoint origin() const { return overlay->window().geometry().topLeft(); }
    QPoint shotOrigin() const { return origin() - right.topLeft(); }

    void expectFrontUnchanged()
    {
        roundTrip();
        EXPECT_EQ(xcb.windows()->active, active) << "_NET_ACTIVE_WINDOW";
        EXPECT_EQ(keyboard.inputFocus(), focus) << "the input focus";
    }

    // The children of the root window, bottom to top.
    static std::vector<xcb_window_t> stacking()
    {
        xcb_connection_t* c = qtConnection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        std::vector<xcb_window_t> children;
        if (tree) {
            const xcb_window_t* list = xcb_query_tree_children(tree);
            children.assign(list, list + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return children;
    }
    // The child of the root that holds `window` (its frame under openbox).
    static xcb_window_t topLevel(xcb_window_t window)
    {
        xcb_connection_t* c = qtConnection();
        for (;;) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
            if (!tree)
                return window;
            const xcb_window_t parent = tree->parent;
            const xcb_window_t root = tree->root;
            std::free(tree);
            if (parent == root || parent == XCB_WINDOW_NONE)
                return window;
            window = parent;
        }
    }
    // A shape the server holds for the notch window: where it is drawn, where it takes input.
    QRegion shapeOf(xcb_shape_sk_t kind)
    {
        xcb_connection_t* c = qtConnection();
        const auto window = xcb_window_t(overlay->window().winId());
        xcb_shape_get_rectangles_reply_t* reply
            = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, window, kind), nullptr);
        QRegion region;
        if (reply) {
            const xcb_rectangle_t* r = xcb_shape_get_rectangles_rectangles(reply);
            for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
                region += QRect(r[i].x, r[i].y, r[i].width, r[i].height);
            std::free(reply);
        }
        return region;
    }

    // The notch opened on the front application's screen, which every read of the screen relies on.
    void expectOnTheRightScreen() const
    {
        EXPECT_TRUE(right.contains(overlay->window().geometry())) << "the notch opened on the other screen";
    }

    void listen()
    {
        dictation.setRecording(true);
        dictation.setReady(true);
        dictation.setBands(QList<double>(12, 0.6));
        dictation.setLevel(0.9);
        drainEvents();
        frames(0.6);
        expectOnTheRightScreen();
    }

    platform::XcbWindowSystem xcb;
    veltrin::testing::AccessibleApplication fixture;
    veltrin::testing::XTestKeyboard keyboard;
    bool composited = false;
    quint32 active = 0;
    quint32 focus = 0;
};

const QColor accent(255, 45, 85);

TEST_F(OverlayDesktop, listeningTheNotchOpensAtTheTopOfTheFrontApplicationsScreen)
{
    listen();
    ASSERT_TRUE(overlay->window().isExposed());
    const QSizeF canvas = NotchLayout(QSizeF(185, 24), QString()).canvas();
    EXPECT_EQ(overlay->window().geometry(),
        QRect(qRound(right.x() + right.width() / 2.0 - canvas.width() / 2), 0, qCeil(canvas.width()),
            qCeil(canvas.height())));
    const QPoint o = shotOrigin();
    // The tinted bars in the indicator square left of the notch.
    auto bars = [&](const QImage& image) {
        return veltrin::testing::pixelsNear(image, QRect(o + QPoint(258, 4), QSize(17, 17)), accent, 60);
    };
    const QImage shot = screen("listening", [&](const QImage& image) { return bars(image) > 10; });
    EXPECT_GT(bars(shot), 10);
    // Beside the drawn shape the fixture shows through, not black.
    const QColor beside = shot.pixelColor(o + QPoint(40, 40));
    EXPECT_GT(beside.lightness(), 150) << beside.name().toStdString();
    if (!composited) {
        const QRegion shape = shapeOf(XCB_SHAPE_SK_BOUNDING);
        EXPECT_FALSE(shape.isEmpty());
        EXPECT_FALSE(shape.contains(QPoint(40, 40)));
        EXPECT_TRUE(shape.contains(QPoint(int(canvas.width() / 2), 5)));
    }
    expectFrontUnchanged();
}

TEST_F(OverlayDesktop, aCopiedTakeShowsItsLabelAndFoldsAway)
{
    listen();
    dictation.setRecording(false);
    dictation.setProcessing(true);
    drainEvents();
    frames(0.4);
    screen("processing");
    dictation.setCompletion(DictationCompletion::copied);
    dictation.setProcessing(false);
    drainEvents();
    frames(0.8);
    const QSizeF canvas = NotchLayout(QSizeF(185, 24), QString()).canvas();
    const QPoint label = shotOrigin() + QPoint(int(canvas.width() / 2 + 185 / 2.0 + 12), 4);
    auto white = [&](const QImage& image) {
        return veltrin::testing::pixelsNear(image, QRect(label, QSize(60, 16)), Qt::white, 60);
    };
    const QImage shot = screen("copied", [&](const QImage& image) { return white(image) > 10; });
    EXPECT_GT(white(shot), 10);
    frames(2.2 - 0.8 + 0.1);
    screen("folding");
    frames(0.2 + 0.3);
    EXPECT_FALSE(overlay->window().isVisible());
    // The server's word that the window is gone comes back on its own turn.
    EXPECT_TRUE(waitUntil([&] { return !overlay->window().isExposed(); })) << "the folded notch stays on the screen";
}

TEST_F(OverlayDesktop, clicksOnUpdateAndOnTheCrossActOnceAndLeaveTheFrontAlone)
{
    reasons.waiting = true;
    reasons.version = u"2.4.1"_qs;
    listen();
    dictation.setRecording(false);
    drainEvents();
    frames(1.2);
    ASSERT_TRUE(overlay->offerUpdate());
    frames(1.2);
    ASSERT_TRUE(overlay->offer().interactive());
    screen("offer");
    const QRectF button = overlay->offerArea().mapRectToScene(overlay->offerArea().boundingRect());
    roundTrip();
    EXPECT_EQ(shapeOf(XCB_SHAPE_SK_INPUT), QRegion(button.toAlignedRect())) << "input only over the button";
    keyboard.click(origin().x() + int(button.center().x()), origin().y() + int(button.center().y()));
    drainEvents();
    EXPECT_TRUE(waitUntil([&] { return reasons.accepted > 0; }));
    EXPECT_EQ(reasons.accepted, 1);
    expectFrontUnchanged();

    frames(1.0);
    dictation.setRecording(true);
    dictation.setLocked(true);
    drainEvents();
    frames(0.6);
    ASSERT_TRUE(overlay->cancelling().interactive());
    screen("locked");
    const QRectF cross = overlay->cancelArea().mapRectToScene(overlay->cancelArea().boundingRect());
    keyboard.click(origin().x() + int(cross.center().x()), origin().y() + int(cross.center().y()));
    EXPECT_TRUE(waitUntil([&] { return cancels > 0; }));
    drainEvents();
    EXPECT_EQ(cancels, 1);
    expectFrontUnchanged();
}

TEST_F(OverlayDesktop, aWindowRaisedAfterTheOpeningEndsBelowTheNotch)
{
    listen();
    const auto notch = xcb_window_t(overlay->window().winId());
    fixture.command(QStringLiteral("frame 1480 0 900 480"));
    const xcb_window_t frame = topLevel(fixture.window());
    EXPECT_TRUE(waitUntil([&] {
        roundTrip();
        const auto order = stacking();
        const auto a = std::find(order.begin(), order.end(), frame);
        const auto b = std::find(order.begin(), order.end(), notch);
        return a != order.end() && b != order.end() && b > a;
    }));
}

} // namespace

namespace {

TEST_F(OverlayDesktop, aCelebrationBurstsBetweenTheNotchAndTheApplication)
{
    overlay->celebrate(Achievement::rules()[2]);
    drainEvents();
    ASSERT_TRUE(waitUntil([&] { return overlay->burstWindow().isExposed(); }));
    expectOnTheRightScreen();
    EXPECT_TRUE(right.contains(overlay->burstWindow().geometry()));
    frames(1.2);
    for (int i = 0; i < 3; ++i) {
        overlay->burstWindow().requestUpdate();
        frames(0.05);
    }
    const QRect burst = overlay->burstWindow().geometry().translated(-right.topLeft());
    auto red = [&](const QImage& image) { return veltrin::testing::pixelsNear(image, burst, QColor(255, 0, 0), 60); };
    const QImage shot = screen("celebrating", [&](const QImage& image) { return red(image) > 100; });
    shot.copy(burst).save(
        QStringLiteral(VELTRIN_TEST_OUTPUT "/desktop-burst-%1.png").arg(composited ? u"composited"_qs : u"shaped"_qs));
    roundTrip();
    const auto order = stacking();
    const auto at = [&](xcb_window_t w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    const auto notchAt = at(xcb_window_t(overlay->window().winId()));
    const auto burstAt = at(xcb_window_t(overlay->burstWindow().winId()));
    EXPECT_LT(burstAt, notchAt) << "the notch stays above the burst";
    EXPECT_GT(burstAt, at(topLevel(fixture.window())));
    // Red emoji below the notch's chin, and the fixture beside them.
    EXPECT_GT(red(shot), 100);
    EXPECT_GT(shot.pixelColor(burst.bottomLeft() + QPoint(4, -4)).lightness(), 150) << "no black rectangle";
}

} // namespace
