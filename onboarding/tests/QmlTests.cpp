/*
 * Loads a small QML page with the three onboarding items and checks that their properties reach
 * the C++ objects behind them. The types are registered first, then the page is created, placed in
 * a window and shown, and the items are found by object name. Results that arrive through the
 * event loop are waited for, not read at once.
 */
#include "onboarding/FeatureStage.hpp"
#include "onboarding/FillCapsule.hpp"
#include "onboarding/LiveFace.hpp"
#include "onboarding/OnboardingQml.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/UiQml.hpp"
#include "tests/support/EventLoop.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gmock/gmock.h>

using namespace veltrin;

namespace {

TEST(OnboardingQml, pagesPlaceTheScenePicturesAndTheirPropertiesTakeEffect)
{
    static platform::Appearance appearance;
    static platform::ReduceMotion reduceMotion;
    // A static initialiser runs once per process, so repeating the test does not register the
    // types again. The two objects handed to the registration are static as well and outlive the
    // engine.
    static const bool registered = [] {
        platform::registerUiQmlTypes(appearance, reduceMotion);
        registerOnboardingQmlTypes();
        return true;
    }();
    appearance.setChoice(true);
    ASSERT_TRUE(registered);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Veltrin.Onboarding
        Item {
            width: 600; height: 300
            FeatureStage { objectName: "stage"; selected: 1; playing: false; accent: "#FF2D55"; keys: ["fn"] }
            LiveFacePicture { objectName: "live"; x: 300; accent: "#FF2D55" }
            FillCapsule { objectName: "capsule"; y: 290; width: 40; height: 4; fill: 0.5; accent: "#FF2D55" }
        }
    )",
        QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(600, 300);
    // This sets the visual parent alone; the unique pointer still owns the page.
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.show();

    auto* stage = root->findChild<FeatureStage*>(QStringLiteral("stage"));
    auto* live = root->findChild<LiveFacePicture*>(QStringLiteral("live"));
    auto* capsule = root->findChild<FillCapsule*>(QStringLiteral("capsule"));
    ASSERT_TRUE(stage && live && capsule);
    // The scenes appear after the event loop has run, so their number is waited for before one is
    // indexed.
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return stage->scenes().size() == 3; }));
    EXPECT_EQ(stage->scenes()[1]->opacity(), 1);
    // The page gives the stage no size, so this is the size the item takes by itself.
    EXPECT_EQ(stage->size(), QSizeF(272, 280));
    EXPECT_TRUE(live->scene()->tokens().dark);
    // Half of the capsule's width of 40 is 20; the bar may need some turns of the event loop to
    // get there.
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return capsule->bar().bounds().width() == 20; }));
}

} // namespace
