#pragma once
// Registers the scene pictures in the QML module "Veltrin.Onboarding" 1.0:
// FeatureStage (selected, playing, accent, keys, reduceMotion, dark),
// LiveFacePicture (accent, dark) and FillCapsule (fill, duration, steady,
// accent, dark). Pages bind `dark` to Appearance.dark and `reduceMotion` to
// ReduceMotion.on. Main thread, before loading QML.

namespace veltrin {

void registerOnboardingQmlTypes();

} // namespace veltrin
