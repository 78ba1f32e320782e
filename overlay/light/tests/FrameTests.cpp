/*
 * Checks the path from a layout and a pose to finished pixels. light() turns the two into a frame
 * of four-number lanes, draw() renders the lock and label marks once into a byte image, and
 * shade() combines frame and marks into one premultiplied pixel, which paint() repeats over the
 * frame's box. Lengths in the lanes are points in a 737-wide canvas; pixels come from multiplying
 * by the scale. The shading tests skip the layout and start from a hand-made frame, so a failure
 * there points at the shading alone.
 */
#include "overlay/light/NotchLayout.hpp"
#include "overlay/light/NotchMarks.hpp"
#include "overlay/light/NotchShading.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using namespace veltrin;

namespace {

const QSizeF notch(185, 24);
const std::array<double, 4> none {};

NotchFrame lightOf(const NotchLayout& layout, const NotchPose& pose, QSizeF size = QSizeF(737, 92), double scale = 2,
    double turns = 0, std::array<double, 4> levels = none)
{
    // Levels come from the caller, while the second array stays zero and 0.6 and 0.1 stay fixed,
    // so a test's result depends only on the arguments it names.
    return layout.light(pose, levels, none, turns, 0.6, 0.1, size, scale);
}

// ---- The frame of a layout and a pose

TEST(NotchFrameOfLayout, theRestPose)
{
    const NotchPose rest { 0, 0, 0, 0, 0, 0 };
    const NotchFrame empty = lightOf(NotchLayout(notch, QString()), rest);
    // Left edge, right edge and bottom of the shape: the 185 wide notch is centred in 737, so it
    // starts at (737 - 185) / 2 = 276 and ends at 461.
    EXPECT_EQ(empty.geometry, (NotchLanes { 276, 461, 24, 0 }));
    EXPECT_EQ(empty.groups.w, 0); // left reveal
    EXPECT_EQ(empty.marks.x, 0); // lock reveal
    EXPECT_EQ(empty.marks.w, 1); // no label to reveal
    EXPECT_EQ(empty.corners, (NotchLanes { 11, 11, 24, 0 }));
    // The height is the shape's bottom plus 24: 24 + 24 = 48. The third lane is the opacity and
    // light() leaves it 0, so it has to be set before the frame shades to anything visible.
    EXPECT_EQ(empty.canvas, (NotchLanes { 737, 48, 0, 0 }));
    EXPECT_EQ(empty.accent, NotchLanes {}); // the painter's lanes stay clear
    EXPECT_EQ(lightOf(NotchLayout(notch, QStringLiteral("Copied")), rest).marks.w, 0);
}

TEST(NotchFrameOfLayout, theGlintLiftsThreeLevelLanes)
{
    const NotchLayout layout(notch, QString());
    const std::array<double, 4> levels { 0.1, 0.2, 0.3, 0.4 };
    const NotchFrame mid = lightOf(layout, NotchPose { .glint = 0.5 }, QSizeF(737, 92), 2, 0, levels);
    // At the middle of the glint the first three lanes gain 0.6 (0.1 becomes 0.7) and the fourth
    // keeps its 0.4. At both ends of the glint the lift is gone, so it starts and finishes without
    // a jump.
    EXPECT_EQ(mid.levels, (NotchLanes { 0.7f, 0.8f, 0.9f, 0.4f }));
    for (double glint : { 0.0, 1.0 })
        EXPECT_EQ(lightOf(layout, NotchPose { .glint = glint }, QSizeF(737, 92), 2, 0, levels).levels,
            (NotchLanes { 0.1f, 0.2f, 0.3f, 0.4f }));
}

TEST(NotchFrameOfLayout, theChinWidensToItsWidthAndDeepens)
{
    const NotchLayout plain(notch, QString());
    // The expected edges below hold only if the chin is no wider than the notch, hence a fatal
    // check before them.
    ASSERT_EQ(plain.chinWidth, 185);
    const NotchFrame straight = lightOf(plain, NotchPose { .chin = 1 });
    EXPECT_EQ(straight.geometry.x, 276);
    EXPECT_EQ(straight.geometry.y, 461 + 0); // right(0, 0, 0) + no widening
    EXPECT_EQ(straight.geometry.z, 24 + 44);
    EXPECT_EQ(straight.corners.x, 16);
    EXPECT_EQ(straight.canvas.y, 24 + 44 + 24);

    NotchLayout wide = plain;
    // Setting the width by hand keeps the numbers free of font measures. The extra 100 points are
    // split between both sides and scaled by the pose: 100 / 2 * 0.5 = 25 each way.
    wide.chinWidth = 285;
    const NotchFrame half = lightOf(wide, NotchPose { .chin = 0.5 });
    EXPECT_EQ(half.geometry.x, 276 - 25);
    EXPECT_EQ(half.geometry.y, 461 + 25);
}

TEST(NotchFrameOfLayout, atScale2TheIndicatorsEdgesLieOnHalfPoints)
{
    const NotchLayout layout(notch, QString());
    // The widths give offsets of 0, 0.5 and 1.25 points. The last is the hard one: an edge at 261
    // + 1.25 = 262.25 would fall in the middle of a pixel at scale 2, so the dial has to be moved
    // by a quarter point.
    for (double width : { 737.0, 738.0, 739.5 }) {
        const NotchFrame frame = lightOf(layout, NotchPose { .expansion = 1 }, QSizeF(width, 92), 2);
        const double ox = frame.canvas.w;
        EXPECT_EQ(ox, (width - 737) / 2);
        EXPECT_EQ(frame.dial.z, 15) << width;
        // dial.x is a centre in the 737-wide canvas; adding the offset gives view points, and only
        // there does a whole number after doubling mean a pixel boundary.
        const double leftEdge = frame.dial.x + ox - frame.dial.z / 2;
        EXPECT_EQ(leftEdge * 2, std::round(leftEdge * 2)) << width;
        EXPECT_EQ((frame.dial.y - frame.dial.z / 2) * 2, std::round((frame.dial.y - frame.dial.z / 2) * 2));
        EXPECT_NEAR(leftEdge + frame.dial.z, ox + 276, 0.5) << width; // the square ends at the notch's left edge
        EXPECT_EQ(frame.groups.w, 1); // fully grown: the indicator shows
    }
}

TEST(NotchFrameOfLayout, theDialPhaseIsTheFractionOfTheTurns)
{
    const NotchLayout layout(notch, QString());
    EXPECT_EQ(lightOf(layout, {}, QSizeF(737, 92), 2, 3.25).dial.w, 0.25f);
    // The fraction is counted up from the next lower whole turn, so -0.75 gives -0.75 + 1 = 0.25
    // and the phase never turns negative.
    EXPECT_EQ(lightOf(layout, {}, QSizeF(737, 92), 2, -0.75).dial.w, 0.25f);
}

TEST(NotchFrameOfLayout, aLabelOver240IsRevealedAsOne240Wide)
{
    NotchLayout layout(notch, QStringLiteral("Copied"));
    // Overwrites the measured width so the limit is passed whatever font is installed. The right
    // edge then stops at 461 + 12 + 240 = 713, and the reveal still has to reach 1 there; measured
    // against 300 it would stay short of it.
    layout.labelSize.setWidth(300);
    const NotchPose completed { .expansion = 1, .completionProgress = 1 };
    EXPECT_EQ(lightOf(layout, completed).marks.w, 1);
    EXPECT_EQ(lightOf(layout, completed).geometry.y, 461 + 12 + 240);
    // Locked: the right side opens past the indicator and reveals the cross.
    EXPECT_EQ(lightOf(layout, NotchPose { .expansion = 1, .lock = 1 }).marks.x, 1);
    EXPECT_EQ(lightOf(layout, NotchPose { .expansion = 1 }).marks.x, 0);
}

// ---- Marks

int byteAt(const NotchMarks::Image& image, int x, int y, int lane)
{
    // Rows follow each other without padding, four bytes to a pixel: in an image 1474 wide, lane 2
    // of pixel (1, 1) is byte (1474 + 1) * 4 + 2 = 5902. The index is not checked, so callers must
    // stay inside the image.
    return image.bytes[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4 + std::size_t(lane)];
}

TEST(NotchMarks, keysHoldOnlyTheNotchTextSizeAndScale)
{
    const NotchLayout a(notch, QStringLiteral("Copied"));
    // Badge and offer differ from the first layout but are not part of the key, so both layouts
    // can share one marks image. Equal keys must also hash alike, or a hash lookup would miss the
    // shared entry.
    const NotchLayout b(notch, QStringLiteral("Copied"),
        DictationCompletion::Badge { QStringLiteral("🔥"), QStringLiteral("T"), QStringLiteral("S"), 1 },
        NotchOfferContent::personalModel());
    EXPECT_EQ(NotchMarks::Key::of(a, QSizeF(737, 92), 2), NotchMarks::Key::of(b, QSizeF(737, 92), 2));
    EXPECT_EQ(qHash(NotchMarks::Key::of(a, QSizeF(737, 92), 2)), qHash(NotchMarks::Key::of(b, QSizeF(737, 92), 2)));
    EXPECT_FALSE(NotchMarks::Key::of(a, QSizeF(737, 92), 2) == NotchMarks::Key::of(a, QSizeF(737, 92), 1));
    EXPECT_FALSE(NotchMarks::Key::of(a, QSizeF(737, 92), 2)
        == NotchMarks::Key::of(NotchLayout(notch, QString()), QSizeF(737, 92), 2));
}

TEST(NotchMarks, aViewWithoutPixelsGivesNoImage)
{
    const NotchLayout layout(notch, QStringLiteral("Copied"));
    // Callers have to test the result before using it: a zero side, a zero scale or an undefined
    // scale gives an empty one.
    EXPECT_FALSE(NotchMarks::draw(layout, QSizeF(0, 92), 2));
    EXPECT_FALSE(NotchMarks::draw(layout, QSizeF(737, 0), 2));
    EXPECT_FALSE(NotchMarks::draw(layout, QSizeF(737, 92), 0));
    EXPECT_FALSE(NotchMarks::draw(layout, QSizeF(737, 92), std::numeric_limits<double>::quiet_NaN()));
}

TEST(NotchMarks, eachMarkLandsInItsOwnByteAndPlace)
{
    const double scale = 2;
    for (double width : { 737.0, 800.0 }) {
        const NotchLayout layout(notch, QStringLiteral("Copied"));
        const auto image = NotchMarks::draw(layout, QSizeF(width, 92), scale);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, int(width * scale));
        EXPECT_EQ(image->height, 184);
        const double ox = (width - 737) / 2;
        // The cross and its disc at the middle of the strip right of the notch.
        const int cx = int((ox + 461 + 7.5) * scale), cy = int(12 * scale);
        EXPECT_EQ(byteAt(*image, cx, cy, 1), 255);
        EXPECT_GT(byteAt(*image, cx, cy, 0), 128);
        EXPECT_EQ(byteAt(*image, cx, cy, 2), 0);
        // The mark's frame is in canvas points, so it needs the same offset as the cross: 0 at
        // width 737, 31.5 at width 800.
        const QRectF label = layout.marks()[2].frame.translated(ox, 0);
        // Rounded outwards and grown by one pixel, because smoothed glyph edges may spill slightly
        // over the measured frame.
        const QRect labelPixels
            = QRectF(label.x() * scale, label.y() * scale, label.width() * scale, label.height() * scale)
                  .toAlignedRect()
                  .adjusted(-1, -1, 1, 1);
        int inked = 0;
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                ASSERT_EQ(byteAt(*image, x, y, 3), 0);
                if (byteAt(*image, x, y, 2) == 0)
                    continue;
                ++inked;
                ASSERT_TRUE(labelPixels.contains(x, y)) << x << "," << y;
            }
        }
        // Without this count the loop would also pass for an image in which no label was drawn at
        // all.
        EXPECT_GT(inked, 100);
    }
    const auto empty = NotchMarks::draw(NotchLayout(notch, QString()), QSizeF(737, 92), scale);
    ASSERT_TRUE(empty);
    for (int y = 0; y < empty->height; ++y)
        for (int x = 0; x < empty->width; ++x)
            ASSERT_EQ(byteAt(*empty, x, y, 2), 0);
}

