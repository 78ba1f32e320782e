#pragma once
// One celebration burst: seven emoji thrown out of the notch, five of the
// badge's emoji and two of the second one (party), each flying to a spot of
// its own, growing and fading away. The layout is drawn from a seed, so equal
// arguments give equal bursts; sampling a particle at a time is pure
// arithmetic, so the overlay can compute every frame ahead. A plain value,
// any thread.
//
// Coordinates are points relative to the burst's origin at the notch, y
// growing downwards: targets lie within x −300…300 and y 55…235.

#include "achievements/CelebrationEmoji.hpp"

#include <QList>
#include <QPointF>

#include <cstdint>

namespace veltrin {

struct CelebrationBurst {
    static constexpr int count = 7; // particles per burst
    static constexpr double width = 600.0; // horizontal extent of the targets, points
    static constexpr double height = 180.0; // vertical extent of the targets, points
    static constexpr double size = 100.0; // the largest particle size, points
    static constexpr double flight = 0.8; // seconds of a particle's flight to its target
    static constexpr double launch = 0.42; // seconds before a particle starts to move
    static constexpr double fadeStart = 1.22; // earliest start of a fade-out, seconds
    static constexpr double fade = 0.5; // seconds of a fade-out
    static constexpr double wave = flight - fade; // spread of the fade-out starts, seconds (0.30000000000000004)
    static constexpr double fadeEnd = 2.02; // seconds until the last particle is gone

    struct Sample {
        QPointF position; // points
        double size = 0; // points
        double opacity = 0; // 0…1
    };

    struct Particle {
        CelebrationEmoji emoji = celebration::cheer;
        QPointF target; // where the flight ends, points
        double size = 0; // points it grows towards
        double opacity = 0; // full opacity, 0.55…1
        double phase = 0; // 0…1: where in its looping animation it starts, a fraction of the loop
        double fadeStart = 0; // seconds from the burst's start

        // The particle `t` seconds after the burst's start.
        [[nodiscard]] Sample sample(double t) const;
        bool operator==(const Particle&) const = default;
    };

    CelebrationBurst(CelebrationEmoji primary, CelebrationEmoji secondary, std::uint32_t seed = randomSeed());

    // A seed from the system's random source.
    [[nodiscard]] static std::uint32_t randomSeed();

    QList<Particle> particles; // `count` of them
};

} // namespace veltrin
