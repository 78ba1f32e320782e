/*
 * Checks the UI layer through its public results: values and signal counts for the settings,
 * measured widths for fonts, and rendered pixels for the painted items. FakeDesktop and a manual
 * clock replace the desktop and the time, so a test decides when something changes. The
 * application palette, the shared desktop settings and the registered QML singletons belong to the
 * whole process, so a test that changes one puts it back before it ends. The QML tests go through
 * registered(), which registers the types a single time.
 */
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/BlurredImage.hpp"
#include "platform/ui/DesktopSettings.hpp"
#include "platform/ui/Easing.hpp"
#include "platform/ui/FollowedAppearance.hpp"
#include "platform/ui/GradientText.hpp"
#include "platform/ui/NamedColors.hpp"
#include "platform/ui/PaintedShadow.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/SpringFollower.hpp"
#include "platform/ui/Symbols.hpp"
#include "platform/ui/TypeScale.hpp"
#include "platform/ui/UiQml.hpp"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QQuickWindow>

#include <gmock/gmock.h>

using namespace veltrin::platform;

namespace {

// Desktop settings the test sets by hand. It is the shared instance for as long as it lives, so it
// must be declared before the objects that observe it: they then find it when made and are
// destroyed before it.
class FakeDesktop final : public DesktopSettings {
public:
    FakeDesktop() { DesktopSettings::setShared(this); }
    ~FakeDesktop() override { DesktopSettings::setShared(nullptr); }

    [[nodiscard]] ColorScheme colorScheme() const override { return scheme; }
    [[nodiscard]] std::optional<bool> animationsEnabled() const override { return animations; }
    // Stores both values before notifying, so an observer never sees a new scheme beside an old
    // animation setting. It notifies even when nothing changed, which lets a test check that
    // observers ignore a repeat.
    void set(ColorScheme s, std::optional<bool> a)
    {
        scheme = s;
        animations = a;
        notify();
    }

