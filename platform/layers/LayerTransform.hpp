#pragma once
// A layer's 3-D transform, kept as its parts so that key paths such as
// "transform.scale" or "transform.rotation.x" read and write one part, and
// so that interpolating two transforms turns rotations rather than blending
// matrices. The matrix is  base · T(translation) · Rz · Ry · Rx · S(scale),
// applied to points about the layer's anchor point.
//
// Conventions: coordinates are y-down with z toward the viewer; rotations are
// in radians and right-handed about their axis (a positive z rotation turns
// x toward y, clockwise on screen); `base` carries any other matrix, including
// a perspective term m34 (w' = 1 + m34 · z, so a negative m34 enlarges what
// comes toward the viewer). Plain value, any thread.

#include <QMatrix4x4>
#include <QMetaType>
#include <QStringView>

#include <optional>

namespace veltrin::platform {

struct LayerTransform {
    QMatrix4x4 base;
    double translationX = 0, translationY = 0, translationZ = 0; // points
    double scaleX = 1, scaleY = 1, scaleZ = 1;
    double rotationX = 0, rotationY = 0, rotationZ = 0; // radians

    [[nodiscard]] static LayerTransform scaled(double s) { return scaled(s, s, 1.0); }
    [[nodiscard]] static LayerTransform scaled(double x, double y, double z = 1.0);
    [[nodiscard]] static LayerTransform rotatedX(double radians);
    [[nodiscard]] static LayerTransform rotatedY(double radians);
    [[nodiscard]] static LayerTransform rotatedZ(double radians);
    [[nodiscard]] static LayerTransform fromMatrix(const QMatrix4x4& matrix);
    // The identity with the perspective term m34 (for sublayer transforms).
    [[nodiscard]] static LayerTransform perspective(double m34);

    [[nodiscard]] QMatrix4x4 matrix() const;
    [[nodiscard]] bool isIdentity() const;

    // The part named by a key path below "transform": "scale" (the mean of x
    // and y), "scale.x/y/z", "rotation" (= "rotation.z"), "rotation.x/y/z",
    // "translation.x/y/z". Unknown parts answer nothing / refuse.
    [[nodiscard]] std::optional<double> part(QStringView name) const;
    [[nodiscard]] bool setPart(QStringView name, double value);

    // Part by part: parts are blended linearly, `base` element by element.
    [[nodiscard]] static LayerTransform interpolated(const LayerTransform& a, const LayerTransform& b, double t);
    // Stacking: translations and rotations add, scales multiply, bases multiply.
    [[nodiscard]] static LayerTransform stacked(const LayerTransform& below, const LayerTransform& above);

    friend bool operator==(const LayerTransform&, const LayerTransform&) = default;
};

} // namespace veltrin::platform

Q_DECLARE_METATYPE(veltrin::platform::LayerTransform)
