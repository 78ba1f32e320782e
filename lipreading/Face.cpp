/*
 * Picks the 20 lip points out of a full face mesh and measures the distance between the two eye
 * centroids, giving nothing once a check fails.
 */
#include "lipreading/Face.hpp"

#include <cmath>

namespace veltrin {

namespace {

constexpr std::array<std::size_t, 20> lipPoints { 61, 39, 37, 0, 267, 269, 291, 405, 314, 17, 84, 181, 78, 82, 13, 312,
    308, 317, 14, 87 };
constexpr std::array<std::size_t, 6> firstEye { 33, 160, 158, 133, 153, 144 };
constexpr std::array<std::size_t, 6> secondEye { 362, 385, 387, 263, 373, 380 };

QPointF centroid(std::span<const QPointF> mesh, const std::array<std::size_t, 6>& eye)
{
    QPointF sum;
    for (const std::size_t index : eye)
        sum += mesh[index] / 6;
    return sum;
}

} // namespace

std::optional<Face> Face::make(std::span<const QPointF> mesh, double faceWidth)
{
    // Must come first: the index tables reach up to 405 and the span is read without a bounds
    // check.
    if (mesh.size() != 468)
        return std::nullopt;
    Face face;
    for (std::size_t position = 0; position < lipPoints.size(); ++position) {
        face.lips[position] = mesh[lipPoints[position]];
        if (!std::isfinite(face.lips[position].x()) || !std::isfinite(face.lips[position].y()))
            return std::nullopt;
    }
    const QPointF between = centroid(mesh, secondEye) - centroid(mesh, firstEye);
    face.eyeSpan = std::hypot(between.x(), between.y());
    // For a face 200 pixels wide the eyes must be more than 40 pixels apart; the negated
    // comparison also rejects a width that is NaN.
    if (!std::isfinite(face.eyeSpan) || !(face.eyeSpan > 0.2 * faceWidth))
        return std::nullopt;
    return face;
}

} // namespace veltrin
