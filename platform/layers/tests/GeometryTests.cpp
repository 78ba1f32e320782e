/*
 * Checks where layer points land in the coordinates of the topmost layer, and how the layer tree
 * keeps its links. The geometry tests build small trees from bounds, position, anchor and
 * transforms, then compare layergeometry::mapToTop with results worked out by hand or from an
 * equivalent simpler tree. The tree tests follow one child through changes of parent and role, and
 * count the change notices that reach the top.
 */
#include "platform/layers/Layer.hpp"
#include "platform/layers/LayerGeometry.hpp"

#include <gmock/gmock.h>

#include <cmath>

using namespace veltrin::platform;

namespace {

// Compares each coordinate on its own, within a thousandth of a point, so a failure names the
// axis.
void expectNear(const QPointF& actual, const QPointF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-3) << "x";
    EXPECT_NEAR(actual.y(), expected.y(), 1e-3) << "y";
}

TEST(Geometry, anchorSitsAtThePosition)
{
    const auto top = Layer::make();
    top->setBounds({ 0, 0, 400, 400 });
    top->setPosition({ 200, 200 });
    const auto layer = Layer::make();
    layer->setBounds({ 0, 0, 100, 50 });
    // The anchor is in units of the bounds, y down, so (0, 1) is the bottom left corner. Content
    // point (0, 50) therefore lands on the position (30, 80), and the top edge lies 50 higher, at
    // 30.
    layer->setAnchorPoint({ 0, 1 });
    layer->setPosition({ 30, 80 });
    top->addSublayer(layer);
    expectNear(layergeometry::mapToTop(*layer, { 0, 50 }, 0), { 30, 80 });
    expectNear(layergeometry::mapToTop(*layer, { 0, 0 }, 0), { 30, 30 });
    EXPECT_EQ(layer->frame(), QRectF(30, 30, 100, 50));
}

TEST(Geometry, boundsOriginShiftsTheContentSpace)
{
    const auto layer = Layer::make();
    // The anchor is the centre by default, here (60, 60) in content space. It lands on (50, 50),
    // so (10, 10) lands on (0, 0).
    layer->setBounds({ 10, 10, 100, 100 });
    layer->setPosition({ 50, 50 });
    expectNear(layergeometry::mapToTop(*layer, { 10, 10 }, 0), { 0, 0 });
}

TEST(Geometry, transformTurnsAboutTheAnchor)
{
    const auto layer = Layer::make();
    layer->setBounds({ 0, 0, 100, 100 });
    layer->setPosition({ 50, 50 });
    layer->setTransform(LayerTransform::rotatedZ(M_PI / 2));
    // A quarter turn clockwise on screen (y-down) about the centre.
    expectNear(layergeometry::mapToTop(*layer, { 0, 0 }, 0), { 100, 0 });
    expectNear(layergeometry::mapToTop(*layer, { 100, 0 }, 0), { 100, 100 });
    // Replaces the rotation instead of adding to it. The corner, 50 from the centre, moves to 100
    // from it: 50 − 100 = −50.
    layer->setTransform(LayerTransform::scaled(2));
    expectNear(layergeometry::mapToTop(*layer, { 0, 0 }, 0), { -50, -50 });
    // The position stays at (50, 50) but now places the top left corner, so x = 10 maps to 50 + 2
    // · 10 = 70.
    layer->setAnchorPoint({ 0, 0 });
    expectNear(layergeometry::mapToTop(*layer, { 10, 0 }, 0), { 70, 50 });
}

TEST(Geometry, perspectiveTiltMatchesHandComputedCorners)
{
    // A 200 × 200 lens with perspective m34 = −1/500 and a child tilted by
    // 30° about y, anchored at its centre in the middle of the lens.
    const double m34 = -1.0 / 500.0;
    const double angle = M_PI / 6;
    const auto lens = Layer::make();
    lens->setBounds({ 0, 0, 200, 200 });
    lens->setPosition({ 100, 100 });
    lens->setSublayerTransform(LayerTransform::perspective(m34));
    const auto card = Layer::make();
    card->setBounds({ 0, 0, 100, 100 });
    card->setPosition({ 100, 100 });
    card->setTransform(LayerTransform::rotatedY(angle));
    lens->addSublayer(card);
    for (const QPointF corner : { QPointF(0, 0), QPointF(100, 0), QPointF(0, 100), QPointF(100, 100) }) {
        // Offsets are taken from the card's centre, which is also the lens's centre, so tilt and
        // perspective share one origin.
        const double x = corner.x() - 50;
        const double y = corner.y() - 50;
        // Rotation about y: x' = x cos θ, z' = −x sin θ; then w = 1 + m34 · z'.
        const double xr = x * std::cos(angle);
        const double z = -x * std::sin(angle);
        const double w = 1.0 + m34 * z;
        // For the corner (100, 100): x' = 43.3, z' = −25 and w = 1.05, which gives about (141.2,
        // 147.6). The right edge is then 100 / 1.05, about 95.2, high.
        expectNear(layergeometry::mapToTop(*card, corner, 0), { 100 + xr / w, 100 + y / w });
    }
    // The right edge turns away from the viewer and shrinks.
    const auto right
        = layergeometry::mapToTop(*card, { 100, 100 }, 0).y() - layergeometry::mapToTop(*card, { 100, 0 }, 0).y();
    EXPECT_LT(right, 100.0);
}

