/*
 * Holds a transform as separate translation, rotation and scale numbers plus a base matrix, and
 * combines them into one matrix only in matrix(). Keeping the numbers apart lets part() and
 * setPart() address them by name, and lets interpolated() and stacked() combine two transforms
 * field by field. Angles stay in radians until matrix() converts them.
 */
#include "platform/layers/LayerTransform.hpp"

#include <numbers>

namespace veltrin::platform {
namespace {

constexpr double degreesPerRadian = 180.0 / std::numbers::pi;

double lerp(double a, double b, double t)
{
    // t is not clamped, so values outside 0 to 1 extrapolate: from 10 to 20 at 1.5 gives 25.
    return a + (b - a) * t;
}

} // namespace

LayerTransform LayerTransform::scaled(double x, double y, double z)
{
    LayerTransform t;
    t.scaleX = x;
    t.scaleY = y;
    t.scaleZ = z;
    return t;
}

LayerTransform LayerTransform::rotatedX(double radians)
{
    LayerTransform t;
    t.rotationX = radians;
    return t;
}

LayerTransform LayerTransform::rotatedY(double radians)
{
    LayerTransform t;
    t.rotationY = radians;
    return t;
}

LayerTransform LayerTransform::rotatedZ(double radians)
{
    LayerTransform t;
    t.rotationZ = radians;
    return t;
}

LayerTransform LayerTransform::fromMatrix(const QMatrix4x4& matrix)
{
    LayerTransform t;
    t.base = matrix;
    return t;
}

LayerTransform LayerTransform::perspective(double m34)
{
    QMatrix4x4 m;
    // Row 3, column 2 adds m34 * z to w, by which x and y are later divided. With m34 = -0.002 and
    // z = 100, w is 0.8 and the point appears 1.25 times as large.
    m(3, 2) = float(m34);
    return fromMatrix(m);
}

QMatrix4x4 LayerTransform::matrix() const
{
    // Each call multiplies on the right, so a point meets the steps in reverse: scale, rotation
    // about x, y, then z, translation, and base last. Reordering them changes the result; here the
    // scale does not stretch the translation.
    QMatrix4x4 m = base;
    m.translate(float(translationX), float(translationY), float(translationZ));
    if (rotationZ != 0)
        m.rotate(float(rotationZ * degreesPerRadian), 0, 0, 1);
    if (rotationY != 0)
        m.rotate(float(rotationY * degreesPerRadian), 0, 1, 0);
    if (rotationX != 0)
        m.rotate(float(rotationX * degreesPerRadian), 1, 0, 0);
    m.scale(float(scaleX), float(scaleY), float(scaleZ));
    return m;
}

bool LayerTransform::isIdentity() const
{
    // Compares the stored fields, not the resulting matrix, so a rotation of a full turn does not
    // count as identity.
    return *this == LayerTransform {};
}

std::optional<double> LayerTransform::part(QStringView name) const
{
    // The mean of x and y, leaving z out, while setPart() writes all three. Scales of 1 and 3 read
    // as 2, and writing that 2 back loses the difference.
    if (name == u"scale")
        return (scaleX + scaleY) / 2.0;
    if (name == u"scale.x")
        return scaleX;
    if (name == u"scale.y")
        return scaleY;
    if (name == u"scale.z")
        return scaleZ;
    if (name == u"rotation" || name == u"rotation.z")
        return rotationZ;
    if (name == u"rotation.x")
        return rotationX;
    if (name == u"rotation.y")
        return rotationY;
    if (name == u"translation.x")
        return translationX;
    if (name == u"translation.y")
        return translationY;
    if (name == u"translation.z")
        return translationZ;
    return std::nullopt;
}

bool LayerTransform::setPart(QStringView name, double value)
{
    if (name == u"scale") {
        scaleX = scaleY = scaleZ = value;
    } else if (name == u"scale.x") {
        scaleX = value;
    } else if (name == u"scale.y") {
        scaleY = value;
    } else if (name == u"scale.z") {
        scaleZ = value;
    } else if (name == u"rotation" || name == u"rotation.z") {
        rotationZ = value;
    } else if (name == u"rotation.x") {
        rotationX = value;
    } else if (name == u"rotation.y") {
        rotationY = value;
    } else if (name == u"translation.x") {
        translationX = value;
    } else if (name == u"translation.y") {
        translationY = value;
    } else if (name == u"translation.z") {
        translationZ = value;
    } else {
        // An unknown name leaves the transform unchanged.
        return false;
    }
    return true;
}

LayerTransform LayerTransform::interpolated(const LayerTransform& a, const LayerTransform& b, double t)
{
    LayerTransform r;
    if (a.base != b.base) {
        const float* pa = a.base.constData();
        const float* pb = b.base.constData();
        float m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = float(lerp(pa[i], pb[i], t));
        r.base = QMatrix4x4(m).transposed(); // constData is column-major, the constructor row-major
    } else {
        r.base = a.base;
    }
    r.translationX = lerp(a.translationX, b.translationX, t);
    r.translationY = lerp(a.translationY, b.translationY, t);
    r.translationZ = lerp(a.translationZ, b.translationZ, t);
    r.scaleX = lerp(a.scaleX, b.scaleX, t);
    r.scaleY = lerp(a.scaleY, b.scaleY, t);
    r.scaleZ = lerp(a.scaleZ, b.scaleZ, t);
    // Angles blend as plain numbers, so 0 to 2π passes through π at the halfway point and makes a
    // full turn, which blending matrices would lose.
    r.rotationX = lerp(a.rotationX, b.rotationX, t);
    r.rotationY = lerp(a.rotationY, b.rotationY, t);
    r.rotationZ = lerp(a.rotationZ, b.rotationZ, t);
    return r;
}

LayerTransform LayerTransform::stacked(const LayerTransform& below, const LayerTransform& above)
{
    LayerTransform r;
    // The base of `above` acts on a point first.
    r.base = below.base * above.base;
    // Fields combine one by one, which differs from multiplying the two matrices: a scale of 2
    // below does not double a translation of 10 above.
    r.translationX = below.translationX + above.translationX;
    r.translationY = below.translationY + above.translationY;
    r.translationZ = below.translationZ + above.translationZ;
    r.scaleX = below.scaleX * above.scaleX;
    r.scaleY = below.scaleY * above.scaleY;
    r.scaleZ = below.scaleZ * above.scaleZ;
    r.rotationX = below.rotationX + above.rotationX;
    r.rotationY = below.rotationY + above.rotationY;
    r.rotationZ = below.rotationZ + above.rotationZ;
    return r;
}

} // namespace veltrin::platform
