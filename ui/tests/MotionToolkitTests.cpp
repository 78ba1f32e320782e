/*
 * Checks the colour arithmetic and easing functions as pure computations, with no clock or layers.
 * The OKLab tests come first, covering conversion, clipping and hue turns, since the SceneTokens
 * tests build on them for shades, mixing and shifting. Colours that pass through a conversion are
 * compared within a tolerance; fixed greys and clamped ends are compared exactly.
 */
#include "ui/Ease.hpp"
#include "ui/OKLab.hpp"
#include "ui/SceneTokens.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using namespace veltrin;

namespace {

// ---- Scene colours

TEST(OKLab, ofSrgbRedMatchesThePublishedValue)
{
    const OKLab red(QColor::fromRgbF(1, 0, 0));
    EXPECT_NEAR(red.l, 0.62796, 1e-5);
    EXPECT_NEAR(red.a, 0.22486, 1e-5);
    EXPECT_NEAR(red.b, 0.12585, 1e-5);
}

TEST(OKLab, roundTripsThroughSrgb)
{
    for (quint32 hex : { 0x000000u, 0xFFFFFFu, 0xFF2D55u, 0x00875Au, 0x1F1F22u, 0x6E6E73u, 0xAF52DEu }) {
        const QColor c = srgb(hex);
        const QColor back = OKLab(c).color();
        EXPECT_NEAR(back.redF(), c.redF(), 1e-4) << std::hex << hex;
        EXPECT_NEAR(back.greenF(), c.greenF(), 1e-4) << std::hex << hex;
        EXPECT_NEAR(back.blueF(), c.blueF(), 1e-4) << std::hex << hex;
    }
}

TEST(OKLab, outOfGamutColoursClipChannelByChannel)
{
    // This colour lies outside sRGB: its red would exceed 1 and its blue fall below 0, so each is
    // cut to the nearest end.
    const QColor c = OKLab(0.7, 0.4, 0.4).color(0.5);
    EXPECT_EQ(c.redF(), 1.0f);
    EXPECT_GE(c.greenF(), 0.0f);
    EXPECT_EQ(c.blueF(), 0.0f);
    EXPECT_NEAR(c.alphaF(), 0.5, 1e-4);
    EXPECT_EQ(OKLab(0, 0, 0).shift(-0.5).l, 0.0); // lightness clamps
    EXPECT_EQ(OKLab(0.9, 0, 0).shift(0.5).l, 1.0);
}

TEST(OKLab, lchAndShift)
{
    // Hue is in degrees, and 90 puts the whole chroma on b.
    const OKLab c = OKLab::fromLch(0.6, 0.1, 90);
    EXPECT_NEAR(c.a, 0.0, 1e-12);
    EXPECT_NEAR(c.b, 0.1, 1e-12);
    EXPECT_NEAR(c.lch().h, 90, 1e-9);
    // The arguments add to lightness, multiply chroma and add to hue: chroma 0.1 × 2 = 0.2 at 90 +
    // 90 = 180 degrees lies on negative a.
    const OKLab turned = c.shift(0, 2, 90);
    EXPECT_NEAR(turned.a, -0.2, 1e-12);
    EXPECT_NEAR(turned.b, 0.0, 1e-12);
}

TEST(Srgb, readsTheLow24Bits)
{
    // The top byte 0xAB is dropped, not read as alpha; 0x1F is 31 and 0x22 is 34.
    const QColor c = srgb(0xAB1F1F22u);
    EXPECT_FLOAT_EQ(c.redF(), 31 / 255.0f);
    EXPECT_FLOAT_EQ(c.blueF(), 34 / 255.0f);
    EXPECT_FLOAT_EQ(c.alphaF(), 1.0f);
}

TEST(SceneTokens, fixedGreysFollowTheAppearance)
{
    const auto dark = SceneTokens::make(srgb(0xFF375F), true);
    const auto light = SceneTokens::make(srgb(0xFF2D55), false);
    EXPECT_EQ(dark.background, srgb(0x1F1F22));
    EXPECT_EQ(light.background, srgb(0xF7F7F9));
    EXPECT_NEAR(dark.hair.alphaF(), 0.14, 1e-4);
    EXPECT_NEAR(light.shadow.alphaF(), 0.08, 1e-4);
    EXPECT_NEAR(light.accentSoft().alphaF(), 0.12, 1e-4);
    EXPECT_NEAR(light.accentLine().alphaF(), 0.4, 1e-4);
    EXPECT_EQ(light.accentGradient(), QList<QColor>({ light.accentInk, light.accent2 }));
}

TEST(SceneTokens, accentShadesClampLightness)
{
    const QColor veryLight = srgb(0xFFE0F0);
    const QColor veryDark = srgb(0x200010);
    EXPECT_NEAR(SceneTokens::shades(veryLight, false).first.l, 0.66, 1e-9);
    // Already above the dark minimum of 0.72, so the lightness passes unchanged.
    EXPECT_NEAR(SceneTokens::shades(veryLight, true).first.l, OKLab(veryLight).l, 1e-9);
    EXPECT_NEAR(SceneTokens::shades(veryDark, true).first.l, 0.72, 1e-9);
    // White has lightness 1, and the second shade's extra 0.05 must not push it past that.
    EXPECT_LE(SceneTokens::shades(srgb(0xFFFFFF), true).second.l, 1.0);
    // A grey accent stays grey, the 16° turn changes nothing.
    const auto [ink, second] = SceneTokens::shades(srgb(0x808080), true);
    EXPECT_NEAR(std::hypot(ink.a, ink.b), 0.0, 1e-6);
    // The grey's lightness is below 0.72, so it is raised to that, and the second shade adds 0.05.
    EXPECT_NEAR(second.l, 0.77, 1e-9);
}

TEST(SceneTokens, equalityComparesDarkAndAccentOnly)
{
    const auto a = SceneTokens::make(srgb(0xAF52DE), false);
    auto b = a;
    // Changes a derived colour only, which equality must ignore.
    b.ink = Qt::red;
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == SceneTokens::make(srgb(0xAF52DE), true));
    EXPECT_FALSE(a == SceneTokens::make(srgb(0xFF9500), false));
    EXPECT_EQ(SceneTokens::placeholder().accent.alpha(), 0);
}

