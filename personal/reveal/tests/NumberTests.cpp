// The number screen: its counts and the personal slab's height over time,
// the clamped rates, and renders at the start and at rest.

#include "personal/reveal/NumberScreen.hpp"
#include "personal/reveal/NumberView.hpp"
#include "tests/support/Pixels.hpp"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace veltrin;

namespace {

Ink jade(bool dark = false)
{
    return Ink::make(srgb(0x00A884), false, dark);
}

NumberScreen screenOf(double baseWer, double wer)
{
    return NumberScreen(ModelReport { baseWer, wer, {}, {} }, jade());
}

TEST(NumberScreen, countsDownFromTheDefaultsMistakesToTheModelsAndShrinksItsSlab)
{
    NumberScreen screen(ModelReport { 0.052, 0.031, {}, {} }, jade());
    EXPECT_EQ(screen.headline(), QStringLiteral("40%"));
    EXPECT_EQ(screen.before(), 52);
    EXPECT_EQ(screen.after(), 31);
    screen.setT(0.56);
    EXPECT_EQ(screen.count(), 52);
    EXPECT_NEAR(screen.height(), NumberScreen::tall, 1e-9);
    screen.setT(1.0);
    EXPECT_LT(screen.count(), 52);
    EXPECT_GT(screen.count(), 31);
    screen.setT(1.36);
    EXPECT_EQ(screen.count(), 31);
    EXPECT_NEAR(screen.height(), 176.0 * 31 / 52, 1e-9);
    EXPECT_NEAR(screen.height(), 104.9, 0.05);
    // The height overshoots, so its lowest point lies inside the interval and is searched for in
    // small steps. The loop leaves the screen at its last step, so height() below is the value it
    // settles to.
    double lowest = NumberScreen::tall;
    for (double t = 0.56; t <= 1.36; t += 0.005) {
        screen.setT(t);
        lowest = std::min(lowest, screen.height());
    }
    EXPECT_NEAR(screen.height() - lowest, 4.3, 0.6) << "dips about 4 points below before it settles";
}

// Here target is the height the personal slab shrinks to, out of 176.
struct RateCase {
    const char* name;
    double baseWer, wer;
    int before, after;
    double target;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.name;
}

class Rates : public ::testing::TestWithParam<RateCase> { };

TEST_P(Rates, roundHalvesAwayFromZeroWithinZeroToAThousand)
{
    NumberScreen screen = screenOf(GetParam().baseWer, GetParam().wer);
    EXPECT_EQ(screen.before(), GetParam().before);
    EXPECT_EQ(screen.after(), GetParam().after);
    EXPECT_NEAR(screen.target(), GetParam().target, 1e-9);
}

// 52.5 and 0.5 round up to 53 and 1, so the target is 176 * 1 / 53, about 3.32. A worse rate would
// ask for 176 * 50 / 30 and is held at 176. A base count of 0 gives target 0 instead of a division
// by zero, and not-a-number counts as 0.
INSTANTIATE_TEST_SUITE_P(Reveal, Rates,
    ::testing::Values(RateCase { "half", 0.0525, 0.0005, 53, 1, 176.0 / 53 },
        RateCase { "worseKeepsFullHeight", 0.03, 0.05, 30, 50, 176 },
        RateCase { "zeroBaseCollapses", 0, 0.02, 0, 20, 0 }, RateCase { "beyondOneClamped", 1.7, 1.2, 1000, 1000, 176 },
        RateCase { "negativeClamped", -0.2, 0.01, 0, 10, 0 }, RateCase { "notANumber", std::nan(""), 0.01, 0, 10, 0 }),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST(NumberScreen, bothSlabsStartTogetherRightOfTheArea)
{
    NumberScreen screen = screenOf(0.052, 0.031);
    screen.setT(0.03);
    // The different centres plus their shifts meet at one x, so the slabs set out from the same
    // place.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(NumberScreen::centres[std::size_t(i)] + screen.shift(i), 311.96, 0.01) << i;
        EXPECT_EQ(screen.label(i), 0);
    }
    screen.setT(1'000'000);
    EXPECT_EQ(screen.shift(0) + screen.shift(1), 0);
    EXPECT_EQ(screen.label(1) * screen.ghost(1), 1);
    EXPECT_EQ(screen.count(), 31);
    // (0.1 - 0.11) / 0.1 is -0.1: a worse model shows a negative share.
    EXPECT_EQ(screenOf(0.1, 0.11).headline(), QStringLiteral("-10%"));
}

// The first flag picks the dark appearance, the second the pink accent.
class NumberRender : public ::testing::TestWithParam<std::tuple<bool, bool>> {
protected:
    [[nodiscard]] Ink ink() const
    {
        const bool dark = std::get<0>(GetParam());
        return std::get<1>(GetParam()) ? Ink::make(srgb(0xFF2D55), true, dark) : Ink::make(srgb(0x00A884), false, dark);
    }
    QImage render(NumberView& view, const char* name) const
    {
        // Two pixels per point: the view paints in its 640 by 360 points and the scale fills 1280
        // by 720.
        QImage image(size.toSize() * 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(view.screen()->ink().scene.background);
        QPainter painter(&image);
        painter.scale(2, 2);
        view.paint(&painter);
        painter.end();
        const QString folder = QStringLiteral(VELTRIN_TEST_OUTPUT);
        QDir().mkpath(folder);
        // The result of saving is not checked, so a picture that cannot be written does not fail
        // the test.
        image.save(folder
            + QStringLiteral("/number-%1-%2-%3.png")
                  .arg(QLatin1StringView(name), QLatin1StringView(std::get<0>(GetParam()) ? "dark" : "light"),
                      QLatin1StringView(std::get<1>(GetParam()) ? "pink" : "jade")));
        return image;
    }
    // A rectangle of the slab drawing (points) in the picture's pixels.
    QRect pixels(const QRectF& drawing) const
    {
        // Moves from the slab area's origin to the item's, then doubles: 76 by 40 points cover 152
        // by 80 pixels.
        const QRectF area = NumberView::slabArea(size);
        return QRect(((drawing.topLeft() + area.topLeft()) * 2).toPoint(), (drawing.size() * 2).toSize());
    }

    const QSizeF size { 640, 360 };
};

TEST_P(NumberRender, atTheStartNoSlabStandsInItsAreaAndAtRestBothDo)
{
    // Declared before the view so that it is destroyed after it, as the view is given its address.
    NumberScreen screen(ModelReport { 0.052, 0.031, {}, {} }, ink());
    NumberView view;
    view.setSize(size);
    view.setScreen(&screen);
    const QColor background = screen.ink().scene.background;
    const QRect area = pixels(QRectF(0, 0, NumberScreen::width, NumberScreen::areaHeight));

    screen.setT(0);
    const QImage start = render(view, "start");
    EXPECT_EQ(veltrin::testing::pixelsNear(start, area, background, 3), area.width() * area.height());

    screen.setT(1'000'000);
    const QImage rest = render(view, "rest");
    // Slab 1's top face, in the middle of its lid at its rested height.
    const double h = screen.height();
    const QPointF lid(152, NumberScreen::base - NumberScreen::side / 2 - h);
    const QColor top = SceneTokens::mix(screen.ink().scene.accent2, srgb(0xFFFFFF), screen.ink().dark ? 0.8 : 0.65);
    // The patch is 12 by 6 points, 288 pixels, so the bound of 200 leaves room for some that
    // differ.
    EXPECT_GT(veltrin::testing::pixelsNear(rest, pixels(QRectF(lid - QPointF(6, 3), QSizeF(12, 6))), top, 6), 200);
    // The dashes of the default's height above it: some ink, mostly gaps.
    const QRect above = pixels(QRectF(114, 14, 76, 40));
    // Inked means further from the background than the tolerance. Of 152 * 80 = 12160 pixels, more
    // than 60 and fewer than 4053 must be inked, which rules out both missing dashes and a solid
    // shape.
    const int inked = above.width() * above.height() - veltrin::testing::pixelsNear(rest, above, background, 3);
    EXPECT_GT(inked, 60);
    EXPECT_LT(inked, above.width() * above.height() / 3);
}

INSTANTIATE_TEST_SUITE_P(Reveal, NumberRender, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
        return std::string(std::get<0>(info.param) ? "dark" : "light") + (std::get<1>(info.param) ? "Pink" : "Jade");
    });

} // namespace
