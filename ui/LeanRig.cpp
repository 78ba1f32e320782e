/*
 * Builds the layer tree of a tilting card and drives it from a table of moves, each a layer, a key
 * path and a function of the lean. The constructor wires the tree, place() sizes it, and lean()
 * walks the table twice: first to set the final values, then to start springs from the previous
 * lean. That previous lean is kept in m_lean, so the layers' values and m_lean have to agree
 * between calls.
 */
#include "ui/LeanRig.hpp"

#include "platform/layers/LayerTransform.hpp"
#include "ui/LayerHelpers.hpp"
#include "ui/Springs.hpp"

#include <QPainterPath>

#include <algorithm>
#include <numbers>

namespace veltrin {

using platform::GradientLayer;
using platform::Layer;
using platform::LayerTransform;

LeanRig::LeanRig(Options options)
    : m_root(Layer::make())
    , m_face(Layer::make())
    , m_cast(Layer::make())
    , m_lens(Layer::make())
    , m_tiltX(platform::TransformLayer::make())
    , m_tiltY(Layer::make())
    , m_sheen(GradientLayer::make())
    , m_gloss(options.glossy ? makeGloss() : nullptr)
    , m_reach(options.reach * std::numbers::pi / 180.0)
    , m_damping(options.damping)
    , m_corner(options.corner)
    , m_also(std::move(options.moves))
{
    // The shadow layer sits beside the lens, not inside it, so perspective and rotation don't
    // reach it; it follows the lean through its shadow offset and opacity.
    m_root->addSublayer(m_cast);
    m_root->addSublayer(m_lens);
    m_lens->addSublayer(m_tiltX);
    m_tiltX->addSublayer(m_tiltY);
    m_tiltY->addSublayer(m_face);
    if (m_gloss)
        m_tiltY->addSublayer(m_gloss);
    m_tiltY->addSublayer(m_sheen);
    for (Layer* layer : { m_face.get(), static_cast<Layer*>(m_sheen.get()), static_cast<Layer*>(m_gloss.get()) }) {
        if (layer)
            layer->setCornerRadius(m_corner);
    }
    m_sheen->setMasksToBounds(true);
    if (m_gloss) {
        m_gloss->setMasksToBounds(true);
        m_gloss->setCompositingFilter(QStringLiteral("overlayBlendMode"));
    }
    m_face->setMasksToBounds(options.clips);
    m_sheen->setColors({ QColor(Qt::white), QColor(0, 0, 0, 0), QColor(Qt::black) });
    m_sheen->setCompositingFilter(QStringLiteral("softLightBlendMode"));
    // The sheen's opacity 0, and the shadow's opacity 0 and offset (0, 6) below, are what moves()
    // gives for a rest lean. Change them together, or the first lean() springs from values that
    // were not on screen.
    m_sheen->setOpacity(0);
    m_cast->setShadowColor(Qt::black);
    m_cast->setShadowOpacity(0);
    m_cast->setShadowRadius(10);
    m_cast->setShadowOffset({ 0, 6 });
}

std::shared_ptr<GradientLayer> LeanRig::makeGloss()
{
    auto gloss = GradientLayer::make();
    gloss->setColors({ QColor(255, 255, 255, 0), QColor::fromRgbF(1, 1, 1, 0.8f), QColor(255, 255, 255, 0) });
    gloss->setLocations({ 0.4, 0.5, 0.6 });
    // The same points that sweeping() gives for a centred pointer.
    gloss->setStartPoint({ -0.8, -0.03 });
    gloss->setEndPoint({ 1.8, 1.03 });
    gloss->setOpacity(0);
    return gloss;
}

// Both end points shift by the same amount, so the streak keeps its width and slant while it
// slides. With way.width() at 1 the axis runs from x −1.55 to 1.05, its middle at −0.25; at −1 the
// middle is at 1.25.
std::vector<LeanRig::Move> LeanRig::sweeping(const std::shared_ptr<GradientLayer>& gloss)
{
    return {
        { gloss, QStringLiteral("startPoint"),
            [](const Lean& l) { return QVariant(QPointF(0.5 - 1.3 - 0.75 * l.way.width(), -0.03)); } },
        { gloss, QStringLiteral("endPoint"),
            [](const Lean& l) { return QVariant(QPointF(0.5 + 1.3 - 0.75 * l.way.width(), 1.03)); } },
        { gloss, QStringLiteral("opacity"), [](const Lean& l) { return QVariant(l.hovering ? 0.55 : 0.0); } },
    };
}

const std::vector<LeanRig::Move>& LeanRig::moves()
{
    if (m_built)
        return m_moves;
    m_built = true;
    // Copied into the functions below, so they don't need the rig to be alive.
    const double r = m_reach;
    // With the pointer at the origin corner, `way` is (1, 1) and `hard` 1: a reach of 8° turns x
    // by +0.14 and y by −0.14 radians, the sheen runs from (1, 1) to (0, 0) at opacity 0.5, and
    // the shadow has offset (−14, −8) and opacity 0.12.
    m_moves = {
        { m_tiltX, QStringLiteral("transform.rotation.x"),
            [r](const Lean& l) { return QVariant(l.way.height() * r); } },
        { m_tiltY, QStringLiteral("transform.rotation.y"),
            [r](const Lean& l) { return QVariant(-(l.way.width() * r)); } },
        { m_sheen, QStringLiteral("startPoint"),
            [](const Lean& l) { return QVariant(QPointF(0.5 + 0.5 * l.way.width(), 0.5 + 0.5 * l.way.height())); } },
        { m_sheen, QStringLiteral("endPoint"),
            [](const Lean& l) { return QVariant(QPointF(0.5 - 0.5 * l.way.width(), 0.5 - 0.5 * l.way.height())); } },
        { m_sheen, QStringLiteral("opacity"), [](const Lean& l) { return QVariant(l.hovering ? l.hard * 0.5 : 0.0); } },
        { m_cast, QStringLiteral("shadowOffset"),
            [](const Lean& l) { return QVariant(QSizeF(-14 * l.way.width(), -14 * l.way.height() + 6)); } },
        { m_cast, QStringLiteral("shadowOpacity"),
            [](const Lean& l) { return QVariant(l.hovering ? l.hard * 0.12 : 0.0); } },
    };
    if (m_gloss) {
        for (auto& move : sweeping(m_gloss))
            m_moves.push_back(std::move(move));
    }
    // The owner's moves come last, so one that names a layer and key path already listed leaves
    // its value on the layer.
    for (const auto& move : m_also)
        m_moves.push_back(move);
    return m_moves;
}

void LeanRig::place(const QRectF& rect)
{
    m_root->setFrame(rect);
    const QRectF local(0, 0, rect.width(), rect.height());
    // The root alone carries the position; the layers inside share its size at origin (0, 0).
    for (Layer* layer : { m_cast.get(), m_lens.get(), m_tiltX.get(), m_tiltY.get(), m_face.get(),
             static_cast<Layer*>(m_sheen.get()), static_cast<Layer*>(m_gloss.get()) }) {
        if (layer)
            layer->setFrame(local);
    }
    // Dividing by the longer side keeps the depth in proportion to the card: −0.55 / 300 for 200 ×
    // 300. The inner max() avoids a division by zero for an empty rect.
    m_lens->setSublayerTransform(
        LayerTransform::perspective(-0.55 / std::max(1.0, std::max(rect.width(), rect.height()))));
    QPainterPath shadow;
    shadow.addRoundedRect(local.adjusted(8, 8, -8, -8), m_corner, m_corner);
    m_cast->setShadowPath(shadow);
}

void LeanRig::lean(const Lean& target)
{
    const Lean old = m_lean;
    m_lean = target;
    const auto& all = moves();
    // Final values go in first; the springs then cover the way from the old lean to the new one.
    for (const auto& move : all)
        move.layer->setValue(move.keyPath, move.value(target));
    for (const auto& move : all)
        push(*move.layer, move.keyPath, move.value(old), move.value(target), m_damping);
    // Scale depends on hovering alone, so moves within the card start no new scale spring. A layer
    // added to `lifted` during a hover is first scaled here when hovering next changes.
    if (old.hovering != target.hovering) {
        for (const auto& layer : lifted)
            settle(*layer, QStringLiteral("transform.scale"), target.hovering ? 1.03 : 1.0, m_damping);
    }
}

void LeanRig::gloss(const QImage& image, const QRectF& rect, double scale)
{
    if (!m_gloss)
        return;
    // Later calls reuse the mask, so it enters `lifted` just once and keeps its place there.
    const bool first = !m_gloss->mask();
    const auto mask = first ? Layer::make() : m_gloss->mask();
    mask->setContents(image);
    mask->setContentsScale(scale);
    mask->setFrame(rect);
    if (first) {
        m_gloss->setMask(mask);
        m_gloss->setCompositingFilter(QString());
        lifted.push_back(mask);
    }
}

} // namespace veltrin
