// Pictures of the notch at a device pixel ratio of 2, light and dark, pink
// and jade, written as PNGs for a person to look at; each also checks the
// part it is about.

#include "overlay/light/NotchLight.hpp"
#include "overlay/light/tests/ManualFrameClock.hpp"
#include "overlay/light/tests/UiTypes.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/Pixels.hpp"
#include "ui/Accent.hpp"
#include "ui/SceneTokens.hpp"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <gmock/gmock.h>

#include <functional>

using namespace veltrin;

namespace {

constexpr double frame = 1.0 / 60;
const QSizeF notch(185, 24);

// One picture. `play` moves only the light, while the QML chin gets its values from the fields, so
// a scene that opens the chin must give the same `chin` and `glint` in both places; the shining
// offer, for example, has 1 and 0.5 twice.
struct Scene {
    const char* name;
    NotchLayout layout;
    std::optional<NotchOfferContent> offer;
    std::function<void(NotchLight&)> play;
    double chin = 0;
    double glint = 0;
    // What the picture must show, in view points, given the accent.
    std::function<void(const QImage&, double scale, const QColor& accent)> check;
};

struct Look {
    bool dark;
    Accent accent;
};

// Used both as the test's name and in the picture's file name, so it has to differ for each look
// and hold only letters, digits or underscores, as GoogleTest demands.
std::string lookName(const Look& look)
{
    return std::string(look.dark ? "Dark" : "Light") + (look.accent == Accent::pink ? "Pink" : "Jade");
}

// With no curve the pose jumps to its end at once. A `lock` of 1 also brings out the cross.
void grow(NotchLight& light, double lock = 0)
{
    light.animate(std::nullopt, [lock](NotchPose& p) {
        p.expansion = 1;
        p.lock = lock;
    });
}

// Pixels near the accent in the indicator square left of the notch.
int accentInIndicator(const QImage& image, double scale, const QColor& accent)
{
    // The square runs from 258 to 275 and so ends just left of the notch's edge at 276. At scale 2
    // it starts at pixel (516, 8) and is 34 pixels wide.
    return veltrin::testing::pixelsNear(
        image, QRect(int(258 * scale), int(4 * scale), int(17 * scale), int(17 * scale)), accent, 40);
}

int whiteIn(const QImage& image, const QRectF& points, double scale)
{
    // Takes view points and cuts each scaled value down to a whole pixel, so a check can be
    // written without knowing the scale.
    const QRect area(
        int(points.x() * scale), int(points.y() * scale), int(points.width() * scale), int(points.height() * scale));
    return veltrin::testing::pixelsNear(image, area, Qt::white, 30);
}

DictationCompletion::Badge badge()
{
    return { QStringLiteral("🔥"), QStringLiteral("On a roll"), QStringLiteral("Seven days in a row"), 10 };
}

// The lambdas capture nothing, so the scenes can outlive this call's locals; a check that needs
// the layout again has to build it anew.
std::vector<Scene> scenes()
{
    const NotchLayout bare(notch, QString());
    const auto offer = NotchOfferContent::update(QStringLiteral("2.4.1"));
    return {
        { "Bare", bare, std::nullopt, [](NotchLight&) {}, 0, 0,
            [](const QImage& image, double scale, const QColor&) {
                // (368, 12) is the middle of the notch. (268, 12) is left of its edge at 276 and
                // has to show the window, because a bare notch is not expanded.
                EXPECT_EQ(image.pixelColor(int(368 * scale), int(12 * scale)), QColor(Qt::black));
                EXPECT_NE(image.pixelColor(int(268 * scale), int(12 * scale)), QColor(Qt::black));
            } },
        { "Bars", bare, std::nullopt,
            [](NotchLight& light) {
                grow(light);
                light.listen(true);
                // Three different heights make it easy to see in the picture that each bar follows
                // its own level.
                light.hear({ 0.55, 1, 0.35 });
                light.ring({ 0.9, 0.6, 0.3 }, true);
            },
            0, 0,
            [](const QImage& image, double scale, const QColor& accent) {
                EXPECT_GT(accentInIndicator(image, scale, accent), 40);
            } },
        { "Dial", bare, std::nullopt,
            [](NotchLight& light) {
                grow(light);
                // Grown but not listening, the indicator shows the dial in place of the bars.
                light.listen(false);
            },
            0, 0,
            [](const QImage& image, double scale, const QColor& accent) {
                EXPECT_GT(accentInIndicator(image, scale, accent), 20);
            } },
        { "Cross", bare, std::nullopt, [](NotchLight& light) { grow(light, 1); }, 0, 0,
            [](const QImage& image, double scale, const QColor&) {
                // The glyph at 0.6 over its faint disc, at the middle of the strip.
                EXPECT_GT(image.pixelColor(int(468.5 * scale), int(12 * scale)).red(), 120) << "the glyph";
            } },
        { "CrossHovered", bare, std::nullopt,
            [](NotchLight& light) {
                grow(light, 1);
                light.cross(true, false, false);
            },
            0, 0,
            [](const QImage& image, double scale, const QColor&) {
                // 461 is the notch's right edge, 276 + 185, where the cross's strip begins.
                // Hovered, the glyph is at 0.95, about 242 over black and close enough to white to
                // count; the resting 0.6 would give about 153.
                EXPECT_GT(whiteIn(image, QRectF(461, 4, 20, 17), scale), 10);
            } },
        { "CrossPressed", bare, std::nullopt,
            [](NotchLight& light) {
                grow(light, 1);
                light.cross(true, true, false);
            },
            0, 0,
            [](const QImage& image, double scale, const QColor&) {
                // The disc behind the cross lightens the black around the glyph.
                const QColor disc = image.pixelColor(int(463 * scale), int(12 * scale));
                // 463 is 5.5 points left of the cross's centre at 468.5. A white disc at 0.26
                // gives about 66 over black, where the resting 0.1 would give only 26.
                EXPECT_GT(disc.red(), 40);
            } },
        { "Copied", NotchLayout(notch, QStringLiteral("Copied")), std::nullopt,
            [](NotchLight& light) {
                light.animate(std::nullopt, [](NotchPose& p) {
                    p.expansion = 1;
                    // Completion is a separate value from expansion, and the label needs both at 1
                    // to be seen in full.
                    p.completionProgress = 1;
                });
            },
            0, 0,
            [](const QImage& image, double scale, const QColor&) {
                EXPECT_GT(whiteIn(image, QRectF(470, 4, 60, 17), scale), 30) << "the label";
            } },
        { "BadgeChin", NotchLayout(notch, QString(), badge()), std::nullopt,
            [](NotchLight& light) { light.animate(std::nullopt, [](NotchPose& p) { p.chin = 1; }); }, 1, 0,
            [](const QImage& image, double scale, const QColor&) {
                // The area runs from 40 to 60, below the notch's height of 24 and inside the open
                // chin.
                EXPECT_GT(whiteIn(image, QRectF(250, 40, 237, 20), scale), 30) << "the badge's line";
            } },
        { "OfferChinShining", NotchLayout(notch, QString(), std::nullopt, offer), offer,
            [](NotchLight& light) {
                light.animate(std::nullopt, [](NotchPose& p) {
                    p.chin = 1;
                    p.glint = 0.5;
                });
            },
            1, 0.5,
            [](const QImage& image, double scale, const QColor& accent) {
                // Builds the scene's layout again to ask it where the button is, so the check
                // follows the button if its place changes.
                const QRectF button
                    = NotchLayout(notch, QString(), std::nullopt, NotchOfferContent::update(QStringLiteral("2.4.1")))
                          .offerButton();
                // Looks at a band 20 points high that starts 6 below the button's top, across its
                // whole width.
                const QRect pixels(int(button.x() * scale), int((button.y() + 6) * scale), int(button.width() * scale),
                    int(20 * scale));
                EXPECT_GT(veltrin::testing::pixelsNear(image, pixels, accent, 30), 100) << "the button";
            } },
    };
}

class NotchPictures : public ::testing::TestWithParam<Look> { };

// Draws all scenes for one look. The QML engine is shared between them, but each scene gets a new
// window, light and chin, so no pose or animation carries over from the picture before.
TEST_P(NotchPictures, drawEveryPose)
{
    const Look look = GetParam();
    const QColor accent = accent::color(look.accent, look.dark);
    veltrin::testing::ManualMediaClock media(100);
    veltrin::testing::FakeClock waits;
    // Has to come before the component is created, since the chin's button needs these types.
    veltrin::testing::registerUiTypes();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // A failing binding only raises a warning and the picture is still drawn, so the warnings are
    // gathered here and checked once after the last scene.
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& list) {
        for (const auto& e : list)
            warnings << e.toString();
    });
    const QString folder = QStringLiteral(VELTRIN_TEST_OUTPUT);
    QDir().mkpath(folder);

    int take = 0;
    for (const Scene& scene : scenes()) {
        SCOPED_TRACE(scene.name);
        QQuickWindow window;
        window.setColor(look.dark ? QColor(0x2c, 0x2c, 0x2e) : QColor(0xe8, 0xe8, 0xed));
        window.resize(737, 92);
        veltrin::testing::ManualFrameClock* link = nullptr;
        // Declared after the window, so on an early return from a failed assertion the light is
        // destroyed while its window still exists.
        NotchLight light(
            [&](QQuickWindow&) {
                auto clock = std::make_unique<veltrin::testing::ManualFrameClock>();
                link = clock.get();
                return clock;
            },
            waits);
        light.setSize(QSizeF(737, 92));
        light.setParentItem(window.contentItem());
        ASSERT_TRUE(link);

        QQmlComponent component(&engine);
        component.setData(QByteArrayLiteral("import QtQuick\nimport Veltrin.Overlay.Light\nNotchChin { }"),
            QUrl(QStringLiteral("qrc:/test/Chin.qml")));
        // `create` hands its object to the caller, hence the owning pointer. A component that
        // fails to load, or whose root is not an item, gives null here and stops at the assertion
        // below with the component's own error text.
        std::unique_ptr<QQuickItem> chin(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(chin) << qPrintable(component.errorString());
        chin->setProperty("layout", QVariant::fromValue(scene.layout));
        // Without an offer the property gets an invalid variant, which QML sees as undefined, and
        // not an offer with nothing in it.
        chin->setProperty("offerContent", scene.offer ? QVariant::fromValue(*scene.offer) : QVariant());
        chin->setProperty("tint", accent);
        chin->setProperty("chin", scene.chin);
        chin->setProperty("glint", scene.glint);
        // Joins the window after the light; items of equal z are painted in the order they were
        // added, so the chin lies on top.
        chin->setParentItem(window.contentItem());
        window.show();

        light.reset(++take);
        light.show(scene.layout);
        light.paint(accent, SceneTokens::mix(Qt::white, accent, 0.5));
        light.appear(NotchCurve::easeOut(0.1));
        light.animate(std::nullopt, [](NotchPose& p) { p.borderOpacity = 1; });
        scene.play(light);
        // The first refresh applies everything sent so far and starts the runs at its `next`. The
        // second comes 1.3 s later, well past the 0.1 s fade, so the picture shows the finished
        // pose, and fixed times keep the turning dial the same on each run.
        link->fire(100, 100 + frame);
        link->fire(101.3, 101.3 + frame);
        // Presents are queued to the main thread; without this the light would not have a newest
        // frame yet.
        veltrin::testing::drainEvents();
        ASSERT_TRUE(light.newest().frame);
        const QImage image = window.grabWindow();
        const double scale = window.effectiveDevicePixelRatio();
        ASSERT_EQ(image.width(), int(737 * scale));
        // Saved before it is checked, so a picture that fails its check can still be looked at.
        image.save(folder
            + QStringLiteral("/notch-%1-%2.png")
                  .arg(QLatin1String(scene.name), QString::fromStdString(lookName(look))));
        scene.check(image, scale, accent);
        // The chin is deleted here, but the light is a local of the loop and is only taken out of
        // the window.
        chin.reset();
        light.setParentItem(nullptr);
    }
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(u'\n'));
}

// Four runs, one for each pairing of background and accent, each named by its look so that a
// failure tells which pictures to open.
INSTANTIATE_TEST_SUITE_P(NotchLight, NotchPictures,
    ::testing::Values(Look { false, Accent::pink }, Look { true, Accent::pink }, Look { false, Accent::jade },
        Look { true, Accent::jade }),
    [](const auto& info) { return lookName(info.param); });

} // namespace
