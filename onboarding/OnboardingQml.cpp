/*
 * Makes three C++ items creatable from QML; the quoted module and type names are what pages import
 * and write, so renaming one breaks them.
 */
#include "onboarding/OnboardingQml.hpp"

#include "onboarding/FeatureStage.hpp"
#include "onboarding/FillCapsule.hpp"
#include "onboarding/LiveFace.hpp"

#include <QQmlEngine>

namespace veltrin {

void registerOnboardingQmlTypes()
{
    constexpr const char* uri = "Veltrin.Onboarding";
    qmlRegisterType<FeatureStage>(uri, 1, 0, "FeatureStage");
    qmlRegisterType<LiveFacePicture>(uri, 1, 0, "LiveFacePicture");
    qmlRegisterType<FillCapsule>(uri, 1, 0, "FillCapsule");
}

} // namespace veltrin
