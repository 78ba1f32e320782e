#pragma once
// Where a layer lands: the matrices of the geometry Layer.hpp describes, as
// presented at media time t. Column vectors, y-down points; a plane's point
// (x, y) maps to (x'/w, y'/w). Main thread only.

#include <QMatrix4x4>
#include <QPointF>
#include <QTransform>

namespace veltrin::platform {

class Layer;

namespace layergeometry {

// The layer's bounds space into its superlayer's space.
[[nodiscard]] QMatrix4x4 local(const Layer& layer, double t);
// What a layer applies to its sublayers' space before its own: the sublayer
// transform about the anchor point, then flattening unless it preserves 3-D.
[[nodiscard]] QMatrix4x4 forSublayers(const Layer& layer, double t);
// The layer's bounds space into the space of the top of its tree (the space
// the top layer's position lives in).
[[nodiscard]] QMatrix4x4 toTop(const Layer& layer, double t);
// A point of the layer's bounds space, in the top's space.
[[nodiscard]] QPointF mapToTop(const Layer& layer, const QPointF& point, double t);
// The projective 2-D transform that draws the plane z = 0 under `m`.
[[nodiscard]] QTransform planar(const QMatrix4x4& m);

} // namespace layergeometry
} // namespace veltrin::platform