TEST(Geometry, plainLayersFlattenTransformLayersDoNot)
{
    // Two quarter-ish tilts about x nested: through a transform layer they add
    // up; a plain layer in between flattens the first into its plane.
    auto build = [](std::shared_ptr<Layer> middle) {
        const auto lens = Layer::make();
        lens->setBounds({ 0, 0, 100, 100 });
        lens->setPosition({ 50, 50 });
        lens->setSublayerTransform(LayerTransform::perspective(-1.0 / 300.0));
        middle->setBounds({ 0, 0, 100, 100 });
        middle->setPosition({ 50, 50 });
        middle->setTransform(LayerTransform::rotatedX(0.6));
        lens->addSublayer(middle);
        const auto leaf = Layer::make();
        leaf->setBounds({ 0, 0, 100, 100 });
        leaf->setPosition({ 50, 50 });
        leaf->setTransform(LayerTransform::rotatedX(0.6));
        middle->addSublayer(leaf);
        // The lens is returned with the leaf so that the tree above the leaf stays alive while
        // points are mapped.
        return std::pair(lens, leaf);
    };
    const auto [lens3D, leaf3D] = build(TransformLayer::make());
    const auto [lensFlat, leafFlat] = build(Layer::make());
    const auto combined = Layer::make();
    combined->setBounds({ 0, 0, 100, 100 });
    combined->setPosition({ 50, 50 });
    // Rotations about the same axis through the same centre add up, 0.6 + 0.6, so this single
    // layer is the reference for the nested pair.
    combined->setTransform(LayerTransform::rotatedX(1.2));
    const auto lens = Layer::make();
    lens->setBounds({ 0, 0, 100, 100 });
    lens->setPosition({ 50, 50 });
    lens->setSublayerTransform(LayerTransform::perspective(-1.0 / 300.0));
    lens->addSublayer(combined);
    expectNear(layergeometry::mapToTop(*leaf3D, { 0, 0 }, 0), layergeometry::mapToTop(*combined, { 0, 0 }, 0));
    // Flattening drops the leaf's depth before the second tilt. Before perspective, heights then
    // shrink by cos 0.6 twice, about 0.68, instead of by cos 1.2, about 0.36, which puts the
    // corners well over a point apart.
    EXPECT_GT(std::abs(layergeometry::mapToTop(*leafFlat, { 0, 0 }, 0).y()
                  - layergeometry::mapToTop(*combined, { 0, 0 }, 0).y()),
        1.0);
}

TEST(LayerTree, movingALayerTakesItFromItsOldSuperlayer)
{
    const auto a = Layer::make();
    const auto b = Layer::make();
    const auto child = Layer::make();
    a->addSublayer(child);
    b->addSublayer(child);
    EXPECT_TRUE(a->sublayers().empty());
    EXPECT_EQ(child->superlayer(), b.get());
    // A layer has one place in the tree, as sublayer or as mask, so becoming the mask of `b` takes
    // it out of b's sublayers.
    b->setMask(child);
    EXPECT_TRUE(b->sublayers().empty());
    EXPECT_EQ(b->mask(), child);
    // Works for a mask as for a sublayer, and clears the owner's link as well.
    child->removeFromSuperlayer();
    EXPECT_EQ(b->mask(), nullptr);
}

TEST(LayerTree, changesReachTheTopsHandler)
{
    const auto top = Layer::make();
    const auto child = Layer::make();
    top->addSublayer(child);
    int calls = 0;
    // Set after the child is added, so the count starts with the opacity change below.
    top->setChangeHandler([&] { ++calls; });
    child->setOpacity(0.5);
    EXPECT_EQ(calls, 1);
    // A refused value changes nothing, so no notice goes up and the count stays at 1.
    EXPECT_FALSE(child->setValue(u"opacity", QStringLiteral("x")));
    EXPECT_EQ(calls, 1);
}

} // namespace
