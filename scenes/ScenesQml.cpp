/*
 * Makes the C++ scene items available to QML as Veltrin.Scenes 1.0; this has to run before any QML
 * importing that module is loaded.
 */
#include "scenes/ScenesQml.hpp"

#include "scenes/FeatureStage.hpp"
#include "scenes/FillCapsule.hpp"
#include "scenes/LiveFace.hpp"

#include <QQmlEngine>

namespace veltrin {

void registerScenesQmlTypes()
{
    constexpr const char* uri = "Veltrin.Scenes";
    qmlRegisterType<FeatureStage>(uri, 1, 0, "FeatureStage");
    qmlRegisterType<LiveFacePicture>(uri, 1, 0, "LiveFacePicture");
    qmlRegisterType<FillCapsule>(uri, 1, 0, "FillCapsule");
}

} // namespace veltrin
