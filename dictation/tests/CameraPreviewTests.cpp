/*
 * Checks how the camera preview lays out and draws its marks, at two levels. The CameraMarks tests
 * work on a bare CameraLayers and read back frames, colours and paths as values. The Preview tests
 * load the QML item around a real Capture, render it to an image and probe single pixels. Both
 * levels feed in the same made-up sighting from aFace(), whose crop is a two-tone checkerboard.
 */
#include "dictation/CameraPreview.hpp"

#include "dictation/Dictation.hpp"
#include "dictation/tests/GrantedPermissions.hpp"
#include "lipreading/VideoReader.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/media/DeviceList.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "platform/ui/NamedColors.hpp"
#include "speech/AudioRecognition.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/QmlFixture.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/TestDevices.hpp"

#include <QQmlContext>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

// The plugin is linked statically, so it has to be imported here for the QML engine to find
// Veltrin.Dictation.
Q_IMPORT_QML_PLUGIN(Veltrin_DictationPlugin)

namespace veltrin {
namespace {

QColor named(platform::NamedColor name)
{
    return platform::namedColor(name, false);
}

TEST(CameraMarks, theTileSitsInTheLowerRightCornerAThirdOfTheHeight)
{
    CameraLayers layers;
    layers.layout(QSizeF(800, 600));
    // The side is 0.33 of the height, 600 × 0.33 = 198, and a margin of 12 is left at the right
    // and bottom: 800 - 12 - 198 = 590 and 600 - 12 - 198 = 390.
    EXPECT_EQ(layers.tile->frame(), QRectF(590, 390, 198, 198));
    for (const auto& layer : { layers.landmarks, layers.meshed, layers.roi, layers.box })
        EXPECT_EQ(layer->frame(), QRectF(0, 0, 800, 600));
    layers.layout(QSizeF(300, 150));
    // 150 × 0.33 = 49.5 becomes 50, and the position follows from the rounded side: 300 - 12 - 50
    // = 238.
    EXPECT_EQ(layers.tile->frame(), QRectF(238, 88, 50, 50)) << "49.5 rounds away from zero";
}

TEST(CameraMarks, theOutlineAndTileBorderFollowTheTake)
{
    struct Case {
        bool recording, processing;
        platform::NamedColor colour;
    };
    CameraLayers layers;
    // The outline is already green before the first paint().
    EXPECT_EQ(layers.roi->value(u"strokeColor").value<QColor>(), named(platform::NamedColor::green));
    // Recording outranks processing: with both set the colour is red, and yellow needs processing
    // alone.
    for (const Case& test :
        std::vector<Case> { { true, false, platform::NamedColor::red }, { true, true, platform::NamedColor::red },
            { false, true, platform::NamedColor::yellow }, { false, false, platform::NamedColor::green } }) {
        layers.paint(test.recording, test.processing);
        EXPECT_EQ(layers.roi->value(u"strokeColor").value<QColor>(), named(test.colour));
        EXPECT_EQ(layers.tile->value(u"borderColor").value<QColor>(), named(test.colour));
    }
    EXPECT_EQ(layers.box->value(u"strokeColor").value<QColor>(), CameraLayers::quiet());
    EXPECT_NEAR(CameraLayers::quiet().alphaF(), 0.4, 1e-6);
    EXPECT_EQ(layers.meshed->value(u"fillColor").value<QColor>(), named(platform::NamedColor::pink));
}

TEST(CameraMarks, aPointIsPlacedWhereTheFilledMirroredFrameShowsIt)
{
    struct Case {
        const char* name;
        QPointF point;
        QSizeF frame, view;
        bool mirrored;
        QPointF placed;
    };
    // The frame is scaled by the larger of the two side ratios and centred, so the overflow is cut
    // evenly. For 1280 × 720 in 800 × 600 that is 600 / 720, giving a width of 1066.67 and 133.33
    // lost on each side. Mirroring then takes x to 800 - x, so -133.33 becomes 933.33.
    const std::vector<Case> cases {
        { "the centre stays", { 640, 360 }, { 1280, 720 }, { 800, 600 }, true, { 400, 300 } },
        { "a wide frame loses its sides", { 0, 0 }, { 1280, 720 }, { 800, 600 }, false, { -400.0 / 3, 0 } },
        { "mirrored", { 0, 0 }, { 1280, 720 }, { 800, 600 }, true, { 800 + 400.0 / 3, 0 } },
        { "a tall frame loses its top and bottom", { 0, 640 }, { 720, 1280 }, { 600, 600 }, false, { 0, 300 } },
        { "the same shape scales", { 320, 90 }, { 640, 360 }, { 1280, 720 }, true, { 640, 180 } },
    };
    for (const Case& test : cases) {
        const QPointF placed = CameraLayers::place(test.point, test.frame, test.view, test.mirrored);
        EXPECT_NEAR(placed.x(), test.placed.x(), 1e-9) << test.name;
        EXPECT_NEAR(placed.y(), test.placed.y(), 1e-9) << test.name;
    }
}

QImage checkerboard()
{
    // Squares of eight pixels in pure black and white: a blend of neighbours made while enlarging
    // would show up as a third grey.
    QImage cut(96, 96, QImage::Format_Grayscale8);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            cut.scanLine(y)[x] = ((x / 8 + y / 8) % 2) ? 255 : 0;
    return cut;
}

Sighting aFace()
{
    // The face is symmetric about x = 320, the middle of the 640 wide frame, so mirroring leaves
    // the extent of its marks unchanged: the box spans 220 to 420 either way.
    return { .frame = QSize(640, 480),
        .box = QRectF(220, 140, 200, 220),
        .landmarks = { { 270, 210 }, { 370, 210 }, { 320, 260 }, { 285, 300 }, { 355, 300 } },
        .blaze = { { 270, 210 }, { 370, 210 }, { 320, 250 }, { 320, 300 }, { 230, 230 }, { 410, 230 } },
        .window = { { 260, 240 }, { 380, 240 }, { 380, 360 }, { 260, 360 } },
        .cut = checkerboard() };
}

TEST(CameraMarks, aSightingDrawsItsMarksAndOneWithoutAFaceClearsThem)
{
    CameraLayers layers;
    // The view has the size of the sighting's frame, so marks are drawn at scale 1 and the
    // expected rectangles can be read off aFace().
    layers.layout(QSizeF(640, 480));
    layers.draw(aFace());
    const auto path = [](const auto& layer) { return layer->value(u"path").template value<QPainterPath>(); };
    EXPECT_FALSE(layers.tile->value(u"hidden").toBool());
    // Each dot reaches 1.5 beyond its point. The points span 270 to 370 and 210 to 300, which
    // gives a width of 103 and a height of 93.
    EXPECT_EQ(path(layers.landmarks).boundingRect(), QRectF(640 - 371.5, 208.5, 103, 93)) << "mirrored dots";
    EXPECT_EQ(path(layers.box).boundingRect(), QRectF(220, 140, 200, 220));
    EXPECT_FALSE(path(layers.roi).isEmpty());

    // The crop and its window are missing together here, while the face itself is still found.
    Sighting uncut = aFace();
    uncut.cut = QImage();
    uncut.window.clear();
    layers.draw(uncut);
    EXPECT_TRUE(layers.tile->value(u"hidden").toBool()) << "no crop: the tile hides, the rest stays";
    EXPECT_TRUE(path(layers.roi).isEmpty());
    EXPECT_FALSE(path(layers.box).isEmpty());

    layers.draw(std::nullopt);
    for (const auto& layer : { layers.landmarks, layers.meshed, layers.roi, layers.box })
        EXPECT_TRUE(path(layer).isEmpty());
    EXPECT_TRUE(layers.tile->value(u"hidden").toBool());
}

class Preview : public testing::QmlFixture {
protected:
    Preview()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
        engine->rootContext()->setContextProperty(QStringLiteral("theCapture"), &view);
    }
    // The windows belong to the base class, which is destroyed after this class's members.
    // Clearing them here removes the items while the view they show still exists.
    ~Preview() override { windows.clear(); }

