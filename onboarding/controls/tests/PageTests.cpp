// The flow page and its primary button as views, offscreen: where the
// column falls, the glow from the top and its fade, the buttons the page
// takes from the window, and the button's pressed look; PNGs of a page in
// both appearances under test-output (at two device pixels per point in the
// scaled run).

#include "onboarding/controls/FlowLayout.hpp"
#include "onboarding/controls/PageGlow.hpp"

#include "platform/ui/ReduceMotion.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/QmlFixture.hpp"
#include "ui/Surface.hpp"

#include <QQmlContext>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// References the statically linked QML plugin, so that the linker keeps it and the engine can
// resolve the import of Veltrin.Onboarding.Controls.
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_ControlsPlugin)

namespace veltrin {
namespace {

// The same colour as the page's accent below, #ff2d55; the glow check compares against it, so the
// two have to change together.
const QColor pink(255, 45, 85);

bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

const QString page = QStringLiteral(R"(
import QtQuick
import Veltrin.Onboarding.Controls
FlowPage {
    glow: 1
    accent: "#ff2d55"
    Text { text: "Set up Veltrin"; font.pixelSize: 26; font.weight: Font.Bold; color: "#8e8e93" }
    footer: Item {
        anchors.fill: parent
        PrimaryButton {
            objectName: "continue"; text: "Continue"; tint: "#ff2d55"
            anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter
            width: 116; height: 36
        }
    }
})");

class FlowViews : public testing::QmlFixture {
protected:
    FlowViews()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        engine->rootContext()->setContextProperty(QStringLiteral("flowLayout"), &layout);
        reduceMotion().setOverride(true);
    }
    // Derived members are destroyed before the base's, so the loaded windows are cleared here
    // while `layout` and `window` still exist: a page that goes hands the buttons back through
    // them.
    ~FlowViews() override
    {
        windows.clear();
        reduceMotion().setOverride(std::nullopt);
    }

    // Fetches the singleton from the test's own engine, so an override set here reaches the QML
    // loaded by it.
    platform::ReduceMotion& reduceMotion()
    {
        const int type = qmlTypeId("Veltrin.Platform.Ui", 1, 0, "ReduceMotion");
        return *engine->singletonInstance<platform::ReduceMotion*>(type);
    }

    QQuickItem* child(QQuickItem& root, const char* name)
    {
        return root.findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    // A device pixel ratio of 2 gives `@2x`, which keeps the pictures of the scaled run apart.
    static QString suffix(QQuickItem& item)
    {
        return QStringLiteral("@%1x").arg(item.window()->effectiveDevicePixelRatio());
    }

    // The window whose chrome the layout changes; it is separate from the one a page is loaded
    // into. The layout's callback returns its address, so it is declared first.
    QWindow window;
    FlowLayout layout { [this] { return &window; } };
};

TEST_F(FlowViews, theColumnSitsInThePageAndTheGlowFadesToThePageColour)
{
    for (const bool dark : { false, true }) {
        QQuickItem* root = load(page, dark);
        ASSERT_TRUE(root);
        EXPECT_EQ(root->size(), QSizeF(680, 448));
        auto* content = qvariant_cast<QQuickItem*>(root->property("contentItem"));
        auto* footer = qvariant_cast<QQuickItem*>(root->property("footerItem"));
        // The sides take 48 each: 680 - 96 = 584. The content ends at 16 + 332 = 348, and the
        // footer starts 16 lower at 364 and ends at 400, leaving 48 below.
        EXPECT_EQ(QRectF(content->position(), content->size()), QRectF(48, 16, 584, 332));
        EXPECT_EQ(QRectF(footer->position(), footer->size()), QRectF(48, 364, 584, 36));

        const QImage image = render(*root, dark, QStringLiteral("flow-page") + suffix(*root));
        const double scale = root->window()->effectiveDevicePixelRatio();
        // Turns page points into image pixels, with 12 points of margin to the left and above: at
        // a scale of 2 the point (4, 0.5) is pixel (32, 25). An x of 4 stays left of the column,
        // which starts at 48, so no text is sampled.
        const auto at
            = [&](double x, double y) { return image.pixelColor(int((12 + x) * scale), int((12 + y) * scale)); };
        const QColor top = PageGlow::of(pink, dark);
        EXPECT_TRUE(near(at(4, 0.5), top)) << at(4, 0.5).name().toStdString() << " " << top.name().toStdString();
        EXPECT_TRUE(near(at(4, 448 * 0.7), Surface::color(Surface::Name::page, dark)));
        EXPECT_NE(top, Surface::color(Surface::Name::page, dark));
        EXPECT_GT(inkedPixels(image), 1000);
    }
}

TEST_F(FlowViews, theGlowFadesInUnlessMotionIsReduced)
{
    for (const bool reduced : { true, false }) {
        reduceMotion().setOverride(reduced);
        QQuickItem* root = load(QStringLiteral("import Veltrin.Onboarding.Controls\nFlowPage { }"), false);
        ASSERT_TRUE(root);
        QQuickItem* glow = child(*root, "glow");
        root->setProperty("glow", 1.0);
        if (reduced) {
            EXPECT_EQ(glow->opacity(), 1);
        } else {
            // Nothing has run the event loop since the property was set, so the fade cannot have
            // ended yet.
            EXPECT_LT(glow->opacity(), 1);
            EXPECT_TRUE(testing::waitUntil([&] { return glow->opacity() == 1; }));
        }
    }
}

TEST_F(FlowViews, aShownPageTakesTheWindowButtonsAwayUntilItGoes)
{
    constexpr Qt::WindowFlags buttons
        = Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    // The flags are set outright, so that there is a known state for the window to return to when
    // the page is deleted.
    window.setFlags(Qt::Window | buttons);
    QQuickItem* root
        = load(QStringLiteral("import Veltrin.Onboarding.Controls\nFlowPage { layout: flowLayout }"), false);
    ASSERT_TRUE(root);
    EXPECT_FALSE(window.flags() & buttons);
    delete root;
    EXPECT_EQ(window.flags() & buttons, buttons);
}

TEST_F(FlowViews, thePrimaryButtonDimsWhileHeldAndClicksOnRelease)
{
    QQuickItem* root = load(page, false);
    ASSERT_TRUE(root);
    QQuickItem* button = child(*root, "continue");
    QSignalSpy clicks(button, SIGNAL(clicked()));
    // Half of the button's fixed 116 by 36.
    const QPoint centre = button->mapToScene(QPointF(58, 18)).toPoint();
    QTest::mousePress(root->window(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(button->opacity(), 0.85);
    QTest::mouseRelease(root->window(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(button->opacity(), 1);
    EXPECT_EQ(clicks.count(), 1);

    button->setEnabled(false);
    QTest::mouseClick(root->window(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(button->opacity(), 1) << "a disabled button has no look of its own";
}

} // namespace
} // namespace veltrin
