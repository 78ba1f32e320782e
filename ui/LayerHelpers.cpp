/*
 * Fades a layer's opacity by setting the model value at once and animating over it, and applies a
 * scale to a layer tree by recursion.
 */
#include "ui/LayerHelpers.hpp"

#include "platform/layers/MediaClock.hpp"

namespace veltrin {

void fade(
    platform::Layer& layer, std::optional<double> from, double to, double duration, double delay, const QString& timing)
{
    const double now = platform::MediaClock::shared().now();
    // Read before setOpacity() below, so a fade without `from` starts at the old opacity and not
    // at `to`.
    const double start = from.value_or(layer.presentationValue(u"opacity", now).toDouble());
    layer.setOpacity(to);
    platform::BasicAnimation animation;
    animation.keyPath = QStringLiteral("opacity");
    animation.from = start;
    animation.to = to;
    animation.duration = duration;
    animation.beginTime = delay > 0 ? now + delay : now;
    animation.fillMode = platform::FillMode::backwards;
    animation.timing = platform::TimingFunction::named(timing);
    layer.addAnimation(animation, QStringLiteral("opacity"));
}

void sharpen(platform::Layer& layer, double scale)
{
    layer.setContentsScale(scale);
    layer.setValue(u"rasterizationScale", scale);
    // The mask is not one of the sublayers, so it gets its own recursion.
    if (const auto& mask = layer.mask())
        sharpen(*mask, scale);
    for (const auto& sub : layer.sublayers())
        sharpen(*sub, scale);
}

} // namespace veltrin