    // Members are built in this order and destroyed in reverse. The temporary home comes before
    // everything that asks for the standard defaults, and the view, built from the others, comes
    // last.
    testing::TemporaryHome home;
    testing::TestDevices& devices = testing::TestDevices::install();
    platform::DeviceList& list = platform::DeviceList::shared(); // one list for the run, as in the program
    testing::GrantedPermissions permissions;
    testing::RecordingTelemetry telemetry;
    testing::TestRouting routed { platform::Defaults::standard() };
    AudioRecognition recognition { platform::Defaults::standard(), routed.routing };
    Dictation dictation;
    platform::Defaults& defaults = platform::Defaults::standard();
    VideoReader reader;
    Capture view { dictation, recognition, reader, telemetry, { list, permissions, defaults } };
};

// A frame red on its left half and blue on its right.
platform::BgraFrame halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(220, 30, 30));
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            image.setPixel(x, y, qRgb(30, 30, 220));
    return platform::BgraFrame::fromImage(image);
}

TEST_F(Preview, showsTheCaptureMirroredWithItsMarksAndAnEnlargedCrop)
{
    QQuickItem* item = load(QStringLiteral("import Veltrin.Dictation\nCameraPreview { width: 800; height: 600; "
                                           "capture: theCapture }"),
        false);
    ASSERT_TRUE(item);
    EXPECT_EQ(view.layers().tile->frame(), QRectF(590, 390, 198, 198)) << "laid out over the item";
    view.layers().picture(halves(640, 480));
    view.layers().paint(true, false);
    view.draw(aFace());
    const QImage image = render(*item, false, QStringLiteral("camera-preview"));
    // Points are given in item coordinates but the image is in device pixels, so each probe is
    // mapped to the scene and then scaled.
    const double scale = item->window()->effectiveDevicePixelRatio();
    const auto at = [&](QPointF point) {
        const QPointF scene = item->mapToScene(point) * scale;
        return image.pixelColor(int(scene.x()), int(scene.y()));
    };
    EXPECT_GT(at({ 20, 20 }).blue(), 150) << "the frame's right half shows on the left";
    EXPECT_GT(at({ 780, 20 }).red(), 150);
    // Inside the tile only the crop's own greys, never a blend of two.
    std::set<int> greys;
    // The probed square lies well inside the tile, which spans 590 to 788 across and 390 to 588
    // down, so its border never enters the set.
    for (int y = 400; y < 580; y += 3)
        for (int x = 600; x < 780; x += 3)
            greys.insert(at({ double(x), double(y) }).red());
    EXPECT_EQ(greys, (std::set<int> { 0, 255 }));
    // Half a unit inside the tile's left edge, at mid height: 390 + 99 = 489.
    EXPECT_EQ(at({ 590.5, 489 }), named(platform::NamedColor::red)) << "the tile's border while recording";

    view.layers().paint(false, false);
    view.draw(std::nullopt);
    const QImage cleared = render(*item, false, QStringLiteral("camera-preview-no-face"));
    const QPointF inTile = item->mapToScene({ 700, 500 }) * scale;
    EXPECT_EQ(cleared.pixelColor(int(inTile.x()), int(inTile.y())), QColor(220, 30, 30))
        << "no tile without a face: the frame's left half";
}

