/*
 * Converts colours between sRGB and OKLab and does arithmetic on the coordinates. Reading goes
 * from encoded sRGB to linear light, through cube roots, to l, a and b; color() walks the same
 * steps backwards.
 */
#include "ui/OKLab.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrin {
namespace {

constexpr double degrees = 180.0 / std::numbers::pi;

// Negative components of extended colours take the straight branch, which keeps them away from
// pow(), where they would give NaN.
double linear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double encoded(double c)
{
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

} // namespace

OKLab::OKLab(const QColor& color)
{
    // An extended colour is used as it is, since toRgb() would clip its components.
    const QColor rgb = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    const double r = linear(rgb.redF());
    const double g = linear(rgb.greenF());
    const double bl = linear(rgb.blueF());
    const double lc = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * bl);
    const double mc = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * bl);
    const double sc = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * bl);
    l = 0.2104542553 * lc + 0.7936177850 * mc - 0.0040720468 * sc;
    a = 1.9779984951 * lc - 2.4285922050 * mc + 0.4505937099 * sc;
    b = 0.0259040371 * lc + 0.7827717662 * mc - 0.8086757660 * sc;
}

QColor OKLab::color(double alpha) const
{
    const double lp = l + 0.3963377774 * a + 0.2158037573 * b;
    const double mp = l - 0.1055613458 * a - 0.0638541728 * b;
    const double sp = l - 0.0894841775 * a - 1.2914855480 * b;
    const double lc = lp * lp * lp;
    const double mc = mp * mp * mp;
    const double sc = sp * sp * sp;
    // Clipping happens on linear values, before encoding; 0 and 1 encode to themselves.
    auto channel = [](double c) { return float(encoded(std::clamp(c, 0.0, 1.0))); };
    return QColor::fromRgbF(channel(4.0767416621 * lc - 3.3077115913 * mc + 0.2309699292 * sc),
        channel(-1.2684380046 * lc + 2.6097574011 * mc - 0.3413193965 * sc),
        channel(-0.0041960863 * lc - 0.7034186147 * mc + 1.7076147010 * sc), float(std::clamp(alpha, 0.0, 1.0)));
}

OKLab::Lch OKLab::lch() const
{
    // With a and b both 0, atan2 gives hue 0.
    return { l, std::hypot(a, b), std::atan2(b, a) * degrees };
}

OKLab OKLab::fromLch(double l, double c, double h)
{
    return { l, c * std::cos(h / degrees), c * std::sin(h / degrees) };
}

OKLab OKLab::mix(const OKLab& other, double t) const
{
    // `t` is the share of this colour: lightness 0.8 mixed with 0.4 at t 0.25 gives 0.5.
    return { t * l + (1 - t) * other.l, t * a + (1 - t) * other.a, t * b + (1 - t) * other.b };
}

OKLab OKLab::shift(double lightness, double chroma, double hue) const
{
    const Lch p = lch();
    // The hue needs no wrapping, because cosine and sine repeat: 170° turned by 30° is 200°, the
    // same as −160°.
    return fromLch(std::clamp(p.l + lightness, 0.0, 1.0), p.c * chroma, p.h + hue);
}

QColor srgb(quint32 hex, double alpha)
{
    // 0xFF8000 gives 1, 128 / 255 ≈ 0.502 and 0.
    return QColor::fromRgbF(float(((hex >> 16) & 0xff) / 255.0), float(((hex >> 8) & 0xff) / 255.0),
        float((hex & 0xff) / 255.0), float(alpha));
}

} // namespace veltrin
