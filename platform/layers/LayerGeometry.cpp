/*
 * Builds matrices from a layer's presentation values at one time t. local() places a layer in its
 * superlayer, forSublayers() gives what a superlayer does to its children, and toTop() chains the
 * two up the tree. planar() reduces such a matrix to a 2-D transform.
 */
#include "platform/layers/LayerGeometry.hpp"

#include "platform/layers/Layer.hpp"

namespace veltrin::platform::layergeometry {
namespace {

QPointF anchorInBounds(const Layer& layer, double t)
{
    const QRectF b = layer.presentationValue(u"bounds", t).toRectF();
    const QPointF a = layer.presentationValue(u"anchorPoint", t).toPointF();
    return { b.x() + a.x() * b.width(), b.y() + a.y() * b.height() };
}

} // namespace

// Each call multiplies m on the right, so the last acts first: the anchor goes to the origin, the
// transform applies, then the result moves to the position.
QMatrix4x4 local(const Layer& layer, double t)
{
    const QPointF p = layer.presentationValue(u"position", t).toPointF();
    const QPointF a = anchorInBounds(layer, t);
    QMatrix4x4 m;
    m.translate(float(p.x()), float(p.y()));
    const auto transform = layer.presentationValue(u"transform", t).value<LayerTransform>();
    if (!transform.isIdentity())
        m *= transform.matrix();
    m.translate(float(-a.x()), float(-a.y()));
    return m;
}

QMatrix4x4 forSublayers(const Layer& layer, double t)
{
    QMatrix4x4 m;
    // Zeroing the z row drops depth but leaves w alone, so perspective survives the flattening.
    if (!layer.preserves3D())
        m(2, 0) = m(2, 1) = m(2, 2) = m(2, 3) = 0.0f;
    const auto transform = layer.presentationValue(u"sublayerTransform", t).value<LayerTransform>();
    if (!transform.isIdentity()) {
        const QPointF a = anchorInBounds(layer, t);
        m.translate(float(a.x()), float(a.y()));
        m *= transform.matrix();
        m.translate(float(-a.x()), float(-a.y()));
    }
    return m;
}

QMatrix4x4 toTop(const Layer& layer, double t)
{
    QMatrix4x4 m = local(layer, t);
    for (const Layer* up = layer.superlayer(); up; up = up->superlayer())
        m = local(*up, t) * forSublayers(*up, t) * m;
    return m;
}

QPointF mapToTop(const Layer& layer, const QPointF& point, double t)
{
    return planar(toTop(layer, t)).map(point);
}

// QTransform works on row vectors, hence the transposed order. The z column goes because z is 0,
// the z row because depth is not drawn.
QTransform planar(const QMatrix4x4& m)
{
    return QTransform(m(0, 0), m(1, 0), m(3, 0), m(0, 1), m(1, 1), m(3, 1), m(0, 3), m(1, 3), m(3, 3));
}

} // namespace veltrin::platform::layergeometry
