/*
 * Drives the light and its painter frame by frame: a test fires the manual clock by hand, the step
 * draws on the painter's own thread, and the present comes back through the main thread's event
 * loop. The fixture records what each present showed, so a test can compare drawn frames with the
 * changes it sent. No link exists until the light joins a window, and changes sent earlier wait
 * for it. Refresh times are plain seconds passed to each call, while the waiting done by a clear
 * runs on a separate fake clock that the test must advance itself.
 */
#include "overlay/light/NotchLight.hpp"
#include "overlay/light/NotchShading.hpp"
#include "overlay/light/tests/ManualFrameClock.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"

#include <QQuickWindow>
#include <QThread>

#include <gmock/gmock.h>

using namespace veltrin;
using veltrin::testing::ManualFrameClock;

namespace {

// One refresh at 60 Hz in seconds, about 0.0167.
constexpr double frame = 1.0 / 60;

class NotchLightTest : public ::testing::Test {
protected:
    NotchLightTest()
        : light(
            [this](QQuickWindow&) {
                // The clock's ownership leaves with the return, so `link` only borrows it and
                // stays null until the light asks for a clock.
                auto clock = std::make_unique<ManualFrameClock>();
                link = clock.get();
                return clock;
            },
            waits)
    {
        light.setSize(QSizeF(737, 92));
        // A cleared present is recorded as an empty optional, so `frames` both counts the presents
        // and tells a blank one from a picture.
        QObject::connect(&light, &NotchLight::presented, [this] { frames.push_back(light.newest().frame); });
    }
    void putOnScreen()
    {
        window.resize(737, 92);
        light.setParentItem(window.contentItem());
        // Getting a parent inside the window is what makes the light ask for its clock, so `link`
        // must be set by now.
        ASSERT_TRUE(link);
    }

    // On screen, reset for take 1 and showing the bare notch.
    void start()
    {
        putOnScreen();
        light.reset(1);
        light.show(layout);
    }

    // One refresh at `now` (next a frame later); whether a step ran. Presents
    // arrive on the main thread: the step queued them before fire returned.
    bool fire(double now)
    {
        const bool ran = link->fire(now, now + frame);
        veltrin::testing::drainEvents();
        return ran;
    }

    // Refreshes one frame apart from `now` until the link pauses; the time after the last.
    double settle(double now)
    {
        // A paused link makes `fire` return false, which ends the loop without moving `now` on.
        // The limit of 600 refreshes is ten seconds, so a light that never comes to rest fails the
        // check below instead of hanging the test.
        for (int i = 0; i < 600 && fire(now); ++i)
            now += frame;
        EXPECT_TRUE(link->paused());
        return now;
    }

    [[nodiscard]] NotchFrame last() const
    {
        EXPECT_FALSE(frames.empty());
        EXPECT_TRUE(frames.back());
        return frames.empty() || !frames.back() ? NotchFrame {} : *frames.back();
    }