    ColorScheme scheme = ColorScheme::noPreference;
    // Empty means the desktop says nothing, which is different from false.
    std::optional<bool> animations;
};

TEST(Appearance, theAppsChoiceWinsThenTheDesktopThenThePalette)
{
    FakeDesktop desktop;
    QGuiApplication::setPalette(QPalette(QColor(20, 20, 20)));
    Appearance appearance;
    // The fake desktop has no preference and the app has made no choice, so only the palette can
    // decide.
    EXPECT_TRUE(appearance.isDark()); // the dark palette
    int changes = 0;
    QObject::connect(&appearance, &Appearance::darkChanged, [&] { ++changes; });
    desktop.set(ColorScheme::preferLight, std::nullopt);
    EXPECT_FALSE(appearance.isDark());
    appearance.setChoice(true);
    EXPECT_TRUE(appearance.isDark());
    desktop.set(ColorScheme::preferLight, std::nullopt); // the app's choice still holds
    EXPECT_TRUE(appearance.isDark());
    appearance.setChoice(std::nullopt);
    EXPECT_FALSE(appearance.isDark());
    // The three are the desktop turning it light, the app's choice turning it dark, and dropping
    // that choice turning it light again. The repeated desktop.set() in between must not count.
    EXPECT_EQ(changes, 3);
    QGuiApplication::setPalette(QPalette(QColor(240, 240, 240)));
    desktop.set(ColorScheme::noPreference, std::nullopt);
    EXPECT_FALSE(appearance.isDark());
    QGuiApplication::setPalette(QPalette(QColor(20, 20, 20)));
    // Neither desktop.set() nor an event loop runs between the palette change and this check, so
    // the appearance has to notice the palette by itself.
    EXPECT_TRUE(appearance.isDark()); // a palette change is seen
    // The palette is global; the default one goes back for the tests that follow.
    QGuiApplication::setPalette(QPalette());
}

TEST(ReduceMotion, followsTheDesktopUnlessOverridden)
{
    FakeDesktop desktop;
    ReduceMotion reduce;
    // A desktop that says nothing counts as having animations on.
    EXPECT_FALSE(reduce.isOn());
    desktop.set(ColorScheme::noPreference, false);
    EXPECT_TRUE(reduce.isOn());
    // An override of false is still an override and beats the desktop, whereas the empty one below
    // hands the decision back to it.
    reduce.setOverride(false);
    EXPECT_FALSE(reduce.isOn());
    reduce.setOverride(std::nullopt);
    EXPECT_TRUE(reduce.isOn());
}

TEST(TypeScale, setsInterAtFractionalPixelSizes)
{
    const QFont font = TypeScale::font(11.5, QFont::DemiBold);
    // QFontInfo tells the font really found, so this fails when Inter is absent and another family
    // is substituted.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Inter"));
    // QFontInfo::pixelSize() is a whole number, so 11 or 12 is the closest it can report; both are
    // 0.5 away and within the 0.6.
    EXPECT_NEAR(QFontInfo(font).pixelSize(), 11.5, 0.6);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
}

TEST(TypeScale, monospacedDigitsHaveEqualAdvances)
{
    const QFont font = TypeScale::font(13, QFont::DemiBold);
    const QString digits = QStringLiteral("0123456789");
    const auto advances = TypeScale::tabularAdvances(digits, font);
    // The advances are copies of one digitWidth() result, so they must agree with the first.
    for (double a : advances)
        EXPECT_DOUBLE_EQ(a, advances.front());
    EXPECT_DOUBLE_EQ(
        TypeScale::tabularWidth(QStringLiteral("1111"), font), TypeScale::tabularWidth(QStringLiteral("8888"), font));
    // Inter's own digits differ, which is why the layout exists.
    const QFontMetricsF metrics(font);
    EXPECT_NE(metrics.horizontalAdvance(QStringLiteral("1111")), metrics.horizontalAdvance(QStringLiteral("8888")));
}

TEST(TypeScale, widthIsTheDrawnAdvanceWithTheLetterSpacingOnEveryCharacter)
{
    // Ten characters, so the spacing asked for is -2.0 pixels in all; with the 1/64 steps it comes
    // to -1.875, and the gap of 0.125 stays under the tolerance of 0.15.
    const QString text = QStringLiteral("Kubernetes");
    const double plain = TypeScale::width(text, 20);
    EXPECT_DOUBLE_EQ(plain, QFontMetricsF(TypeScale::font(20)).horizontalAdvance(text));
    // Qt keeps the spacing in 1/64 pixel: -0.2 becomes -0.1875 per character.
    EXPECT_NEAR(TypeScale::width(text, 20, QFont::Normal, -0.2), plain - 10 * 0.2, 0.15);
    EXPECT_GT(TypeScale::width(text, 20, QFont::DemiBold), plain);
    EXPECT_GT(TypeScale::width(text, 20), TypeScale::width(text, 17));
    // No characters means no spacing either, so the width must not turn negative.
    EXPECT_EQ(TypeScale::width(QString(), 20, QFont::Normal, -0.2), 0.0);
    // A no-break space has an advance of its own, and it must not be lost or outweighed by the
    // negative spacing.
    EXPECT_GT(TypeScale::width(QStringLiteral("\u00A0"), 20, QFont::Normal, -0.2), 0.0);
}

TEST(TypeScale, clustersKeepTheirWidthOnTheirFirstUnit)
{
    const QFont font = TypeScale::font(13);
    // Three UTF-16 units: the digit and the two halves of the emoji's surrogate pair.
    const QString text = QStringLiteral("7\U0001F525");
    const auto advances = TypeScale::tabularAdvances(text, font);
    // An ASSERT, because the lines below index up to 2.
    ASSERT_EQ(advances.size(), 3);
    EXPECT_GT(advances[1], 0.0);
    EXPECT_EQ(advances[2], 0.0);
}

TEST(Symbols, everyMappedNameHasAGlyphInTheIconFont)
{
    const QFontMetricsF metrics(Symbols::font(16));
    // Comes first because inFont() would otherwise ask a substituted font and prove nothing about
    // the icons.
    ASSERT_EQ(QFontInfo(Symbols::font(16)).family(), QStringLiteral("Material Icons"));
    for (const auto& name : Symbols::names()) {
        const QString glyph = Symbols::glyph(name);
        // One unit exactly; front() below needs the text not to be empty.
        ASSERT_EQ(glyph.size(), 1) << qPrintable(name);
        EXPECT_TRUE(metrics.inFont(glyph.front())) << qPrintable(name);
    }
    EXPECT_EQ(Symbols::materialName(QStringLiteral("waveform")), QStringLiteral("graphic_eq"));
    EXPECT_TRUE(Symbols::glyph(QStringLiteral("no.such.symbol")).isEmpty());
    for (const char* used :
        { "waveform", "mouth", "lock.fill", "checkmark.circle.fill", "xmark", "sparkles", "globe", "mic" })
        EXPECT_FALSE(Symbols::glyph(QString::fromLatin1(used)).isEmpty()) << used;
}

TEST(Easing, curvesKeepTheirControlPoints)
{
    EXPECT_NEAR(easing::sweep.value(0.5), 0.668, 0.0005);
    // A QML bezier curve needs its end point too, so 1.0, 1.0 follows the two control points.
    EXPECT_EQ(easing::bezierSpline(0.45, 0.05, 0.35, 1.0), QList<qreal>({ 0.45, 0.05, 0.35, 1.0, 1.0, 1.0 }));
    EXPECT_NE(easing::easeOut.value(0.3), easing::easeInOut.value(0.3));
}

TEST(NamedColors, lightAndDarkTablesDiffer)
{
    EXPECT_EQ(namedColor(NamedColor::orange, false), QColor(255, 149, 0));
    EXPECT_NE(namedColor(NamedColor::orange, true), namedColor(NamedColor::orange, false));
    EXPECT_EQ(namedColor(NamedColor::textBackground, false), QColor(Qt::white));
    // In dark mode the label is see-through, with full red beneath its alpha, so its strength
    // comes from alpha.
    EXPECT_LT(namedColor(NamedColor::label, true).alphaF(), 1.0);
    EXPECT_EQ(namedColor(NamedColor::label, true).red(), 255);
}

TEST(SpringFollower, reachesItsTargetSmoothlyAndKeepsVelocityOnRetarget)
{
    // Starts at 0 so that the time setTarget() records fits the times handed to step(). No event
    // loop runs here, so the timer never fires and only the explicit calls move the spring.
    veltrin::testing::ManualMediaClock clock(0.0);
    SpringFollower spring;
    spring.setResponse(0.4);
    spring.setTarget(100);
    EXPECT_TRUE(spring.isMoving());
    double previous = 0;
    for (int i = 1; i <= 30; ++i) {
        spring.step(i / 60.0);
        EXPECT_GE(spring.value(), previous); // critically damped: no overshoot
        EXPECT_LE(spring.value(), 100.0);
        previous = spring.value();
    }
    // After 30 steps, half a second at response 0.4, the value is about 99.66: still more than
    // 0.001 from the target, so the spring is in flight.
    const double before = spring.value();
    spring.setTarget(0); // retarget mid-flight: the value does not jump
    EXPECT_EQ(spring.value(), before);
    spring.step(31 / 60.0);
    // The first step back takes off only about 2.8, because the spring starts with its small
    // remaining upward speed instead of a jump.
    EXPECT_GT(spring.value(), before - 5.0);
    // The spring settles within about a second of steps; the limit of 600 only keeps a spring that
    // never stops from hanging the test.
    for (int i = 32; i < 600 && spring.isMoving(); ++i)
        spring.step(i / 60.0);
    EXPECT_FALSE(spring.isMoving());
    // Exact equality holds because the last step sets the value to the target itself.
    EXPECT_EQ(spring.value(), 0.0);
    spring.setImmediate(true);
    // With immediate set, the value arrives inside setTarget(), without any step.
    spring.setTarget(7);
    EXPECT_EQ(spring.value(), 7.0);
}

TEST(PaintedEffects, blurredMaskedImageKeepsOnlyTheMaskedPart)
{
    BlurredImage item;
    item.setSize({ 40, 20 });
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    // Opaque for x below 20 and transparent from there on, so the mask's edge runs down the middle
    // of the image.
    QImage mask(40, 20, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            mask.setPixelColor(x, y, Qt::black);
    item.setProperty("image", image);
    item.setProperty("mask", mask);
    item.setProperty("blur", 4.0);
    const QImage out = item.composed(1.0);
    // Ten pixels inside the mask's edge, far enough for a blur of 4 to leave the image fully
    // opaque; the next check lies 12 pixels outside.
    EXPECT_EQ(out.pixelColor(10, 10).alpha(), 255);
    EXPECT_EQ(out.pixelColor(32, 10).alpha(), 0);
    EXPECT_GT(out.pixelColor(20, 10).alpha(), 40); // the edge is soft
    EXPECT_LT(out.pixelColor(20, 10).alpha(), 215);
}

TEST(PaintedEffects, blurredImageWithoutAnImageIsTransparent)
{
    {
        // Leave painted memory of the same size for the next image to reuse.
        QImage earlier(30, 20, QImage::Format_ARGB32_Premultiplied);
        // Red is not 0, so a composed image that was never cleared and lands in this memory would
        // show up below.
        earlier.fill(Qt::red);
    }
    BlurredImage item;
    item.setSize({ 30, 20 });
    const QImage out = item.composed(1.0);
    // Checked before the loops, since they would pass without a single comparison on an empty
    // image.
    ASSERT_EQ(out.size(), QSize(30, 20));
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            ASSERT_EQ(out.pixel(x, y), 0u) << x << "," << y;
}

TEST(PaintedEffects, gradientTextRunsAcrossItsText)
{
    QQuickWindow window;
    window.resize(220, 60);
    window.setColor(Qt::white);
    // The content item is its parent and frees it together with the window, so there is no delete.
    auto* text = new GradientText(window.contentItem());
    text->setProperty("text", QStringLiteral("WWWWWWWWWW"));
    text->setProperty("colors", QVariant::fromValue(QList<QColor>({ Qt::red, Qt::blue })));
    text->setProperty("pixelSize", 28.0);
    text->setProperty("weight", 900);
    // The implicit size follows from the text, pixel size and weight, so it is read only after
    // those are set.
    text->setSize({ text->implicitWidth(), text->implicitHeight() });
    window.resize(int(text->width()) + 10, int(text->height()) + 10);
    window.show();
    const QImage image = window.grabWindow();
    // Adds up red and blue over the columns from x0 up to, not including, x1. The limit of 600
    // skips the white background, whose channels sum to 765, and the faintest edge pixels, while
    // pure red or blue sums to 255.
    auto inkOf = [&](int x0, int x1) {
        int red = 0, blue = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = x0; x < x1; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() + c.green() + c.blue() < 600) {
                    red += c.red();
                    blue += c.blue();
                }
            }
        return std::pair(red, blue);
    };
    const int w = int(text->width());
    // Only the outer quarters are compared, because in the middle red and blue mix and neither has
    // to win.
    const auto [leftRed, leftBlue] = inkOf(0, w / 4);
    const auto [rightRed, rightBlue] = inkOf(3 * w / 4, w);
    EXPECT_GT(leftRed, leftBlue);
    EXPECT_GT(rightBlue, rightRed);
}

