#include "overlay/NotchCelebration.hpp"

#include "overlay/light/NotchLayout.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin {

namespace {

// The sprite loop started `offset` seconds into itself: the sheet's
// rectangles, each shown for an equal share of `duration`, rotated to begin
// with the one showing at the offset and shifted in time by the rest of it,
// ending on that rectangle again so the loop closes.
platform::KeyframeAnimation spriteLoop(const CelebrationFrames& frames, double phase, double began)
{
    const auto& rectangles = frames.rectangles();
    const qsizetype n = rectangles.size();
    const double shift = phase - std::floor(phase); // of one loop, 0…1
    const qsizetype start = qsizetype(shift * double(n)) % n;
    platform::KeyframeAnimation loop;
    loop.keyPath = QStringLiteral("contentsRect");
    loop.calculationMode = platform::CalculationMode::discrete;
    loop.duration = frames.duration();
    loop.repeatCount = INFINITY;
    loop.beginTime = began + CelebrationBurst::launch;
    loop.values.append(rectangles[start]);
    loop.keyTimes.append(0);
    for (qsizetype k = 1; k <= n; ++k) {
        loop.values.append(rectangles[(start + k) % n]);
        loop.keyTimes.append(std::clamp(double(start + k) / double(n) - shift, 0.0, 1.0));
    }
    return loop;
}

} // namespace

QSizeF NotchCelebration::canvas(QSizeF notch)
{
    return { width, notch.height() + NotchLayout::chinHeight + 360 };
}

std::shared_ptr<platform::Layer> NotchCelebration::layers(
    const CelebrationBurst& burst, const Artwork& artwork, QSizeF notch, double began)
{
    auto root = platform::Layer::make();
    root->setFrame(QRectF(QPointF(), canvas(notch)));
    const int steps = int(std::ceil(duration * samplesPerSecond));
    const QPointF launch(width / 2, notch.height() + NotchLayout::chinHeight - 3);

    for (const auto& particle : burst.particles) {
        const auto frames = artwork.value(particle.emoji);
        // A sheet without rectangles has no frame to start on.
        if (!frames || frames->rectangles().isEmpty())
            continue;
        auto sprite = platform::Layer::make();
        sprite->setBounds(QRectF(0, 0, CelebrationBurst::size, CelebrationBurst::size));
        sprite->setOpacity(0);
        sprite->setContents(frames->image());
        const auto loop = spriteLoop(*frames, particle.phase, began);
        sprite->setContentsRect(loop.values.front().toRectF());
        sprite->addAnimation(loop, QStringLiteral("emoji"));

        auto position = std::make_shared<platform::KeyframeAnimation>();
        auto scale = std::make_shared<platform::KeyframeAnimation>();
        auto opacity = std::make_shared<platform::KeyframeAnimation>();
        position->keyPath = QStringLiteral("position");
        scale->keyPath = QStringLiteral("transform.scale");
        opacity->keyPath = QStringLiteral("opacity");
        for (int j = 0; j <= steps; ++j) {
            const auto sample = particle.sample(duration * j / steps);
            position->values.append(launch + sample.position);
            scale->values.append(sample.size / CelebrationBurst::size);
            opacity->values.append(sample.opacity);
        }
        platform::AnimationGroup flight;
        for (const auto& child : { position, scale, opacity }) {
            child->duration = duration;
            child->fillMode = platform::FillMode::both; // the group holds at its end time
            flight.animations.push_back(child);
        }
        flight.duration = duration;
        flight.beginTime = began;
        flight.fillMode = platform::FillMode::both;
        flight.removedOnCompletion = false;
        sprite->addAnimation(flight, QStringLiteral("flight"));
        root->addSublayer(sprite);
    }
    return root;
}

} // namespace veltrin
