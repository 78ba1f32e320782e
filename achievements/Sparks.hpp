#pragma once
// The burst of a card unlocked in front of the user: eighteen small discs
// fly out of `point` along evenly spread rays (each turned by up to 0.35
// radians), 34 to 68 points, shrinking to a quarter and fading out, in the
// accent, yellow, orange and pink colours in turn. The dots start 0.26 s
// after the call, each ends within 0.65 to 1.05 s after that, and the holder
// layer with all dots leaves `layer` 1.5 s after the call, also when `layer`
// was removed or released meanwhile. Nothing is kept between bursts; bursts
// may overlap.
//
// Contract
// - Main thread only. Times are media times (MediaClock); the removal waits
//   on the continuous clock (later()).
// - `uniform(low, high)` draws a number in [low, high]; four draws per dot,
//   in this order: jitter, distance, diameter, duration. By default the
//   system's random generator.

#include "platform/layers/Layer.hpp"
#include "ui/Palette.hpp"

#include <QPointF>

#include <functional>

namespace veltrin {

class Sparks {
public:
    using Uniform = std::function<double(double low, double high)>;

    static constexpr int count = 18;
    static constexpr double delay = 0.26;
    static constexpr double lifetime = 1.5;

    // Throws one burst centred at `point` in `layer`'s space; answers its holder.
    static std::shared_ptr<platform::Layer> throwing(
        QPointF point, platform::Layer& layer, const Palette& palette, const Uniform& uniform = systemUniform());

    [[nodiscard]] static Uniform systemUniform();
};

} // namespace veltrin
