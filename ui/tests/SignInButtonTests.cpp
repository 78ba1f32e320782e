// The sign-in button drawn offscreen in its idle and signing-in states, light
// and dark; the pictures are kept under the build folder for a look.

#include "tests/support/EventLoop.hpp"
#include "tests/support/Pixels.hpp"
#include "tests/support/QmlFixture.hpp"
#include "ui/GoogleSignInButtonTheme.hpp"

#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)

namespace veltrin {
namespace {

using testing::pixelsNear;

struct ButtonCase {
    const char* name;
    bool dark;
    bool signingIn;
    QRgb fill;
    QRgb border;
    QRgb text;
    const char* label;
};

// Two of the logo's four colours; the spinner and the labels are grey.
const QColor logoBlue(0x4285F4);
const QColor logoRed(0xEA4335);
constexpr int tolerance = 16;

class SignInButton : public testing::QmlFixture, public ::testing::WithParamInterface<ButtonCase> {
protected:
    SignInButton()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
    }

    // The button in the light or dark appearance (which it follows).
    QQuickItem* show(bool dark, bool signingIn)
    {
        QQuickItem* button = load(QStringLiteral("import QtQuick\nimport Veltrin.Ui\nGoogleSignInButton { }"), dark);
        if (button) {
            button->setProperty("signingIn", signingIn);
            testing::drainEvents();
        }
        return button;
    }

    // Parts of the button, in the window's pixels: the logo or spinner square
    // after the left padding, and the labels after it.
    static QRect logoArea(const QQuickItem& button)
    {
        const double size = GoogleSignInButtonTheme::logoSize;
        return button.mapRectToScene(QRectF(GoogleSignInButtonTheme::padding, (button.height() - size) / 2, size, size))
            .toAlignedRect();
    }
    static QRect labelArea(const QQuickItem& button)
    {
        const double left
            = GoogleSignInButtonTheme::padding + GoogleSignInButtonTheme::logoSize + GoogleSignInButtonTheme::spacing;
        return button
            .mapRectToScene(QRectF(left, 0, button.width() - left - GoogleSignInButtonTheme::padding, button.height()))
            .toAlignedRect();
    }

    // The rightmost column of `area` with a pixel in the colour of the text.
    static int inkEnd(const QImage& image, const QRect& area, const QColor& text)
    {
        for (int x = area.right(); x >= area.left(); --x) {
            if (pixelsNear(image, QRect(x, area.top(), 1, area.height()), text, tolerance) > 0)
                return x;
        }
        return -1;
    }
};

TEST_P(SignInButton, drawsItsStateInTheColoursOfTheAppearance)
{
    const ButtonCase& test = GetParam();
    QQuickItem* button = show(test.dark, test.signingIn);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->height(), GoogleSignInButtonTheme::height);
    EXPECT_EQ(button->property("dark").toBool(), test.dark) << "the button follows the appearance";

    const QImage image = render(*button, test.dark,
        test.signingIn ? QStringLiteral("sign-in-button-signing-in") : QStringLiteral("sign-in-button-idle"));
    ASSERT_FALSE(image.isNull());
    const QPointF topMiddle = button->mapToScene(QPointF(button->width() / 2, 0));
    const QPointF inside = button->mapToScene(QPointF(button->width() - 6, button->height() / 2));
    EXPECT_EQ(QColor(image.pixel(topMiddle.toPoint())).rgb(), QColor(test.border).rgb());
    EXPECT_EQ(QColor(image.pixel(inside.toPoint())).rgb(), QColor(test.fill).rgb());

    // The logo in its colours while idle; in its place the spinner, in the
    // colour of the text, while signing in.
    const QRect logo = logoArea(*button);
    if (test.signingIn) {
        EXPECT_EQ(pixelsNear(image, logo, logoBlue, tolerance), 0);
        EXPECT_GT(pixelsNear(image, logo, QColor(test.text), tolerance), 0);
    } else {
        EXPECT_GT(pixelsNear(image, logo, logoBlue, tolerance), 10);
        EXPECT_GT(pixelsNear(image, logo, logoRed, tolerance), 10);
    }
    EXPECT_GT(pixelsNear(image, labelArea(*button), QColor(test.text), tolerance), 20) << "the label's ink";
    EXPECT_EQ(QQmlProperty::read(button, QStringLiteral("Accessible.name"), qmlContext(button)).toString(),
        QString::fromUtf8(test.label));
}

INSTANTIATE_TEST_SUITE_P(Veltrin, SignInButton,
    ::testing::Values(ButtonCase { "light-idle", false, false, 0xFFFFFF, 0x747775, 0x1F1F1F, "Continue with Google" },
        ButtonCase { "light-signing-in", false, true, 0xFFFFFF, 0x747775, 0x1F1F1F, "Opening Google…" },
        ButtonCase { "dark-idle", true, false, 0x131314, 0x8E918F, 0xE3E3E3, "Continue with Google" },
        ButtonCase { "dark-signing-in", true, true, 0x131314, 0x8E918F, 0xE3E3E3, "Opening Google…" }),
    [](const auto& info) {
        std::string name = info.param.name;
        std::erase(name, '-');
        return name;
    });

TEST_F(SignInButton, showsOneLabelAtATime)
{
    // "Opening Google…" is the shorter label: while it shows, the end of the
    // longer one stays empty.
    QQuickItem* idle = show(false, false);
    QQuickItem* signingIn = show(false, true);
    ASSERT_TRUE(idle && signingIn);
    const QColor text(0x1F1F1F);
    const int idleEnd = inkEnd(render(*idle, false, QStringLiteral("sign-in-button-idle")), labelArea(*idle), text);
    const int signingInEnd
        = inkEnd(render(*signingIn, false, QStringLiteral("sign-in-button-signing-in")), labelArea(*signingIn), text);
    ASSERT_GT(idleEnd, 0);
    ASSERT_GT(signingInEnd, 0);
    EXPECT_LT(signingInEnd, idleEnd - 10);
}

TEST_F(SignInButton, keepsItsWidthWhenTheSignInStarts)
{
    QQuickItem* button = show(false, false);
    ASSERT_TRUE(button);
    const qreal idle = button->width();
    button->setProperty("signingIn", true);
    testing::drainEvents();
    EXPECT_GT(idle, 150);
    EXPECT_EQ(button->width(), idle);
}

TEST_F(SignInButton, everyPressReachesTheActionWhileSigningIn)
{
    QQuickItem* button = show(false, true);
    ASSERT_TRUE(button);
    QSignalSpy clicks(button, SIGNAL(clicked()));
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    QTest::mouseClick(button->window(), Qt::LeftButton, {}, centre);
    QTest::mouseClick(button->window(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks.count(), 2);
}

} // namespace
} // namespace veltrin
