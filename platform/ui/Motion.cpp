/*
 * Forwards QML's requests to the easing, symbol and type-scale helpers, and holds no state of its
 * own.
 */
#include "platform/ui/Motion.hpp"

#include "platform/ui/Easing.hpp"
#include "platform/ui/Symbols.hpp"
#include "platform/ui/TypeScale.hpp"

namespace veltrin::platform {

QList<qreal> Motion::easeOut() const
{
    // These curves repeat the control points of the constants in Easing.hpp, so a change must be
    // made in both places to keep QML and C++ alike.
    return easing::bezierSpline(0.0, 0.0, 0.58, 1.0);
}
QList<qreal> Motion::easeIn() const
{
    return easing::bezierSpline(0.42, 0.0, 1.0, 1.0);
}
QList<qreal> Motion::easeInOut() const
{
    return easing::bezierSpline(0.42, 0.0, 0.58, 1.0);
}
QList<qreal> Motion::sweep() const
{
    return easing::bezierSpline(0.45, 0.05, 0.35, 1.0);
}

QString Motion::symbol(const QString& name) const
{
    return Symbols::glyph(name);
}

QFont Motion::symbolFont(double pixels) const
{
    return Symbols::font(pixels);
}

QFont Motion::typeFont(double pixels, int weight) const
{
    return TypeScale::font(pixels, QFont::Weight(weight));
}

} // namespace veltrin::platform
