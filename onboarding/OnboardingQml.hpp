#pragma once
// Registers the scene pictures in the QML module "Veltrin.Onboarding" 1.0:
// FeatureStage (selected, playing, accent, keys, reduceMotion),
// LiveFacePicture (accent) and FillCapsule (fill, duration, steady, accent).
// Each follows the appearance of the engine that makes it; pages bind
// `reduceMotion` to ReduceMotion.on. Main thread, before loading QML.

namespace veltrin {

void registerOnboardingQmlTypes();

} // namespace veltrin