TEST_F(Preview, aCornerRadiusLeavesTheCornersToTheCardBehind)
{
    // The card's green is 190 while both halves of the frame have 30, so the green channel alone
    // tells card from frame.
    const QColor card(40, 190, 90);
    QQuickItem* root = load(QStringLiteral("import QtQuick\nimport Veltrin.Dictation\n"
                                           "Rectangle { width: 320; height: 180; color: \"%1\"\n"
                                           "CameraPreview { objectName: \"preview\"; anchors.fill: parent; "
                                           "capture: theCapture } }")
                                .arg(card.name()),
        false);
    ASSERT_TRUE(root);
    auto* preview = root->findChild<CameraPreview*>(QStringLiteral("preview"));
    ASSERT_TRUE(preview);
    view.layers().picture(halves(640, 480));
    const double scale = root->window()->effectiveDevicePixelRatio();
    const auto at = [&](const QImage& image, QPointF point) {
        const QPointF scene = root->mapToScene(point) * scale;
        return image.pixelColor(int(scene.x()), int(scene.y()));
    };
    // The corner points, a point inside each arc and the middle of each edge.
    const QPointF corners[] = { { 1, 1 }, { 318.5, 1 }, { 1, 178.5 }, { 318.5, 178.5 } };
    // With radius 12 the first arc is centred on (12, 12). The point (6, 6) is 8.5 away from it
    // and stays inside; (1, 1) is 15.6 away and falls outside.
    const QPointF insideArcs[] = { { 6, 6 }, { 313.5, 6 }, { 6, 173.5 }, { 313.5, 173.5 } };
    const QPointF edges[] = { { 160, 0.5 }, { 160, 179.5 }, { 0.5, 90 }, { 319.5, 90 } };

    const QImage square = render(*root, false, QStringLiteral("camera-preview-square"));
    for (const QPointF& corner : corners)
        EXPECT_NE(at(square, corner), card) << "no radius: the frame fills the corner " << corner.x();

    // The item has already been rendered once, so the new radius must also cause a repaint.
    preview->setCornerRadius(12);
    const QImage rounded = render(*root, false, QStringLiteral("camera-preview-rounded"));
    for (const QPointF& corner : corners)
        EXPECT_EQ(at(rounded, corner), card) << "the card shows in the corner " << corner.x() << "," << corner.y();
    for (const QPointF& point : insideArcs)
        EXPECT_NE(at(rounded, point), card) << "inside the arc the frame shows " << point.x() << "," << point.y();
    for (const QPointF& point : edges)
        EXPECT_NE(at(rounded, point), card) << "the straight edges stay whole " << point.x() << "," << point.y();
    // The arc is antialiased: along the top row, where the arc meets the
    // edge, some pixels are a blend of card and frame.
    bool blended = false;
    // One device pixel per step through the middle of the top row, going to 14 so that the whole
    // arc of 12 is crossed.
    for (double x = 0; x < 14; x += 1 / scale) {
        const int green = at(rounded, { x, 0.5 / scale }).green();
        blended = blended || (green > 40 && green < 180);
    }
    EXPECT_TRUE(blended);
}

} // namespace
} // namespace veltrin
