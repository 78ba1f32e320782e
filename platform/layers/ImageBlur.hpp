#pragma once
// A Gaussian-like blur of a premultiplied image (three box passes each way),
// for shadows, glows and blurs that the software scene graph cannot draw.
// `radius` is in pixels, as a layer's shadow radius gives it (σ ≈
// radius / 2); ≤ 0 leaves the image as it is. Any thread.

#include <QImage>

namespace veltrin::platform {

void blurImage(QImage& image, double radius);

} // namespace veltrin::platform
