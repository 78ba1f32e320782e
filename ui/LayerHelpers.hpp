#pragma once
// Two recurring layer operations. Main thread only.
// - fade(): an opacity animation under the key "opacity" (replacing a
//   running fade) from `from`, or else from what is on screen now, to `to`;
//   the model opacity is set to `to` at once; with a delay > 0 it begins
//   that much after now and holds its start value until then (fill
//   backwards). `timing` names the curve ("linear", "easeIn", "easeOut",
//   "easeInEaseOut", "default").
// - sharpen(): sets the contents and rasterisation scale of a layer, its
//   mask and all their sublayers.

#include "platform/layers/Layer.hpp"

#include <optional>

namespace veltrin {

void fade(platform::Layer& layer, std::optional<double> from, double to, double duration, double delay,
    const QString& timing);
void sharpen(platform::Layer& layer, double scale);

} // namespace veltrin