    // Stands at 100, the time from which the refreshes of `light` start. It is not advanced here;
    // only the times given to `fire` move.
    veltrin::testing::ManualMediaClock media { 100 };
    // Declared before `light`, which is handed it at construction and is destroyed first.
    veltrin::testing::FakeClock waits;
    ManualFrameClock* link = nullptr;
    QQuickWindow window;
    NotchLight light;
    std::vector<std::optional<NotchFrame>> frames;
    const NotchLayout layout { QSizeF(185, 24), QString() };
};

TEST_F(NotchLightTest, theScaleIsTheWindowsRatioOr2AndTheThreadIsNamed)
{
    EXPECT_EQ(light.scale(), 2);
    putOnScreen();
    EXPECT_EQ(light.scale(), window.effectiveDevicePixelRatio());
    // The step runs on the painter's own thread, named for it.
    QString name;
    NotchPainter painter([&](NotchPainter::Presented) {});
    auto clock = std::make_unique<ManualFrameClock>();
    auto* own = clock.get();
    painter.link(std::move(clock));
    // The change runs inside the step, on whichever thread that is. `fire` returns after the step,
    // so `name` can be read right away without a lock.
    painter.send([&name](NotchLightState&, double) { name = QThread::currentThread()->objectName(); });
    own->fire(1, 1 + frame);
    EXPECT_EQ(name, QStringLiteral("Notch light"));
}

TEST_F(NotchLightTest, isClearUntilItAppearsAndChangesWaitForTheLink)
{
    light.reset(1);
    light.show(layout);
    light.hear({ 0.5, 0.25, 1 });
    putOnScreen();
    EXPECT_FALSE(fire(100)) << "the link starts paused";
    light.animate(std::nullopt, [](NotchPose& pose) { pose.expansion = 1; });
    ASSERT_TRUE(fire(100));
    EXPECT_EQ(last().canvas.z, 0);
    // The notch is centred in the window, so its left edge is at (737 - 185) / 2 = 276, and full
    // expansion moves it another 19.5 to the left.
    EXPECT_EQ(last().geometry.x, 276 - 19.5); // the jump sent before the link came
    EXPECT_EQ(light.mount(), 1);
    EXPECT_EQ(light.pose().expansion, 1);

    light.appear(NotchCurve::easeOut(0.1));
    ASSERT_TRUE(fire(100 + frame)); // applied with next = 100 + 2 frames: not begun
    EXPECT_EQ(last().canvas.z, 0);
    // The fade begins at 100 + 2 frames and lasts 0.1 s. The extra 0.0001 puts this refresh just
    // past its end, where the value is exactly 1 and not almost 1 through rounding.
    ASSERT_TRUE(fire(100 + 2 * frame + 0.1001));
    EXPECT_EQ(last().canvas.z, 1);
    // The levels sent first arrived with them, over 0.06 s.
    EXPECT_EQ(last().levels, (NotchLanes { 0.5f, 0.25f, 1, 0 }));
}

TEST_F(NotchLightTest, pausesAfterOneIdleFrameUnlessTheIndicatorShows)
{
    start();
    light.appear(NotchCurve::easeOut(0.1));
    double now = settle(100);
    const std::size_t drawn = frames.size();
    EXPECT_FALSE(fire(now));
    EXPECT_EQ(frames.size(), drawn);
    // A change wakes it; nothing moves, so it pauses after that one frame.
    light.listen(true);
    EXPECT_TRUE(fire(now));
    EXPECT_FALSE(fire(now + frame));

    // Grown, the left indicator shows and the dial keeps turning.
    light.animate(NotchCurve::smooth(0.3), [](NotchPose& pose) { pose.expansion = 1; });
    now += 2 * frame;
    // 200 refreshes are about 3.3 s, far longer than the 0.3 s growth, so something other than
    // that run has to be keeping the link awake.
    for (int i = 0; i < 200; ++i, now += frame)
        ASSERT_TRUE(fire(now)) << i;
    EXPECT_EQ(last().groups.w, 1);
    EXPECT_EQ(last().geometry.x, 276 - 19.5);
    // The growth is long over, so a different phase a quarter of a second later shows that the
    // dial itself still moves.
    const float phase = last().dial.w;
    ASSERT_TRUE(fire(now + 0.25));
    EXPECT_NE(last().dial.w, phase);
}

TEST_F(NotchLightTest, drawsExactlyOneClearedFrameAfterTheLayoutGoes)
{
    start();
    light.appear(NotchCurve::easeOut(0.1));
    // The light must be at rest first; a fade still running would present frames of its own and
    // spoil the count of one.
    const double now = settle(100);
    frames.clear();
    auto clearing = light.clear();
    EXPECT_FALSE(clearing.isReady());
    EXPECT_TRUE(fire(now));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0]); // cleared
    EXPECT_TRUE(light.newest().outline.isEmpty());
    EXPECT_FALSE(fire(now + frame)) << "paused after the cleared frame";
    // Wakes the link once more. The step runs, so `fire` returns true, but the light is already
    // blank and presents nothing.
    light.listen(false);
    EXPECT_TRUE(fire(now + 2 * frame));
    EXPECT_EQ(frames.size(), 1u) << "no second cleared frame";
    // The blank frame is out, yet the clear learns of it only at its next check, 10 ms later on
    // the fake clock.
    waits.advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(veltrin::testing::waitUntil([&] { return clearing.isReady(); }));

    // Already blank: returns at once.
    auto again = light.clear();
    EXPECT_TRUE(again.isReady());
}

