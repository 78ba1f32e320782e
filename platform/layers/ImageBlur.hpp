#pragma once
// A Gaussian-like blur of a premultiplied image (three box passes each way),
// for shadows, glows and blurs that the software scene graph cannot draw.
// `radius` is in pixels, the platform's sense of a shadow radius (σ ≈
// radius / 2); ≤ 0 leaves the image as it is. Any thread.

#include <QImage>

namespace veltrin::platform {

void blurImage(QImage& image, double radius);

} // namespace veltrin::platform
