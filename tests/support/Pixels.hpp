#pragma once
// Reading rendered pictures in tests: colours within a tolerance (renderers
// round and blend), and the pixels of an area that show a colour.

#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

namespace veltrin::testing {

// Whether red, green and blue each differ by at most `tolerance`.
inline bool isNear(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// `top` (which may be translucent) laid over the opaque `under`.
inline QColor over(const QColor& top, const QColor& under)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
        float(top.greenF() * a + under.greenF() * (1 - a)), float(top.blueF() * a + under.blueF() * (1 - a)));
}

// The pixels of `area` (clipped to the image) near `colour`.
inline int pixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance)
{
    const QRect clipped = area & image.rect();
    int count = 0;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            count += isNear(image.pixelColor(x, y), colour, tolerance);
    return count;
}

} // namespace veltrin::testing