TEST(SceneTokens, mixAndShiftReachTheirEnds)
{
    const QColor x = srgb(0xFF2D55, 0.8);
    const QColor y = srgb(0x00875A, 0.2);
    // t is the weight of the first colour: 1 gives x and 0 gives y, the reverse of the usual
    // order.
    EXPECT_NEAR(SceneTokens::mix(x, y, 1).redF(), x.redF(), 1e-4);
    EXPECT_NEAR(SceneTokens::mix(x, y, 1).alphaF(), 0.8, 1e-4);
    EXPECT_NEAR(SceneTokens::mix(x, y, 0).greenF(), y.greenF(), 1e-4);
    EXPECT_NEAR(SceneTokens::mix(x, y, 0).alphaF(), 0.2, 1e-4);
    EXPECT_NEAR(SceneTokens::shift(x).blueF(), x.blueF(), 1e-4);
    EXPECT_NEAR(SceneTokens::shift(x).alphaF(), 0.8, 1e-4);
}

// ---- Easing

TEST(Ease, functions)
{
    // NaN ends up at the lower bound, so it does not spread into later arithmetic.
    EXPECT_EQ(ease::clamp(std::numeric_limits<double>::quiet_NaN(), 0.2, 0.8), 0.2);
    EXPECT_EQ(ease::clamp(2.0), 1.0);
    EXPECT_EQ(ease::ease(0.5), 0.5);
    // An empty span acts as a step: 0 at its point and 1 just past it.
    EXPECT_EQ(ease::span(0.3, 0.3, 0.3), 0.0);
    EXPECT_EQ(ease::span(0.31, 0.3, 0.3), 1.0);
    EXPECT_EQ(ease::out(-1.0), 0.0);
    // One minus the cube of what remains: 1 − 0.5³ = 0.875.
    EXPECT_NEAR(ease::out(0.5), 0.875, 1e-12);
    // lerp() does not clamp, so a t above 1 runs past the end.
    EXPECT_EQ(ease::lerp(0, 10, 1.5), 15.0);
    EXPECT_EQ(ease::quintic(0.5), 0.5);
    EXPECT_EQ(ease::speaking(0.0), 0.0);
    for (double x = 0; x < 3; x += 0.01) {
        EXPECT_GE(ease::speaking(x), 0.0);
        EXPECT_LE(ease::speaking(x), 1.0);
    }
}

} // namespace
