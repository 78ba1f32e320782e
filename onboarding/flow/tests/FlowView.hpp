/*
 * Loads the onboarding's QML view around the rig's flow. A test calls make() first, then show(),
 * which publishes the flow to the QML engine and returns the root item for rendering.
 */
#pragma once
// The rig's flow shown in the onboarding's view, in the window's frame, with
// motion reduced; rendered offscreen by the QML fixture.

#include "onboarding/flow/tests/FlowRig.hpp"

#include "onboarding/OnboardingQml.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "tests/support/QmlFixture.hpp"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

namespace veltrin::testing {

class FlowView : public QmlFixture, protected Rig {
protected:
    FlowView()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        static const bool registered = (registerOnboardingQmlTypes(), true);
        (void)registered;
        reduceMotion().setOverride(true);
    }
    ~FlowView() override
    {
        // The windows close while the flow and the engine still live, as their items are bound to
        // both.
        windows.clear();
        reduceMotion().setOverride(std::nullopt);
    }

    platform::ReduceMotion& reduceMotion()
    {
        const int type = qmlTypeId("Veltrin.Platform.Ui", 1, 0, "ReduceMotion");
        return *engine->singletonInstance<platform::ReduceMotion*>(type);
    }

    QQuickItem* show(bool dark)
    {
        // Set before loading, because the document's binding looks up testFlow as it is created.
        engine->rootContext()->setContextProperty(QStringLiteral("testFlow"), flow.get());
        QQuickItem* root
            = load(QStringLiteral("import Veltrin.Onboarding.Flow\nOnboardingView { flow: testFlow }"), dark);
        drainEvents();
        return root;
    }

    QString suffix(QQuickItem& item) const
    {
        // A ratio of 2 gives "@2x", 1.5 gives "@1.5x". The item must already be in a window.
        return QStringLiteral("@%1x").arg(item.window()->effectiveDevicePixelRatio());
    }
};

} // namespace veltrin::testing
