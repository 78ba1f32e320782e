#include "achievements/CelebrationBurst.hpp"

#include "ui/Ease.hpp"
#include "ui/Mulberry32.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace veltrin {

namespace {

constexpr int candidates = 32; // layouts tried; the best spread one wins
constexpr double inset = 0.12; // of a grid cell, kept free at each edge
constexpr double startSize = 42.0; // points, at launch
constexpr double drift = 20.0; // points per flight, before and after the target

// e^(−3v) − 1: 0 at v = 0, falling towards −1.
double fall(double v)
{
    return std::expm1(-3.0 * v);
}

// The smallest spread of a layout, horizontal distance weighing 2.5 times.
double score(const QList<QPointF>& points)
{
    double smallest = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < points.size(); ++i) {
        for (qsizetype j = i + 1; j < points.size(); ++j) {
            const double dx = 2.5 * (points[i].x() - points[j].x());
            const double dy = points[i].y() - points[j].y();
            smallest = std::min(smallest, dx * dx + dy * dy);
        }
    }
    return smallest;
}

} // namespace

std::uint32_t CelebrationBurst::randomSeed()
{
    std::random_device device;
    return std::uint32_t(device());
}

CelebrationBurst::CelebrationBurst(CelebrationEmoji primary, CelebrationEmoji secondary, std::uint32_t seed)
{
    Mulberry32 random(seed);
    const QList<int> indices { 0, 1, 2, 3, 4, 5, 6 };

    // One point in each column and each row of a 7 × 7 grid, best of 32.
    QList<QPointF> best;
    double bestScore = -1;
    for (int candidate = 0; candidate < candidates; ++candidate) {
        const QList<int> order = random.shuffled(indices);
        QList<QPointF> points;
        for (int i = 0; i < count; ++i) {
            const double x = (i + inset + (1 - 2 * inset) * random.next()) / count;
            const double y = (order[i] + inset + (1 - 2 * inset) * random.next()) / count;
            points.append(QPointF(x, y));
        }
        if (const double spread = score(points); spread > bestScore) {
            best = points;
            bestScore = spread;
        }
    }

    const QList<QPointF> points = random.shuffled(best);
    const QList<int> ranks = random.shuffled(indices);
    const QList<CelebrationEmoji> emoji = random.shuffled(
        QList<CelebrationEmoji> { primary, primary, primary, primary, primary, secondary, secondary });
    for (int i = 0; i < count; ++i) {
        // A size factor in a band of its own for each particle.
        const double factor = (ranks[i] + 0.2 + 0.75 * random.next()) / count;
        Particle particle;
        particle.emoji = emoji[i];
        particle.target = QPointF((points[i].x() - 0.5) * width, points[i].y() * height + 55);
        particle.size = (factor * 0.58 + 0.42) * size;
        particle.opacity = factor * 0.45 + 0.55;
        particle.phase = random.next();
        particles.append(particle);
    }

    // The fade-outs run as a wave from the top target to the bottom one.
    const auto [lowest, highest] = std::ranges::minmax(particles, {}, [](const Particle& p) { return p.target.y(); });
    const double minY = lowest.target.y();
    const double spread = std::max(highest.target.y() - minY, 1.0);
    for (Particle& particle : particles)
        particle.fadeStart = (particle.target.y() - minY) / spread * wave + fadeStart;
}

CelebrationBurst::Sample CelebrationBurst::Particle::sample(double t) const
{
    const double a = t - launch;
    const double b = std::max(a, 0.0) / flight; // not limited to 1: the particle drifts on
    const double k = fall(b) / fall(1);
    const double x = target.x() * k;
    const double y = drift * (b + fall(b) / 3) + (target.y() - drift * (1 + fall(1) / 3)) * k;
    const double fadeIn = ease::quintic(a / (0.2 * flight));
    const double fadeOut = ease::quintic((t - fadeStart) / fade);
    return {
        QPointF(x, y),
        startSize - fall(b) * (size - startSize),
        opacity * ((1 - fadeOut) * fadeIn),
    };
}

} // namespace veltrin
