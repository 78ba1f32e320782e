/*
 * Animates layer properties with springs in two ways. push() lays the old-minus-new offset over
 * the model value and lets it decay to zero, leaving the arithmetic on QVariants to the springy
 * helpers; settle() writes the model value itself and springs to it from what is shown. Both
 * durations start from the curve's settling time, capped and cached for push(), taken as it is for
 * settle().
 */
#include "ui/Springs.hpp"

#include "platform/layers/MediaClock.hpp"

#include <QHash>
#include <QPointF>
#include <QSizeF>

#include <algorithm>
#include <cmath>

namespace veltrin {

using platform::SpringAnimation;

namespace springy {

QVariant zero(const QVariant& like)
{
    if (like.metaType() == QMetaType::fromType<double>())
        return 0.0;
    if (like.metaType() == QMetaType::fromType<QPointF>())
        return QPointF();
    // A default QSizeF is −1 by −1, so the zero is spelled out.
    if (like.metaType() == QMetaType::fromType<QSizeF>())
        return QSizeF(0, 0);
    return {};
}

QVariant difference(const QVariant& a, const QVariant& b)
{
    if (a.metaType() != b.metaType())
        return {};
    if (a.metaType() == QMetaType::fromType<double>())
        return a.toDouble() - b.toDouble();
    if (a.metaType() == QMetaType::fromType<QPointF>())
        return a.toPointF() - b.toPointF();
    if (a.metaType() == QMetaType::fromType<QSizeF>())
        return a.toSizeF() - b.toSizeF();
    return {};
}

bool negligible(const QVariant& v)
{
    if (v.metaType() == QMetaType::fromType<double>())
        return std::abs(v.toDouble()) < 0.0005;
    if (v.metaType() == QMetaType::fromType<QPointF>())
        return std::abs(v.toPointF().x()) + std::abs(v.toPointF().y()) < 0.001;
    if (v.metaType() == QMetaType::fromType<QSizeF>())
        return std::abs(v.toSizeF().width()) + std::abs(v.toSizeF().height()) < 0.001;
    // A type without a threshold counts as negligible.
    return true;
}

} // namespace springy

double Springs::lasting(double damping)
{
    static QHash<double, double> table; // main thread only
    const auto it = table.constFind(damping);
    if (it != table.cend())
        return *it;
    const double duration
        = std::min(platform::SpringCurve { 1.0, stiffness, damping, 0.0 }.settlingDuration(), longestAdditive);
    table.insert(damping, duration);
    return duration;
}

void push(
    platform::Layer& layer, const QString& keyPath, const QVariant& oldValue, const QVariant& newValue, double damping)
{
    const QVariant d = springy::difference(oldValue, newValue);
    if (!d.isValid() || springy::negligible(d))
        return;
    SpringAnimation spring;
    spring.keyPath = keyPath;
    spring.spring = { 1.0, Springs::stiffness, damping, 0.0 };
    // Going from 10 to 30 gives an offset of −20: with the model already at 30, the layer starts
    // out showing 10 and ends at 30.
    spring.from = d;
    spring.to = springy::zero(d);
    spring.additive = true;
    spring.duration = Springs::lasting(damping);
    layer.addAnimation(spring);
}

void settle(platform::Layer& layer, const QString& keyPath, double target, double damping)
{
    const double now = platform::MediaClock::shared().now();
    SpringAnimation spring;
    spring.keyPath = keyPath;
    spring.spring = { 1.0, Springs::stiffness, damping, 0.0 };
    // Read before the model value and the animation under this key are replaced below; afterwards
    // the position to start from would be lost.
    const QVariant shown = layer.presentationValue(keyPath, now);
    spring.from = shown.isValid() ? shown : layer.value(keyPath);
    spring.to = target;
    spring.duration = spring.settlingDuration();
    layer.setValue(keyPath, target);
    layer.addAnimation(spring, keyPath);
}

} // namespace veltrin