// ---- Shading

// The hand-made shape: x 256.5…462, bottom 24, radii 12, nothing on it.
NotchFrame bare(double scale, double opacity = 1)
{
    // Lanes not set here keep their defaults. The last corner lane carries the scale, which
    // shade() needs to turn pixels into points, and the third canvas lane the opacity.
    NotchFrame frame;
    frame.geometry = { 256.5, 462, 24, 0 };
    frame.corners = { 12, 12, 24, float(scale) };
    frame.canvas = { 737, 48, float(opacity), 0 };
    return frame;
}

using Pixel = std::array<std::uint8_t, 4>;

TEST(NotchShading, coverageAtTheEdges)
{
    // At scale 1, pixel 256 spans 256 to 257 and the edge at 256.5 cuts it in half: 127.5 rounds
    // to 128. At scale 2 the same edge falls exactly between pixels 512 and 513, so there is no
    // partly covered one.
    EXPECT_EQ(NotchShading::shade(bare(1), nullptr, 256, 5)[3], 128);
    EXPECT_EQ(NotchShading::shade(bare(2), nullptr, 512, 10), (Pixel { 0, 0, 0, 0 }));
    EXPECT_EQ(NotchShading::shade(bare(2), nullptr, 513, 10), (Pixel { 0, 0, 0, 255 }));
    // The rounded corner: its outer tip is clear, the point inside the arc covered.
    EXPECT_EQ(NotchShading::shade(bare(2), nullptr, 514, 47)[3], 0);
    EXPECT_EQ(NotchShading::shade(bare(2), nullptr, 530, 40)[3], 255);
}

