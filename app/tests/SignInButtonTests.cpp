// The sign-in button drawn offscreen in its idle and signing-in states, light
// and dark; the pictures are kept under the build folder for a look.

#include "app/GoogleSignInButtonTheme.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/UiQml.hpp"
#include "tests/support/EventLoop.hpp"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

// Loads a small QML window holding the sign-in button and checks it from outside: pixels of a
// grabbed frame, the accessible name, the width and the click signal. Each test calls show, which
// builds the window, sets the two state properties and leaves the button in the fixture to be
// measured. The caller owns the window, and the button pointer is good only while that window
// lives.
Q_IMPORT_QML_PLUGIN(Veltrin_AppPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)

namespace veltrin {
namespace {

struct ButtonCase {
    const char* name;
    bool dark;
    bool signingIn;
    QRgb fill;
    QRgb border;
    const char* label;
};

class SignInButton : public ::testing::TestWithParam<ButtonCase> {
protected:
    static void SetUpTestSuite()
    {
        static platform::Appearance appearance;
        static platform::ReduceMotion reduceMotion;
        // Googletest runs this set-up once for the parameterised suite and again for the plain
        // one; the static initialiser keeps the registration to one run per process.
        static const bool registered = [] {
            platform::registerUiQmlTypes(appearance, reduceMotion);
            return true;
        }();
        Q_UNUSED(registered);
    }

    // The button on a grey 280 x 60 window.
    std::unique_ptr<QQuickWindow> show(bool dark, bool signingIn)
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(QByteArrayLiteral("import QtQuick\nimport Veltrin.App\n"
                                            "Window { width: 280; height: 60; color: \"#808080\"; visible: true\n"
                                            "  GoogleSignInButton { objectName: \"button\"; x: 20; y: 12 } }"),
            QUrl(QStringLiteral("qrc:/test/SignInButtonHost.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
        // An ASSERT returns without a value, which does not compile in this function; the failure
        // is recorded here and the caller's ASSERT on window and button ends the test.
        EXPECT_TRUE(window) << component.errorString().toStdString();
        if (window) {
            button = window->findChild<QQuickItem*>(QStringLiteral("button"));
            button->setProperty("dark", dark);
            button->setProperty("signingIn", signingIn);
            testing::drainEvents();
        }
        return window;
    }

    // A member, so it is destroyed after the window held in the test body.
    QQmlEngine engine;
    QQuickItem* button = nullptr;
};

TEST_P(SignInButton, drawsItsStateInTheColoursOfTheAppearance)
{
    const ButtonCase& test = GetParam();
    const auto window = show(test.dark, test.signingIn);
    ASSERT_TRUE(window && button);
    EXPECT_EQ(button->height(), GoogleSignInButtonTheme::height);

    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    QDir().mkpath(QStringLiteral(VELTRIN_TEST_OUTPUT));
    image.save(QStringLiteral(VELTRIN_TEST_OUTPUT "/sign-in-button-%1.png").arg(QString::fromLatin1(test.name)));

    // Scene coordinates serve as pixel indices, which holds at a device pixel ratio of 1. With the
    // button at (20, 12) and, say, 200 wide, this is pixel (120, 12), on the top border.
    const QPointF topMiddle = button->mapToScene(QPointF(button->width() / 2, 0));
    const QPointF inside = button->mapToScene(QPointF(button->width() - 6, button->height() / 2));
    // QColor ignores the alpha of a QRgb, so the table's 0x747775 compares as 0xFF747775.
    EXPECT_EQ(QColor(image.pixel(topMiddle.toPoint())).rgb(), QColor(test.border).rgb());
    EXPECT_EQ(QColor(image.pixel(inside.toPoint())).rgb(), QColor(test.fill).rgb());
    // Accessible is an attached type, so its name is resolved through the imports of the button's
    // QML context.
    EXPECT_EQ(QQmlProperty::read(button, QStringLiteral("Accessible.name"), qmlContext(button)).toString(),
        QString::fromUtf8(test.label));
}

INSTANTIATE_TEST_SUITE_P(Veltrin, SignInButton,
    ::testing::Values(ButtonCase { "light-idle", false, false, 0xFFFFFF, 0x747775, "Continue with Google" },
        ButtonCase { "light-signing-in", false, true, 0xFFFFFF, 0x747775, "Opening Google…" },
        ButtonCase { "dark-idle", true, false, 0x131314, 0x8E918F, "Continue with Google" },
        ButtonCase { "dark-signing-in", true, true, 0x131314, 0x8E918F, "Opening Google…" }),
    [](const auto& info) {
        std::string name = info.param.name;
        // Googletest takes only letters, digits and underscores in these names: "light-signing-in"
        // becomes "lightsigningin".
        std::erase(name, '-');
        return name;
    });

TEST_F(SignInButton, keepsItsWidthWhenTheSignInStarts)
{
    const auto window = show(false, false);
    ASSERT_TRUE(window && button);
    const qreal idle = button->width();
    button->setProperty("signingIn", true);
    testing::drainEvents();
    // Without a lower bound, a button collapsed to width 0 in both states would pass.
    EXPECT_GT(idle, 150);
    EXPECT_EQ(button->width(), idle);
}

TEST_F(SignInButton, everyPressReachesTheActionWhileSigningIn)
{
    const auto window = show(false, true);
    ASSERT_TRUE(window && button);
    // QQuickItem declares no clicked signal, so it is looked up by name at run time.
    QSignalSpy clicks(button, SIGNAL(clicked()));
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks.count(), 2);
}

} // namespace
} // namespace veltrin
