/*
 * Builds one layer tree in the constructor and afterwards only updates it. A call to show places
 * the tile, fills in colours and art, and picks the visible parts from the lock state and the new
 * and selected flags; the locked and unlocked looks share the same tree and are switched by hiding
 * layers. Hovering works apart from this, through the root's transform, so it leaves alone the
 * layout that show sets.
 */
#include "achievements/Tile.hpp"

#include "platform/layers/MediaClock.hpp"
#include "ui/LayerChanges.hpp"
#include "ui/LayerHelpers.hpp"

#include <QPainterPath>

namespace veltrin {

Tile::Tile()
    : root(platform::Layer::make())
    , sticker(30, 0, false)
    , base(platform::Layer::make())
    , dashed(platform::ShapeLayer::make())
    , silhouette(platform::Layer::make())
    , ring(platform::Layer::make())
    , dot(platform::Layer::make())
{
    changeLayers([&] {
        base->setCornerRadius(12);
        base->setBorderWidth(0.5);
        base->setShadowColor(Qt::black);
        base->setShadowOpacity(0.1);
        base->setShadowRadius(0.625);
        base->setShadowOffset({ 0, 1 });
        dashed->setFillColor(Qt::transparent);
        dashed->setLineWidth(1.2);
        dashed->setLineDashPattern({ 4, 3 });
        silhouette->setMask(platform::Layer::make());
        ring->setCornerRadius(13);
        ring->setBorderWidth(1);
        dot->setCornerRadius(3);
        // Sublayers stack in this order, back to front, so the ring and the dot lie over the
        // sticker. The cast gives the list one element type.
        for (const auto& layer :
            { base, std::static_pointer_cast<platform::Layer>(dashed), silhouette, sticker.root, ring, dot })
            root->addSublayer(layer);
    });
}

void Tile::show(const Achievement& achievement, QPointF origin, const std::shared_ptr<const StickerArt>& art,
    const Palette& palette, bool selected)
{
    m_locked = achievement.isLocked;
    changeLayers([&] {
        const QRectF b(0, 0, side, side);
        root->setBounds(b);
        root->setPosition(origin + QPointF(side / 2, side / 2));
        const QPointF c = b.center();
        base->setFrame(b);
        QPainterPath shadow;
        shadow.addRoundedRect(b, 12, 12);
        base->setShadowPath(shadow);
        base->setBackgroundColor(palette.page);
        base->setBorderColor(palette.rim);
        dashed->setFrame(b);
        QPainterPath outline;
        // A 1.2-point line is centred on its path; moved in by half of that, 0.6, it stays inside
        // the tile, and the radius shrinks with it from 12 to 11.4.
        outline.addRoundedRect(b.adjusted(0.6, 0.6, -0.6, -0.6), 11.4, 11.4);
        dashed->setPath(outline);
        dashed->setStrokeColor(palette.tertiary);
        // Lies 1 point outside the tile on each side, hence the radius of 13 against the base's
        // 12.
        ring->setFrame(b.adjusted(-1, -1, 1, 1));
        ring->setBorderColor(palette.accent);
        dot->setFrame({ b.width() - 12, 6, 6, 6 });
        dot->setBackgroundColor(palette.accent);
        sticker.show(art);
        sticker.root->setPosition(c);
        if (art) {
            const QSizeF frame = art->silhouetteFrame(25);
            silhouette->setBounds({ QPointF(0, 0), frame });
            silhouette->setPosition(c);
            silhouette->mask()->setFrame({ QPointF(0, 0), frame });
            silhouette->mask()->setContents(art->silhouette());
        }
        silhouette->setBackgroundColor(palette.silhouette);
        base->setHidden(m_locked);
        sticker.root->setHidden(m_locked);
        dashed->setHidden(!m_locked);
        silhouette->setHidden(!m_locked);
        dot->setHidden(!achievement.isNew);
        ring->setHidden(!(selected && !m_locked));
        sharpen(*root, palette.scale);
    });
}

void Tile::hover(bool on, bool animated)
{
    if (on == m_hovered)
        return;
    m_hovered = on;
    platform::LayerTransform target;
    if (on) {
        target = platform::LayerTransform::scaled(1.08);
        target.translationY = -3;
    }
    // Read before the new transform is set: a hover that turns back halfway starts from the scale
    // now on screen, not from the end value of the earlier one.
    const platform::LayerTransform current
        = root->presentationValue(u"transform", platform::MediaClock::shared().now()).value<platform::LayerTransform>();
    changeLayers([&] { root->setTransform(target); });
    if (!animated)
        return;
    platform::BasicAnimation lift;
    lift.keyPath = QStringLiteral("transform");
    lift.from = QVariant::fromValue(current);
    lift.to = QVariant::fromValue(target);
    lift.duration = 0.18;
    lift.timing = platform::TimingFunction::easeOut();
    root->addAnimation(lift, QStringLiteral("hover"));
}

} // namespace veltrin