TEST(NotchShading, insideIsBlackTimesTheOpacity)
{
    EXPECT_EQ(NotchShading::shade(bare(2, 1), nullptr, 700, 20), (Pixel { 0, 0, 0, 255 }));
    // Opacity scales the alpha, 0.4 * 255 = 102; the colour is black and stays 0.
    EXPECT_EQ(NotchShading::shade(bare(2, 0.4), nullptr, 700, 20), (Pixel { 0, 0, 0, 102 }));
    EXPECT_EQ(NotchShading::shade(bare(2, 0), nullptr, 700, 20), (Pixel { 0, 0, 0, 0 }));
}

TEST(NotchShading, aFullLabelMaskIsWhite)
{
    NotchMarks::Image marks { 1474, 184, {} };
    marks.bytes.assign(std::size_t(marks.width) * std::size_t(marks.height) * 4, 0);
    // Starts at byte 2 and steps by 4, so only the label's lane is filled and the white below can
    // come from nothing else.
    for (std::size_t i = 2; i < marks.bytes.size(); i += 4)
        marks.bytes[i] = 255;
    NotchFrame frame = bare(2);
    frame.marks.w = 1;
    EXPECT_EQ(NotchShading::shade(frame, &marks, 700, 20), (Pixel { 255, 255, 255, 255 }));
    frame.marks.w = 0;
    EXPECT_EQ(NotchShading::shade(frame, &marks, 700, 20), (Pixel { 0, 0, 0, 255 }));
    // A pixel outside the marks image reads nothing.
    NotchMarks::Image small { 10, 10, std::vector<std::uint8_t>(400, 255) };
    frame.marks = { 1, 1, 1, 1 };
    EXPECT_EQ(NotchShading::shade(frame, &small, 700, 20), (Pixel { 0, 0, 0, 255 }));
}

