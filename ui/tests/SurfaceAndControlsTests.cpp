/*
 * Checks the colour table, the key cap's measurements and the QML controls built from them, first
 * as plain values and then as rendered pixels. The parameterised tests compare Surface and
 * KeyCapMetrics with fixed numbers. The Controls tests load small QML snippets, render them, and
 * work out the expected pixels from those same two classes, so a wrong table value shows up in the
 * value tests and a wrong use of it in the pixel tests. Light and dark are both covered, either by
 * passing the flag or by switching an Appearance under a live object.
 */
#include "platform/ui/Appearance.hpp"
#include "tests/support/Pixels.hpp"
#include "tests/support/QmlFixture.hpp"
#include "ui/KeyCapMetrics.hpp"
#include "ui/Surface.hpp"

#include <QQuickItem>

#include <utility>

#include <gmock/gmock.h>

using namespace veltrin;
using veltrin::testing::isNear;
using veltrin::testing::over;
using veltrin::testing::pixelsNear;

namespace {

// One row of the table: the alpha expected in each appearance. The name ends up in the test's
// name, so it may hold only letters, digits and underscores and must be unique in the suite.
struct SurfaceCase {
    const char* name;
    Surface::Name member;
    double lightAlpha;
    double darkAlpha;
};

class SurfaceColours : public ::testing::TestWithParam<SurfaceCase> { };

TEST_P(SurfaceColours, blackInLightWhiteInDark)
{
    // Red stands in for the whole colour, as these entries are either black or white. The alpha
    // tolerance is tight enough to notice rounding to 8 bits: 0.02 would become 5/255, about
    // 0.0196, which is off by 0.0004 and fails.
    const auto& c = GetParam();
    const QColor light = Surface::color(c.member, false);
    const QColor dark = Surface::color(c.member, true);
    EXPECT_EQ(light.red(), 0);
    EXPECT_NEAR(light.alphaF(), c.lightAlpha, 1e-4);
    EXPECT_EQ(dark.red(), 255);
    EXPECT_NEAR(dark.alphaF(), c.darkAlpha, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Surface, SurfaceColours,
    ::testing::Values(SurfaceCase { "fill", Surface::Name::fill, 0.02, 0.06 },
        SurfaceCase { "control", Surface::Name::control, 0.08, 0.12 },
        SurfaceCase { "tile", Surface::Name::tile, 0.04, 0.04 },
        SurfaceCase { "track", Surface::Name::track, 0.07, 0.10 },
        SurfaceCase { "rim", Surface::Name::rim, 0.08, 0.06 },
        SurfaceCase { "selection", Surface::Name::selection, 0.12, 0.15 },
        SurfaceCase { "hover", Surface::Name::hover, 0.04, 0.06 }),
    [](const auto& info) { return std::string(info.param.name); });

// The edge runs the other way from the table above, white in light and black at 0.1 in dark, so it
// cannot be a row there.
TEST(Surface, edgeIsOpaqueWhiteInLight)
{
    EXPECT_EQ(Surface::color(Surface::Name::edge, false), QColor(Qt::white));
    const QColor dark = Surface::color(Surface::Name::edge, true);
    EXPECT_EQ(dark.red(), 0);
    EXPECT_NEAR(dark.alphaF(), 0.1, 1e-4);
    EXPECT_EQ(Surface::color(Surface::Name::page, false), QColor(Qt::white));
}

TEST(Surface, anAppearanceChangeReResolvesTheSameObject)
{
    platform::Appearance appearance;
    appearance.setChoice(false);
    Surface surface(appearance);
    int changes = 0;
    QObject::connect(&surface, &Surface::changed, [&] { ++changes; });
    const QColor light = surface.fill();
    appearance.setChoice(true);
    // The repeated choice must not notify again: the count below stays at 1 after two calls.
    appearance.setChoice(true);
    EXPECT_NE(surface.fill(), light);
    EXPECT_EQ(changes, 1);
}

struct KeyCapCase {
    const char* name;
    double height;
    double radius;
    double padding;
};

class KeyCapGeometry : public ::testing::TestWithParam<KeyCapCase> { };

TEST_P(KeyCapGeometry, followsTheHeight)
{
    KeyCapMetrics m;
    m.setHeight(GetParam().height);
    EXPECT_DOUBLE_EQ(m.radius(), GetParam().radius);
    EXPECT_DOUBLE_EQ(m.padding(), GetParam().padding);
}

// The radius is a quarter of the height in each row, fractions kept (9 gives 2.25), while the
// padding comes out as a whole number.
INSTANTIATE_TEST_SUITE_P(KeyCap, KeyCapGeometry,
    ::testing::Values(KeyCapCase { "twenty", 20, 5, 6 }, KeyCapCase { "fourteen", 14, 3.5, 4 },
        KeyCapCase { "halfRoundsUp", 9, 2.25, 3 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyCap, pressedTintAndDrop)
{
    platform::Appearance appearance;
    appearance.setChoice(true);
    KeyCapMetrics m(appearance);
    EXPECT_EQ(m.washOpacity(), 0.0);
    m.setDown(true);
    EXPECT_EQ(m.washOpacity(), 0.32);
    EXPECT_EQ(m.drop(), 1.0);
    // The appearance changes while the key is still held, so the wash has to be worked out anew
    // from 0.32 to 0.22 without another setDown().
    appearance.setChoice(false);
    EXPECT_EQ(m.washOpacity(), 0.22);
}

// The macro has to expand to a string literal, since QStringLiteral accepts nothing else.
class Controls : public veltrin::testing::QmlFixture {
protected:
    Controls()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
    }
};

TEST_F(Controls, chipGrowsInWidthOnlyAndRenders)
{
    for (const bool dark : { false, true }) {
        const auto shortChip
            = load(QStringLiteral("import Veltrin.Ui\nChip { text: \"Private\"; icon: \"lock.fill\" }"), dark);
        const auto longChip
            = load(QStringLiteral(
                       "import Veltrin.Ui\nChip { text: \"A much longer label for the chip\"; icon: \"sparkles\" }"),
                dark);
        // A fatal check, because the lines below dereference both items; a snippet that fails to
        // load ends the test here.
        ASSERT_TRUE(shortChip && longChip);
        EXPECT_EQ(shortChip->height(), 22);
        EXPECT_EQ(longChip->height(), 22);
        // The height stays at 22 whatever the text, so a longer label may only widen the chip. The
        // margin of 50 keeps a pixel or two of font difference from passing as growth.
        EXPECT_GT(longChip->width(), shortChip->width() + 50);
        const QImage image = render(*longChip, dark, QStringLiteral("chip"));
        EXPECT_GT(inkedPixels(image), 100);
    }
}

TEST_F(Controls, keyCapRendersPressedAndReleased)
{
    for (const bool dark : { false, true }) {
        // No height is given here, so the check for 20 below tests the default. Reduced motion
        // puts the caps in their final position before they are rendered.
        const auto up
            = load(QStringLiteral("import Veltrin.Ui\nKeyCap { display: \"Right Ctrl\"; reduceMotion: true }"), dark);
        const auto down = load(
            QStringLiteral(
                "import Veltrin.Ui\nKeyCap { display: \"Super+Space\"; down: true; height: 20; reduceMotion: true }"),
            dark);
        ASSERT_TRUE(up && down);
        EXPECT_EQ(up->height(), 20);
        const QImage upImage = render(*up, dark, QStringLiteral("keycap-up"));
        const QImage downImage = render(*down, dark, QStringLiteral("keycap-down"));

        // Released: the cap in the control colour over the page, from its top
        // edge, with the label's ink on it.
        const QColor page = Surface::color(Surface::Name::page, dark);
        // The control colour is translucent, so the visible colour is its blend with the page. In
        // light that is black at 0.08 over white: 255 × 0.92, about 235.
        const QColor body = over(Surface::color(Surface::Name::control, dark), page);
        // Turns a point in the cap into an image pixel by way of the scene, which holds only while
        // one scene unit is one pixel.
        const auto at
            = [](const QQuickItem& cap, double x, double y) { return cap.mapToScene(QPointF(x, y)).toPoint(); };
        // At height 20 the padding is 6, so x = 3 lies left of the label and shows the bare body.
        EXPECT_TRUE(isNear(upImage.pixelColor(at(*up, 3, 10)), body, 2))
            << qPrintable(upImage.pixelColor(at(*up, 3, 10)).name());
        // The middle of the top row, clear of the rounded corners: a released cap reaches right up
        // to y = 0.
        EXPECT_TRUE(isNear(upImage.pixelColor(at(*up, up->width() / 2, 0)), body, 2));
        platform::Appearance appearance;
        appearance.setChoice(dark);
        KeyCapMetrics metrics(appearance);
        metrics.setHeight(up->height());
        const QRect label
            = up->mapRectToScene(QRectF(metrics.padding(), 0, up->width() - 2 * metrics.padding(), up->height()))
                  .toAlignedRect();
        // Ink is counted by elimination: the label's area less the pixels close to the body
        // colour. The wider tolerance of 8 keeps slight shading from counting as text.
        EXPECT_GT(label.width() * label.height() - pixelsNear(upImage, label, body, 8), 10) << "the label's ink";

        // Pressed: tinted by the wash, and a point lower, so the page shows
        // along its top edge.
        metrics.setDown(true);
        // The tint is read from the item, so the test does not fix its hue, and only the strength
        // comes from the metrics: 0.22 in light, 0.32 in dark.
        QColor wash = down->property("tint").value<QColor>();
        wash.setAlphaF(float(metrics.washOpacity()));
        EXPECT_TRUE(isNear(downImage.pixelColor(at(*down, 3, 10)), over(wash, body), 2))
            << qPrintable(downImage.pixelColor(at(*down, 3, 10)).name());
        EXPECT_TRUE(isNear(downImage.pixelColor(at(*down, down->width() / 2, 0)), page, 2));
    }
}

TEST_F(Controls, aShownKeyCapFollowsTheAppearanceItself)
{
    const auto cap = load(QStringLiteral("import Veltrin.Ui\nKeyCap { display: \"A\"; reduceMotion: true }"), false);
    ASSERT_TRUE(cap);
    // The body: the plate, the wash and the label, in QML's 8-bit colours.
    const QList<QQuickItem*> body = cap->childItems().value(0)->childItems();
    // The indices below rely on this order, plate at 0 and label at 2; another child would shift
    // them, so the count is checked first.
    ASSERT_EQ(body.size(), 3);
    const auto shown = [&] {
        return std::pair(
            body[0]->property("color").value<QColor>().rgba(), body[2]->property("color").value<QColor>().rgba());
    };
    // rgba() rounds the table's finer alpha to 8 bits, the same precision as the item's: 0.08
    // becomes 20 of 255.
    const auto expected = [](bool dark) {
        return std::pair(
            Surface::color(Surface::Name::control, dark).rgba(), Surface::color(Surface::Name::label, dark).rgba());
    };
    EXPECT_EQ(shown(), expected(false));
    // The same item is read again without a reload, so only its own bindings can have changed the
    // colours.
    appearance().setChoice(true);
    EXPECT_EQ(shown(), expected(true));
}

TEST_F(Controls, accentSweepLoadsAndTakesNoClicks)
{
    const auto sweep = load(
        QStringLiteral(
            "import Veltrin.Ui\nAccentSweep { text: \"You're invited\"; color: \"#ff2d55\"; width: 120; height: 20 }"),
        false);
    ASSERT_TRUE(sweep);
    EXPECT_EQ(sweep->acceptedMouseButtons(), Qt::NoButton);
    // Phase 1 is the end of the sweep and also its resting state.
    EXPECT_EQ(sweep->property("phase").toDouble(), 1.0);
    EXPECT_EQ(inkedPixels(render(*sweep, false, QStringLiteral("accent-sweep-at-rest"))), 0); // nothing before a change
}

TEST_F(Controls, keyCapSwitchesInstantlyWithReduceMotion)
{
    const auto cap = load(QStringLiteral("import Veltrin.Ui\nKeyCap { display: \"A\"; reduceMotion: true }"), false);
    ASSERT_TRUE(cap);
    // value(0) gives null for an empty list where an index would be out of bounds, so a cap
    // without children fails at the check below.
    auto* body = cap->childItems().value(0);
    ASSERT_NE(body, nullptr);
    // The position is read straight after the property is set, with no turn of the event loop, so
    // an animated move would still be at its old place.
    cap->setProperty("down", true);
    EXPECT_EQ(body->y(), 1.0); // no animation in between
    cap->setProperty("down", false);
    EXPECT_EQ(body->y(), 0.0);
}

} // namespace
