/*
 * Publishes the C++ UI types to QML and keeps the type id of Appearance, by which qmlAppearance()
 * later finds the instance that belongs to an object's engine.
 */
#include "platform/ui/UiQml.hpp"

#include "platform/layers/LayerView.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/BlurredImage.hpp"
#include "platform/ui/GradientText.hpp"
#include "platform/ui/Motion.hpp"
#include "platform/ui/PaintedShadow.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/SpringFollower.hpp"

#include <QQmlEngine>

namespace veltrin::platform {
namespace {

// Stays -1 until registerUiQmlTypes() has run.
int appearanceType = -1; // main thread

} // namespace

void registerUiQmlTypes(Appearance& appearance, ReduceMotion& reduceMotion)
{
    static const char* uri = "Veltrin.Platform.Ui";
    // Static because the factory below keeps its address and hands it to engines made later.
    static Motion motion;
    // One shared object for every engine (tests make several), owned here.
    auto shared = [](QObject* object) {
        return [object](QQmlEngine*, QJSEngine*) -> QObject* {
            // An engine otherwise deletes the singleton its factory returned, which would leave
            // the next engine and the object's owner with a dead pointer.
            QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
            return object;
        };
    };
    appearanceType = qmlRegisterSingletonType<Appearance>(uri, 1, 0, "Appearance", shared(&appearance));
    qmlRegisterSingletonType<ReduceMotion>(uri, 1, 0, "ReduceMotion", shared(&reduceMotion));
    qmlRegisterSingletonType<Motion>(uri, 1, 0, "Motion", shared(&motion));
    qmlRegisterType<SpringFollower>(uri, 1, 0, "SpringFollower");
    qmlRegisterType<PaintedShadow>(uri, 1, 0, "PaintedShadow");
    qmlRegisterType<GradientText>(uri, 1, 0, "GradientText");
    qmlRegisterType<BlurredImage>(uri, 1, 0, "BlurredImage");
    qmlRegisterType<LayerView>(uri, 1, 0, "LayerView");
}

Appearance* qmlAppearance(const QObject& object)
{
    QQmlEngine* engine = qmlEngine(&object);
    // Before registration there is no id to look up, so an early call answers null.
    if (!engine || appearanceType < 0)
        return nullptr;
    return engine->singletonInstance<Appearance*>(appearanceType);
}

} // namespace veltrin::platform