TEST(NotchShading, theRingLiesAlongTheInsideOfTheOutline)
{
    NotchFrame frame = bare(2);
    frame.geometry.w = 1;
    frame.ring = { 0.5f, 0.25f, 0, 0.5f }; // premultiplied
    const Pixel edge = NotchShading::shade(frame, nullptr, 514, 20); // 0.5 point inside
    // The ring's colour is premultiplied already and is not multiplied by its alpha again: 0.5
    // gives 128 and 0.25 gives 64. The black beneath fills the other half of the alpha, so the
    // pixel stays opaque.
    EXPECT_EQ(edge, (Pixel { 128, 64, 0, 255 }));
    EXPECT_EQ(NotchShading::shade(frame, nullptr, 700, 20), (Pixel { 0, 0, 0, 255 }));
    frame.geometry.w = 0;
    EXPECT_EQ(NotchShading::shade(frame, nullptr, 514, 20), (Pixel { 0, 0, 0, 255 }));
}

TEST(NotchShading, undefinedLanesGiveDefinedBytes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    NotchFrame frame = bare(2);
    frame.accent = frame.ring = frame.levels = frame.dial = frame.groups = frame.marks = { nan, nan, nan, nan };
    // Only the ring's lane of the geometry is made undefined. The edges, corners and canvas stay
    // valid, so the shape must still come out as plain black while everything on it drops out.
    frame.geometry.w = nan;
    EXPECT_EQ(NotchShading::shade(frame, nullptr, 700, 20), (Pixel { 0, 0, 0, 255 }));
    NotchFrame all;
    for (NotchLanes* lanes : { &all.accent, &all.ring, &all.levels, &all.geometry, &all.corners, &all.dial, &all.groups,
             &all.marks, &all.canvas })
        *lanes = { nan, nan, nan, nan };
    // With the geometry undefined too, the pixel has to be clear. The guard matters because
    // converting a NaN to an integer is undefined behaviour in C++.
    EXPECT_EQ(NotchShading::shade(all, nullptr, 700, 20), (Pixel { 0, 0, 0, 0 }));
    frame = bare(2);
    frame.canvas.z = std::numeric_limits<float>::infinity(); // not finite: 0
    EXPECT_EQ(NotchShading::shade(frame, nullptr, 700, 20), (Pixel { 0, 0, 0, 0 }));
    frame.canvas.z = 7; // clamped to 1
    EXPECT_EQ(NotchShading::shade(frame, nullptr, 700, 20), (Pixel { 0, 0, 0, 255 }));
}

