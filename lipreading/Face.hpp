#pragma once
// One face mesh reduced to what mouth motion reads: the 20 lip points (12 on
// the outer edge of the lips from the first mouth corner, then 8 on the inner
// edge) and the distance between the centroids of the two eyes.
//
// A plain value, made only by `make`, which gives nothing for a mesh without
// 468 points, eyes 0.2 × the face width apart or closer, or lip points that
// are not finite.

#include <QPointF>

#include <array>
#include <optional>
#include <span>

namespace veltrin {

struct Face {
    std::array<QPointF, 20> lips; // frame pixels
    double eyeSpan = 0; // frame pixels

    [[nodiscard]] static std::optional<Face> make(std::span<const QPointF> mesh, double faceWidth);
};

} // namespace veltrin
