/*
 * Fills one QML module from three sources: existing C++ objects as singletons, C++ classes that
 * QML creates itself, and QML documents from the resources. The singletons share one factory
 * maker, so an engine that asks gets the caller's object rather than a new one.
 */
#include "achievements/AchievementsQml.hpp"

#include "achievements/AchievementBoard.hpp"
#include "achievements/Achievements.hpp"
#include "achievements/AchievementsSectionState.hpp"
#include "achievements/Knob.hpp"
#include "achievements/RisingNumber.hpp"
#include "achievements/Stickers.hpp"
#include "platform/core/Defaults.hpp"

#include <QQmlEngine>
#include <QUrl>

namespace veltrin {

void registerAchievementsQmlTypes(Achievements& achievements, Stickers& stickers, platform::Defaults& defaults)
{
    constexpr const char* uri = "Veltrin.Achievements";
    // One shared object for every engine, owned by the caller.
    auto shared = [](QObject* object) {
        // Captures the pointer by value, since an engine calls this factory at its first use of
        // the singleton, after `shared` has returned.
        return [object](QQmlEngine*, QJSEngine*) -> QObject* {
            // An engine otherwise owns what a singleton factory returns and would delete it on
            // teardown.
            QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
            return object;
        };
    };
    qmlRegisterSingletonType<Achievements>(uri, 1, 0, "Badges", shared(&achievements));
    qmlRegisterSingletonType<Stickers>(uri, 1, 0, "Stickers", shared(&stickers));
    qmlRegisterSingletonType<platform::Defaults>(uri, 1, 0, "Defaults", shared(&defaults));
    qmlRegisterType<AchievementBoard>(uri, 1, 0, "AchievementBoard");
    qmlRegisterType<RisingNumber>(uri, 1, 0, "RisingNumber");
    qmlRegisterType<Knob>(uri, 1, 0, "Knob");
    qmlRegisterType<AchievementsSectionState>(uri, 1, 0, "AchievementsSectionState");
    qmlRegisterType(
        QUrl(QStringLiteral("qrc:/qt/qml/Veltrin/Achievements/LayoutSwitch.qml")), uri, 1, 0, "LayoutSwitch");
    qmlRegisterType(QUrl(QStringLiteral("qrc:/qt/qml/Veltrin/Achievements/AchievementsSection.qml")), uri, 1, 0,
        "AchievementsSection");
}

} // namespace veltrin