TEST(NotchShading, paintsOnlyTheShapesBoxGrownBy24Points)
{
    QImage image(1474, 184, QImage::Format_ARGB32_Premultiplied);
    const QRgb sentinel = qRgba(1, 2, 3, 4);
    image.fill(sentinel);
    const NotchFrame frame = bare(2);
    const QRect box = NotchShading::box(frame, image.rect());
    // Left is (256.5 - 24) * 2 = 465 and the top is clipped to 0. The right end (462 + 24) * 2 =
    // 972 and the bottom (24 + 24) * 2 = 96 each lose one, as QRect's second corner is the last
    // pixel inside.
    EXPECT_EQ(box, QRect(QPoint(465, 0), QPoint(971, 95)));
    NotchShading::paint(image, frame, nullptr);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (!box.contains(x, y)) {
                ASSERT_EQ(p, sentinel) << x << "," << y;
            } else {
                // Inside the box paint() replaces pixels and does not blend: where the shape is
                // clear the sentinel must be gone as well, so nothing of an earlier frame remains.
                const auto expected = NotchShading::shade(frame, nullptr, x, y);
                ASSERT_EQ(p, qRgba(expected[0], expected[1], expected[2], expected[3])) << x << "," << y;
            }
        }
    }
    // A box that would reach past the image is clipped to it.
    NotchFrame wide = bare(2);
    wide.geometry.x = -1e9f;
    EXPECT_EQ(NotchShading::box(wide, image.rect()).left(), 0);
}

} // namespace
