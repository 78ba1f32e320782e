#pragma once
// Registers the UI layer in the QML module "Veltrin.Platform.Ui" 1.0: the singletons
// Appearance, ReduceMotion and Motion (the easing curves as bezierCurve
// lists, and symbol glyphs), and the types SpringFollower, PaintedShadow,
// GradientText, BlurredImage and LayerView. The two model objects are owned
// by the caller and must outlive every engine. Main thread, before loading QML.

class QObject;

namespace veltrin::platform {

class Appearance;
class ReduceMotion;

void registerUiQmlTypes(Appearance& appearance, ReduceMotion& reduceMotion);
// The `Appearance` singleton of the engine that made `object`; null for an
// object no engine made, or before the types are registered.
[[nodiscard]] Appearance* qmlAppearance(const QObject& object);

} // namespace veltrin::platform