TEST_F(NotchLightTest, clearGivesUpAfterTwelveChecks)
{
    light.show(layout); // never drawn: no link
    auto clearing = light.clear();
    // The clear sleeps 10 ms between its checks. Eleven sleeps, 110 ms, leave it waiting; the
    // twelfth, at 120 ms, ends it although nothing was drawn.
    for (int check = 0; check < 11; ++check) {
        // Lets the clear reach its next sleep before the clock moves. Advancing with no sleeper
        // registered would wake nobody, and the count of checks would no longer match the loop.
        veltrin::testing::drainEvents();
        ASSERT_EQ(waits.sleepers(), 1) << check;
        waits.advance(std::chrono::milliseconds(10));
        veltrin::testing::drainEvents();
        ASSERT_FALSE(clearing.isReady()) << check;
    }
    waits.advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(veltrin::testing::waitUntil([&] { return clearing.isReady(); }));
    EXPECT_EQ(waits.sleepers(), 0);
}

TEST_F(NotchLightTest, theCrossEasesItsDiscOrBothOrJumps)
{
    start();
    double now = settle(100);
    // `marks.y` is the glyph and `marks.z` the disc behind it: 0.6 and 0.1 at rest, 0.95 and 0.18
    // hovered, 0.95 and 0.26 held down.
    ASSERT_EQ(last().marks.y, 0.6f);
    ASSERT_EQ(last().marks.z, 0.1f);

    light.cross(true, false, true); // the glyph changes too: 0.12 s
    ASSERT_TRUE(fire(now));
    now += frame; // the runs start at `next`
    // A change of the disc alone would be over after 0.08 s. The glyph still between its two
    // values here shows that the longer run of 0.12 s was chosen.
    ASSERT_TRUE(fire(now + 0.0801));
    EXPECT_GT(last().marks.y, 0.6f);
    EXPECT_LT(last().marks.y, 0.95f);
    ASSERT_TRUE(fire(now + 0.1201));
    EXPECT_EQ(last().marks.y, 0.95f);
    EXPECT_EQ(last().marks.z, 0.18f);
    // The last refresh was at `now` + 0.1201, so the next one starts a frame after 0.12, which
    // keeps the times rising.
    now = settle(now + 0.12 + frame);

    light.cross(true, true, true); // only the disc: 0.08 s
    ASSERT_TRUE(fire(now));
    now += frame;
    ASSERT_TRUE(fire(now + 0.04));
    EXPECT_GT(last().marks.z, 0.18f);
    EXPECT_LT(last().marks.z, 0.26f);
    ASSERT_TRUE(fire(now + 0.0801));
    EXPECT_EQ(last().marks.z, 0.26f);
    EXPECT_EQ(last().marks.y, 0.95f);
    now = settle(now + 0.1);

    light.cross(false, false, false); // a jump
    ASSERT_TRUE(fire(now));
    EXPECT_EQ(last().marks.y, 0.6f);
    EXPECT_EQ(last().marks.z, 0.1f);
}

TEST_F(NotchLightTest, hearsThreeLevelsWhateverItIsGiven)
{
    start();
    // The fourth level is dropped: the last lane stays 0.
    light.hear({ 0.2, 0.4, 0.6, 0.8 });
    double now = settle(100);
    EXPECT_EQ(last().levels, (NotchLanes { 0.2f, 0.4f, 0.6f, 0 }));
    light.hear({ 0.3, 0.5 }); // the missing one counts as 0
    // Only one ring is given, so the second one, read from `groups.y`, must count as 0 too.
    light.ring({ 0.9 }, true);
    now = settle(now);
    EXPECT_EQ(last().levels, (NotchLanes { 0.3f, 0.5f, 0, 0 }));
    EXPECT_EQ(last().groups.x, 0.9f);
    EXPECT_EQ(last().groups.y, 0);
}

