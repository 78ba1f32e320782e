/*
 * Derives a whole colour set from one accent and a dark flag: make() picks the fixed greys, then
 * runs the sRGB accent through shades() for the two OKLab shades. The soft and line variants are
 * computed on demand from the stored accent. mix() and shift() work on the colour in OKLab and
 * carry alpha separately.
 */
#include "ui/SceneTokens.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin {
namespace {

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

QColor SceneTokens::accentSoft() const
{
    return withAlpha(accent, 0.12);
}

QColor SceneTokens::accentLine() const
{
    return withAlpha(accent, 0.4);
}

std::pair<OKLab, OKLab> SceneTokens::shades(const QColor& accent, bool dark)
{
    const auto [l, c, h] = OKLab(accent).lch();
    // Dark raises a lightness below 0.72 and light lowers one above 0.66; others pass unchanged. A
    // light-mode accent at 0.9 gives 0.66, and 0.71 for the second shade.
    const double lightness = dark ? std::max(l, 0.72) : std::min(l, 0.66);
    return { OKLab::fromLch(lightness, c, h), OKLab::fromLch(std::min(lightness + 0.05, 1.0), c, h + 16.0) };
}

SceneTokens SceneTokens::make(const QColor& accent, bool dark)
{
    SceneTokens t;
    t.dark = dark;
    t.background = srgb(dark ? 0x1F1F22 : 0xF7F7F9);
    t.ink = srgb(dark ? 0xF5F5F7 : 0x1D1D1F);
    t.gray = srgb(dark ? 0xA1A1A6 : 0x6E6E73);
    t.dim = srgb(dark ? 0x6E6E73 : 0xA1A1A6);
    t.faint = srgb(dark ? 0x3A3A3E : 0xD2D2D7);
    t.hair = dark ? QColor::fromRgbF(1, 1, 1, 0.14f) : QColor::fromRgbF(0, 0, 0, 0.12f);
    t.object = srgb(dark ? 0x2C2C2F : 0xFFFFFF);
    t.object2 = srgb(dark ? 0x3A3A3E : 0xECECF0);
    t.shadow = QColor::fromRgbF(0, 0, 0, dark ? 0.45f : 0.08f);
    // QColor equality also compares the colour spec, so an HSV accent has to become RGB here
    // before operator== can match it with an RGB one.
    t.accent = accent.toRgb();
    const auto [ink, second] = shades(t.accent, dark);
    t.accentInk = ink.color();
    t.accent2 = second.color();
    return t;
}

const SceneTokens& SceneTokens::placeholder()
{
    static const SceneTokens clear = [] {
        SceneTokens t;
        for (QColor* c : { &t.background, &t.ink, &t.gray, &t.dim, &t.faint, &t.hair, &t.object, &t.object2, &t.shadow,
                 &t.accent, &t.accentInk, &t.accent2 })
            *c = QColor(Qt::transparent);
        return t;
    }();
    return clear;
}

QColor SceneTokens::mix(const QColor& first, const QColor& second, double t)
{
    // Alpha is blended linearly with the same t: 0.8 and 0.2 at t = 0.25 give 0.35.
    const double alpha = t * first.alphaF() + (1 - t) * second.alphaF();
    return OKLab(first).mix(OKLab(second), t).color(alpha);
}

QColor SceneTokens::shift(const QColor& color, double lightness, double chroma, double hue)
{
    return OKLab(color).shift(lightness, chroma, hue).color(color.alphaF());
}

} // namespace veltrin
