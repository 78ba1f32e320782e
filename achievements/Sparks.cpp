/*
 * Throws a burst of fading dots from one point: it adds a holder layer, gives each dot one grouped
 * animation and schedules the holder's removal. The dots share one start time, and everything
 * random comes from the `uniform` passed in, so a fixed sequence of draws gives a fixed pattern.
 * The removal must come after the last dot has ended.
 */
#include "achievements/Sparks.hpp"

#include "achievements/Later.hpp"
#include "platform/layers/MediaClock.hpp"
#include "platform/ui/NamedColors.hpp"
#include "ui/LayerChanges.hpp"

#include <QRandomGenerator>

#include <array>
#include <cmath>
#include <numbers>

namespace veltrin {
namespace {

using platform::NamedColor;

std::shared_ptr<platform::BasicAnimation> basic(const QString& keyPath, QVariant from, QVariant to, double duration)
{
    auto animation = std::make_shared<platform::BasicAnimation>();
    animation->keyPath = keyPath;
    animation->from = std::move(from);
    animation->to = std::move(to);
    animation->duration = duration;
    // Held at its end with the group, which keeps its final values.
    animation->fillMode = platform::FillMode::forwards;
    animation->removedOnCompletion = false;
    return animation;
}

} // namespace

Sparks::Uniform Sparks::systemUniform()
{
    // bounded(1.0) gives a number from 0 up to but not including 1, which is stretched onto the
    // range: 0.5 with (34, 68) gives 51.
    return [](double low, double high) { return QRandomGenerator::global()->bounded(1.0) * (high - low) + low; };
}

std::shared_ptr<platform::Layer> Sparks::throwing(
    QPointF point, platform::Layer& layer, const Palette& palette, const Uniform& uniform)
{
    auto holder = platform::Layer::make();
    const std::array<QColor, 4> colours { palette.accent, platform::namedColor(NamedColor::yellow, palette.dark),
        platform::namedColor(NamedColor::orange, palette.dark), platform::namedColor(NamedColor::pink, palette.dark) };
    const double start = platform::MediaClock::shared().now() + delay;
    changeLayers([&] {
        holder->setPosition(point);
        layer.addSublayer(holder);
        for (int i = 0; i < count; ++i) {
            const double jitter = uniform(0, 0.35);
            const double distance = uniform(34, 68);
            const double diameter = uniform(3, 6.5);
            auto dot = platform::Layer::make();
            dot->setBounds({ 0, 0, diameter, diameter });
            dot->setCornerRadius(diameter / 2);
            dot->setBackgroundColor(colours[size_t(i) % colours.size()]);
            // The group fills forwards only, so until its start the dot shows this opacity; at 1
            // it would sit visible at the centre during the delay.
            dot->setOpacity(0);
            holder->addSublayer(dot);

            // The rays are 20 degrees apart before jitter: i = 9 gives π. The cast keeps the
            // division from truncating to 0.
            const double a = double(i) / count * 2 * std::numbers::pi + jitter;
            const double duration = uniform(0.65, 1.05);
            platform::AnimationGroup burst;
            burst.animations = {
                basic(QStringLiteral("position"), QPointF(0, 0),
                    QPointF(distance * std::cos(a), distance * std::sin(a)), duration),
                basic(QStringLiteral("transform.scale"), 1.0, 0.25, duration),
                basic(QStringLiteral("opacity"), 1.0, 0.0, duration),
            };
            burst.duration = duration;
            burst.beginTime = start;
            burst.timing = platform::TimingFunction(0.12, 0.75, 0.3, 1);
            burst.fillMode = platform::FillMode::forwards;
            burst.removedOnCompletion = false;
            dot->addAnimation(burst, QStringLiteral("burst"));
        }
    });
    // The latest dot ends at most 0.26 + 1.05 = 1.31 s after the call, within the 1.5 s lifetime.
    // The captured pointer keeps the holder alive until then.
    later(lifetime, [holder] { holder->removeFromSuperlayer(); });
    return holder;
}

} // namespace veltrin