TEST_F(NotchLightTest, withEveryDrawableHeldNothingIsPresented)
{
    start();
    std::vector<std::shared_ptr<const QImage>> held;
    // Keeping the shared image keeps its drawable in use, so each present leaves the painter one
    // fewer to draw into.
    QObject::connect(&light, &NotchLight::presented, [&] { held.push_back(light.newest().image); });
    light.appear(NotchCurve::easeOut(1));
    double now = 100;
    for (int i = 0; i < NotchPainter::drawables; ++i, now += frame)
        ASSERT_TRUE(fire(now));
    ASSERT_EQ(held.size(), 3u);
    // The one-second fade is still running, so the step runs and returns true, but with all three
    // drawables held it presents nothing and leaves the link awake for a later refresh.
    EXPECT_TRUE(fire(now));
    EXPECT_EQ(held.size(), 3u) << "nothing free to draw into";
    EXPECT_FALSE(link->paused());
    held.clear();
    // The lambda refers to the local `held`, which is gone before the fixture's light is. Passing
    // no receiver cuts all listeners to the signal, the fixture's own recorder included.
    QObject::disconnect(&light, &NotchLight::presented, nullptr, nullptr);
    EXPECT_TRUE(fire(now + frame));
    veltrin::testing::drainEvents();
}

TEST_F(NotchLightTest, theMarksAreRenderedOncePerKey)
{
    const NotchLayout copied(QSizeF(185, 24), QStringLiteral("Copied"));
    NotchLayout badged = copied;
    badged.badge = DictationCompletion::Badge { QStringLiteral("🔥"), QStringLiteral("T"), QStringLiteral("S"), 1 };
    const auto first = light.marks(copied);
    ASSERT_TRUE(first);
    // Equal pointers mean that one rendering is shared: the badge is not part of the key.
    EXPECT_EQ(light.marks(badged), first);
    EXPECT_NE(light.marks(layout), first);
    // Preparing a layout whose marks are already there must keep them, so the pointer handed out
    // earlier still matches.
    light.prepare({ copied, layout });
    EXPECT_EQ(light.marks(copied), first);
}

TEST_F(NotchLightTest, theGrabbedWindowShowsTheShadedNotch)
{
    putOnScreen();
    window.setColor(Qt::white);
    window.show();
    light.reset(1);
    light.show(layout);
    light.appear(NotchCurve::easeOut(0.1));
    settle(100);
    ASSERT_TRUE(light.newest().image);
    const QImage grabbed = window.grabWindow();
    const double scale = light.scale();
    ASSERT_EQ(grabbed.width(), int(737 * scale));
    const NotchFrame shown = last();
    // Every pixel of the shape's box is the shaded pixel over white.
    const QRect box = NotchShading::box(shown, QRect(0, 0, grabbed.width(), grabbed.height()));
    int compared = 0;
    // Steps of 3 in both directions compare one pixel in nine, which keeps the test quick.
    for (int y = box.top(); y <= box.bottom(); y += 3) {
        for (int x = box.left(); x <= box.right(); x += 3) {
            const auto p = NotchShading::shade(shown, light.marks(layout).get(), x, y);
            // The shaded colour is premultiplied, so over white it gains what its alpha leaves of
            // 255: red 0 with alpha 255 stays 0, and red 0 with alpha 0 becomes 255.
            const int expected = p[0] + (255 - p[3]);
            ASSERT_NEAR(qRed(grabbed.pixel(x, y)), expected, 1) << x << "," << y;
            ++compared;
        }
    }
    // An empty box would let the loop pass without comparing a single pixel.
    EXPECT_GT(compared, 1000);
    EXPECT_EQ(qRed(grabbed.pixel(int(368 * scale), int(10 * scale))), 0); // inside: black
    EXPECT_EQ(qRed(grabbed.pixel(int(100 * scale), int(10 * scale))), 255); // beside it: the window
    // The outline is in view points, so the same two places are asked for without the scale used
    // for the pixels above.
    EXPECT_TRUE(light.newest().outline.contains(QPointF(368, 10)));
    EXPECT_FALSE(light.newest().outline.contains(QPointF(100, 10)));
}

} // namespace
