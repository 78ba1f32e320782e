/*
 * Checks palettes, surface colours, panels and the layer helpers, both by reading layer values and
 * by rendering small layer trees to images. The rendering tests share a pattern: page() makes the
 * root, the pieces are added to it, LayerRenderer draws it at two pixels a point, save() keeps the
 * picture and a few pixels are compared. Sample positions are therefore point coordinates doubled.
 * Tests of fades take their times from the fixture's manual clock.
 */
#include "platform/layers/LayerRenderer.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "tests/support/Pixels.hpp"
#include "ui/LayerHelpers.hpp"
#include "ui/Palette.hpp"
#include "ui/Panel.hpp"
#include "ui/Surface.hpp"

#include <QDir>
#include <QPainter>

#include <gmock/gmock.h>

using namespace veltrin;
using platform::Layer;
using veltrin::testing::isNear;
using veltrin::testing::ManualMediaClock;
using veltrin::testing::over;

namespace {

const QColor pink(255, 45, 85);

// ASSERT_TRUE returns from this helper only: a failed save is recorded, but the calling test goes
// on to its pixel checks.
void save(const QImage& image, const QString& name, bool dark)
{
    const QString folder = QStringLiteral(VELTRIN_TEST_OUTPUT);
    // The folder has to exist first, because QImage::save() does not create it.
    QDir().mkpath(folder);
    ASSERT_TRUE(image.save(folder + u'/' + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"))));
}

// The page colour as background matters to the callers: translucent pieces are expected to look
// like their colour laid over it.
std::shared_ptr<Layer> page(const Palette& palette, const QSizeF& size)
{
    auto layer = Layer::make();
    layer->setFrame(QRectF(QPointF(0, 0), size));
    layer->setBackgroundColor(palette.page);
    return layer;
}

TEST(Palette, panelIsThePageUnderTheFillMadeOpaque)
{
    const Palette light(false, pink, 2);
    EXPECT_EQ(light.panel.alpha(), 255);
    // A white page under black at 0.02 keeps 0.98 of its level.
    EXPECT_NEAR(light.panel.redF(), 0.98, 0.002);
    const Palette dark(true, pink, 2);
    EXPECT_EQ(dark.panel.alpha(), 255);
    // The dark page level 30/255 is about 0.118; under white at 0.06 it becomes 0.118 × 0.94 +
    // 0.06, about 0.171.
    EXPECT_NEAR(dark.panel.redF(), (30 / 255.0) * 0.94 + 0.06, 0.002);
    // The two alphas multiply to 0.068, so unlike the panel the silhouette stays translucent.
    EXPECT_NEAR(light.silhouette.alphaF(), 0.85 * 0.08, 1e-3);
}

TEST(Palette, keyChangesWithEachInput)
{
    const Palette base(false, pink, 2);
    // The scale goes into the key with one decimal, so 2 reads as 2.0.
    EXPECT_TRUE(base.key().contains(QStringLiteral("|2.0|")));
    EXPECT_NE(base.key(), Palette(true, pink, 2).key());
    EXPECT_NE(base.key(), Palette(false, pink, 1).key());
    EXPECT_NE(base.key(), Palette(false, QColor(0, 135, 90), 2).key());
    // Equal inputs have to give equal keys, or a lookup by key would never hit.
    EXPECT_EQ(base.key(), Palette(false, pink, 2).key());
}

TEST(Palette, rendersItsSwatches)
{
    for (const bool dark : { false, true }) {
        const Palette palette(dark, pink, 2);
        // Swatches sit 30 points apart after a margin of 10; the width has room for nine, and the
        // eight here leave the last place empty.
        const auto top = page(palette, { 9 * 30 + 10, 40 });
        int i = 0;
        for (const QColor& c : { palette.panel, palette.edge, palette.page, palette.rim, palette.control,
                 palette.tertiary, palette.silhouette, palette.accent }) {
            auto swatch = Layer::make();
            swatch->setFrame({ 10.0 + 30 * i++, 10, 24, 20 });
            swatch->setBackgroundColor(c);
            swatch->setCornerRadius(4);
            swatch->setBorderWidth(0.5);
            swatch->setBorderColor(palette.rim);
            top->addSublayer(swatch);
        }
        const QImage image = platform::LayerRenderer::render(*top, 0, top->bounds().size(), 2);
        save(image, QStringLiteral("palette"), dark);
        // Each swatch's middle shows its colour over the page (the silhouette
        // is translucent).
        i = 0;
        for (const QColor& c : { palette.panel, palette.edge, palette.page, palette.rim, palette.control,
                 palette.tertiary, palette.silhouette, palette.accent }) {
            // Swatch i starts at 10 + 30i points and is 24 wide, so its middle lies 12 further in.
            // The second one is read at x = 2 × (10 + 30 + 12) = 104. The increment happens here,
            // so the failure message below counts swatches from 1.
            const QColor shown = image.pixelColor(2 * (10 + 30 * i++ + 12), 2 * 20);
            EXPECT_TRUE(isNear(shown, over(c, palette.page), 2))
                << "swatch " << i << " shows " << qPrintable(shown.name()) << " for "
                << qPrintable(c.name(QColor::HexArgb));
        }
    }
}

TEST(SurfaceColoursPng, rendersTheNineColoursOnThePage)
{
    for (const bool dark : { false, true }) {
        const Palette palette(dark, pink, 2);
        const auto top = page(palette, { 9 * 30 + 10, 40 });
        int i = 0;
        for (const auto name : { Surface::Name::page, Surface::Name::fill, Surface::Name::control, Surface::Name::tile,
                 Surface::Name::track, Surface::Name::rim, Surface::Name::selection, Surface::Name::hover,
                 Surface::Name::edge }) {
            auto swatch = Layer::make();
            swatch->setFrame({ 10.0 + 30 * i++, 10, 24, 20 });
            swatch->setBackgroundColor(Surface::color(name, dark));
            swatch->setCornerRadius(4);
            top->addSublayer(swatch);
        }
        const QImage image = platform::LayerRenderer::render(*top, 0, top->bounds().size(), 2);
        save(image, QStringLiteral("surface"), dark);
        // The control swatch differs from the page; the page swatch does not.
        EXPECT_EQ(image.pixelColor(2 * 20, 2 * 20), palette.page);
        // Point 80 falls in the third swatch, which spans 70 to 94; point 20 above falls in the
        // first, spanning 10 to 34.
        EXPECT_NE(image.pixelColor(2 * 80, 2 * 20), palette.page);
    }
}

class PanelTest : public ::testing::Test {
protected:
    // Starts at 20 s and is not advanced by these tests, so fades begin at 20 and the times they
    // are sampled at are absolute.
    ManualMediaClock clock { 20.0 };
};

TEST_F(PanelTest, lightingTwiceChangesNothing)
{
    Panel panel;
    panel.place({ 0, 0, 100, 60 }, Palette(false, pink, 2));
    // A new panel is already unlit, so asking for that again adds no fade even when animation is
    // requested.
    panel.light(false, true);
    EXPECT_EQ(panel.wash()->animationCount(), 0);
    // Without animation the wash takes its full opacity at once, and the repeated call after it
    // finds nothing to change.
    panel.light(true, false);
    EXPECT_EQ(panel.wash()->opacity(), 1.0);
    EXPECT_EQ(panel.wash()->animationCount(), 0);
    panel.light(true, true);
    EXPECT_EQ(panel.wash()->animationCount(), 0);
    panel.light(false, true);
    EXPECT_EQ(panel.wash()->animationKeys(), QStringList({ QStringLiteral("opacity") }));
    // Half the opacity is left after 0.15 s; by 20.31 the fade is over and the wash is fully
    // clear.
    EXPECT_NEAR(panel.wash()->presentationValue(u"opacity", 20.15).toDouble(), 0.5, 1e-6);
    EXPECT_EQ(panel.wash()->presentationValue(u"opacity", 20.31).toDouble(), 0.0);
}

TEST_F(PanelTest, rendersLitAndUnlit)
{
    for (const bool dark : { false, true }) {
        const Palette palette(dark, pink, 2);
        const auto top = page(palette, { 260, 100 });
        Panel unlit;
        unlit.place({ 10, 10, 110, 80 }, palette);
        Panel lit;
        lit.place({ 140, 10, 110, 80 }, palette);
        lit.light(true, false);
        for (const auto& layer : { unlit.base(), unlit.wash(), lit.base(), lit.wash() })
            top->addSublayer(layer);
        const QImage image = platform::LayerRenderer::render(*top, clock.now(), top->bounds().size(), 2);
        save(image, QStringLiteral("panel"), dark);
        // Both samples are panel centres: point (65, 50) is 10 + 55 across in the unlit panel,
        // point (195, 50) is 140 + 55 across in the lit one.
        EXPECT_NE(image.pixelColor(2 * 65, 100), image.pixelColor(2 * 195, 100)); // the wash tints
    }
}

TEST_F(PanelTest, fadeHoldsItsStartThroughADelay)
{
    const auto layer = Layer::make();
    // From 0.2 to 1.0 over 1 s, after a delay of 0.5 s.
    fade(*layer, 0.2, 1.0, 1.0, 0.5, QStringLiteral("linear"));
    // The model value holds the end at once; only the presentation value waits and moves.
    EXPECT_EQ(layer->opacity(), 1.0);
    EXPECT_NEAR(layer->presentationValue(u"opacity", 20.25).toDouble(), 0.2, 1e-9);
    // One second in, the delay has used 0.5 s and half the run is done: 0.2 + 0.5 × 0.8 = 0.6.
    EXPECT_NEAR(layer->presentationValue(u"opacity", 21.0).toDouble(), 0.6, 1e-9);
    // With no start given, the shown value is used. The clock still reads 20, inside the first
    // fade's delay, so that is 0.2 and not the model's 1.0.
    fade(*layer, std::nullopt, 0.0, 1.0, 0.0, QStringLiteral("linear"));
    EXPECT_NEAR(layer->presentationValue(u"opacity", 20.0).toDouble(), 0.2, 1e-9); // from what was on screen
    EXPECT_EQ(layer->animationCount(), 1); // it replaced the running fade
}

TEST_F(PanelTest, fadeRendersHalfway)
{
    for (const bool dark : { false, true }) {
        const Palette palette(dark, pink, 2);
        const auto top = page(palette, { 120, 60 });
        auto dot = Layer::make();
        dot->setFrame({ 10, 10, 100, 40 });
        dot->setCornerRadius(8);
        dot->setBackgroundColor(palette.accent);
        top->addSublayer(dot);
        fade(*dot, 0.0, 1.0, 1.0, 0.0, QStringLiteral("linear"));
        const QImage image = platform::LayerRenderer::render(*top, clock.now() + 0.5, top->bounds().size(), 2);
        save(image, QStringLiteral("fade"), dark);
        // Pixel (120, 60) is the dot's centre. At half opacity its green is the mean of the page's
        // and the accent's 45; a page green of 255 gives 150.
        EXPECT_NEAR(image.pixelColor(120, 60).green(), (palette.page.green() + 45) / 2, 3);
    }
}

TEST_F(PanelTest, sharpenReachesMasksAndSublayers)
{
    const auto top = Layer::make();
    const auto child = Layer::make();
    const auto mask = Layer::make();
    const auto inMask = Layer::make();
    // This layer hangs below the mask and not below `top` by sublayers alone, so it is reached
    // only if the walk follows masks and then their sublayers.
    mask->addSublayer(inMask);
    child->setMask(mask);
    top->addSublayer(child);
    sharpen(*top, 2.0);
    for (const auto& layer : { top, child, mask, inMask }) {
        EXPECT_EQ(layer->value(u"contentsScale").toDouble(), 2.0);
        EXPECT_EQ(layer->value(u"rasterizationScale").toDouble(), 2.0);
    }
}

TEST_F(PanelTest, sharpenedContentsRender)
{
    for (const bool dark : { false, true }) {
        const Palette palette(dark, pink, 2);
        const auto top = page(palette, { 80, 40 });
        // 140 × 60 pixels fill the 70 × 30 point layer exactly at scale 2, so no resampling should
        // blur the comparison.
        QImage art(140, 60, QImage::Format_ARGB32_Premultiplied);
        art.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is handed to the layer.
            QPainter p(&art);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(palette.accent);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(4, 4, 52, 52));
            p.setBrush(palette.tertiary);
            p.drawRoundedRect(QRectF(64, 16, 72, 28), 8, 8);
        }
        auto layer = Layer::make();
        layer->setFrame({ 5, 5, 70, 30 });
        layer->setContents(art);
        top->addSublayer(layer);
        sharpen(*top, 2.0);
        const QImage image = platform::LayerRenderer::render(*top, 0, top->bounds().size(), 2);
        save(image, QStringLiteral("sharpen"), dark);
        // At two pixels a point the art lands pixel for pixel in the layer's
        // frame, over the page: the disc, the bar, and the page between them.
        int unlike = 0;
        // Mismatches are counted so that a bad picture gives one failure, not up to 8400.
        for (int y = 0; y < art.height(); ++y)
            for (int x = 0; x < art.width(); ++x)
                unlike += !isNear(image.pixelColor(2 * 5 + x, 2 * 5 + y), over(art.pixelColor(x, y), palette.page), 2);
        EXPECT_EQ(unlike, 0);
        // In the art's own pixels, (30, 30) is the disc's centre and (100, 30) the bar's; x = 60
        // lies in the gap between the disc's edge at 56 and the bar's at 64.
        EXPECT_TRUE(isNear(image.pixelColor(2 * 5 + 30, 2 * 5 + 30), palette.accent, 2));
        EXPECT_TRUE(isNear(image.pixelColor(2 * 5 + 100, 2 * 5 + 30), over(palette.tertiary, palette.page), 2));
        EXPECT_EQ(image.pixelColor(2 * 5 + 60, 2 * 5 + 30), palette.page);
    }
}

} // namespace