TEST(PaintedEffects, shadowIsSoftAndOffset)
{
    QQuickWindow window;
    window.resize(100, 100);
    window.setColor(Qt::white);
    auto* shadow = new PaintedShadow(window.contentItem());
    // A margin of 30 in 100 pixels leaves a shape from 30 to 70, and the offset of 10 moves it
    // down to 40 to 80. So y = 55 lies inside, y = 5 is 35 pixels above it and y = 80 is its lower
    // edge.
    shadow->setSize({ 100, 100 });
    shadow->setProperty("color", QColor(Qt::black));
    shadow->setProperty("margin", 30.0);
    shadow->setProperty("offsetY", 10.0);
    shadow->setProperty("blur", 8.0);
    shadow->setProperty("radius", 0.0);
    window.show();
    const QImage image = window.grabWindow();
    EXPECT_LT(image.pixelColor(50, 55).red(), 20); // inside the moved shape
    EXPECT_GT(image.pixelColor(50, 5).red(), 245); // far above it
    // On the edge a blur gives roughly half the darkness; a hard edge would be near 0 or 255 and
    // fail one of the two bounds.
    const int edge = image.pixelColor(50, 80).red(); // the soft lower edge
    EXPECT_GT(edge, 40);
    EXPECT_LT(edge, 215);
}

// The one registration of this program, over the desktop portal.
Appearance& registered()
{
    // Statics, because the registered factories keep these addresses and every engine must end
    // before the objects do. The first call must not happen while a FakeDesktop lives: `reduce`
    // keeps the shared desktop it finds when made and would outlast the fake.
    static Appearance appearance;
    static ReduceMotion reduce;
    // A static initialiser runs a single time, so later calls skip the registration; it comes
    // after the two objects it passes on.
    static const bool once = [] {
        registerUiQmlTypes(appearance, reduce);
        return true;
    }();
    Q_UNUSED(once);
    return appearance;
}

// A style object as the views have them: dark and a count of changes.
class Probe : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
public:
    // Used by QML, which needs a default constructor; the appearance is then found through the
    // engine in classBegin().
    Probe()
        : m_appearance(*this, nullptr, [this] { changed(); })
    {
    }
    // For an object made in C++, which no engine can supply with an appearance.
    explicit Probe(Appearance& appearance)
        : m_appearance(*this, &appearance, [this] { changed(); })
    {
    }
    [[nodiscard]] bool isDark() const { return m_appearance.isDark(); }
    // QML calls this before it evaluates the object's bindings, so a binding on `dark` already
    // gets the right value the first time.
    void classBegin() override { m_appearance.begin(); }
    // Empty, but QQmlParserStatus declares it pure virtual.
    void componentComplete() override { }

    // Counted by a lambda the tests connect to changed(), so changes before that connection are
    // left out.
    int changes = 0;

Q_SIGNALS:
    void changed();

private:
    FollowedAppearance m_appearance;
};

TEST(FollowedAppearance, aQmlObjectFollowsItsEnginesAppearanceBeforeItsBindings)
{
    Appearance& appearance = registered();
    qmlRegisterType<Probe>("UiTests", 1, 0, "Probe");
    // Set to dark before the object exists, because light is also what a Probe without an
    // appearance reports and would prove nothing.
    appearance.setChoice(true);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import UiTests\nProbe { id: probe; property bool seen: probe.dark }", QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << qPrintable(component.errorString());
    auto& probe = static_cast<Probe&>(*object);
    QObject::connect(&probe, &Probe::changed, [&] { ++probe.changes; });
    EXPECT_TRUE(probe.isDark());
    EXPECT_TRUE(probe.property("seen").toBool()) << "the first binding already reads the appearance";
    appearance.setChoice(false);
    // The repeat must not signal again, which is why the count below is 1 and not 2.
    appearance.setChoice(false);
    EXPECT_FALSE(probe.isDark());
    EXPECT_FALSE(probe.property("seen").toBool());
    EXPECT_EQ(probe.changes, 1);
    // The appearance outlives this test, so the choice is taken back for the next ones.
    appearance.setChoice(std::nullopt);
}

TEST(FollowedAppearance, anObjectMadeInCodeFollowsTheAppearanceItWasHanded)
{
    // A light palette and a silent desktop, so the dark result below can only come from the choice
    // set on `handed`.
    QGuiApplication::setPalette(QPalette(QColor(240, 240, 240)));
    FakeDesktop desktop;
    Appearance handed;
    handed.setChoice(true);
    // Declared after `handed`, so it is destroyed first and never follows a dead appearance.
    Probe probe(handed);
    QObject::connect(&probe, &Probe::changed, [&] { ++probe.changes; });
    probe.classBegin(); // no engine made it: it keeps the one it has
    EXPECT_TRUE(probe.isDark());
    handed.setChoice(false);
    EXPECT_FALSE(probe.isDark());
    EXPECT_EQ(probe.changes, 1);
    Probe alone;
    alone.classBegin();
    EXPECT_FALSE(alone.isDark()); // light without an appearance
    QGuiApplication::setPalette(QPalette());
}

TEST(UiQml, everyTypeLoadsWithoutWarnings)
{
    registered();
    QQmlEngine engine;
    QStringList warnings;
    // Connected before the component is loaded, so warnings from parsing and from the first
    // bindings are collected as well.
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& list) {
        for (const auto& e : list)
            warnings << e.toString();
    });
    // The document uses each registered name at least once: singletons through bindings, types as
    // child objects, and Motion through its functions and its curve list.
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Veltrin.Platform.Ui
Item {
    width: 200; height: 100
    property bool dark: Appearance.dark
    property bool reduced: ReduceMotion.on
    PaintedShadow { anchors.fill: parent; color: "#40000000"; blur: 8; offsetY: 3 }
    GradientText { text: "Hello"; colors: ["red", "blue"]; pixelSize: 20; angle: 10 }
    BlurredImage { width: 10; height: 10; blur: 2 }
    LayerView { width: 10; height: 10 }
    SpringFollower { id: spring; target: 1; response: 0.3 }
    Text { text: Motion.symbol("waveform"); font: Motion.symbolFont(16) }
    NumberAnimation on opacity { from: 0; to: 1; duration: 10; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.sweep }
}
)",
        QUrl(QStringLiteral("qrc:/ui-test.qml")));
    // Declared after the engine, so the objects are gone before the engine that made them.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << qPrintable(component.errorString());
    // create() can succeed although a binding failed, for instance on an unknown property of a
    // singleton, and such failures appear only in this list.
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}

} // namespace

#include "UiTests.moc"
