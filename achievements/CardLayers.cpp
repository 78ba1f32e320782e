/*
 * Builds a card's layer tree once and then updates it in place. show() is the way in: it drops
 * calls that change nothing, lays out every layer for the new state, and starts the unlock
 * animation when a locked achievement comes back unlocked. lean() works beside it, passing the
 * pointer's tilt to the rig and springing the sticker when hovering starts or ends. Both share the
 * last achievement and the last lean, which decide what the next call has to animate.
 */
#include "achievements/CardLayers.hpp"

#include "achievements/Later.hpp"
#include "achievements/Lettering.hpp"
#include "achievements/Sparks.hpp"
#include "ui/LayerChanges.hpp"
#include "ui/LayerHelpers.hpp"
#include "ui/Springs.hpp"

#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace veltrin {
namespace {

// Shared by the slap's three parts and the group around them, so they all end together.
constexpr double slapDuration = 0.5;
constexpr double slapTurn = 0.4537856055185257; // 26°

// The art counts by its address, so another art object redraws the card even if it looks the same.
// Whether the call was animated is not part of the key.
QString keyOf(const Achievement& a, const QRectF& rect, const StickerArt* art, const Palette& palette)
{
    return QStringList { QString::number(a.number), a.emoji, a.title, a.subtitle, QString::number(int(a.isLocked)),
        QString::number(int(a.isNew)), QString::number(rect.x()), QString::number(rect.y()),
        QString::number(rect.width()), QString::number(rect.height()),
        art ? QString::number(quintptr(art), 16) : QString(), palette.key() }
        .join(u'|');
}

// Sets only the starting value; `to` stays unset, so callers give just the value the slap comes
// from.
std::shared_ptr<platform::BasicAnimation> from(const QString& keyPath, QVariant value)
{
    auto animation = std::make_shared<platform::BasicAnimation>();
    animation->keyPath = keyPath;
    animation->from = std::move(value);
    animation->duration = slapDuration;
    return animation;
}

} // namespace

double CardLayers::turnOf(int number)
{
    // Numbers 1 to 12 take the turns in order and 13 starts again at -6. Clamping first sends 0
    // and negative numbers to the first entry instead of a negative index.
    return turns[size_t(std::max(number - 1, 0) % 12)];
}

std::shared_ptr<CardLayers> CardLayers::make(const CardStyle& style, int number)
{
    return std::make_shared<CardLayers>(Private {}, style, number);
}

std::vector<LeanRig::Move> CardLayers::moves(const Sticker& sticker, double unit)
{
    // Radians with the sign flipped. Hovering leaves a quarter of it: a turn of -6 rests at 6° and
    // straightens to 1.5°.
    const double rest = -sticker.turn * std::numbers::pi / 180;
    // The position move keeps this pointer and reads the art each time it runs, so art shown later
    // is picked up without rebuilding the rig. The sticker must therefore stay at its address for
    // as long as the moves are in use.
    const Sticker* shown = &sticker;
    return {
        { sticker.root, QStringLiteral("transform.rotation.z"),
            [rest](const Lean& lean) { return QVariant(rest * (1 - 0.75 * (lean.hovering ? 1 : 0))); } },
        { sticker.shade, QStringLiteral("position"),
            [shown, unit](const Lean& lean) {
                // The shade sits 1.5 units below the centre at rest and 9.5 when hovering, which
                // is 9.5 points on a regular card (unit 1) and about 15 on a large one (76 / 48).
                // Sideways it follows the lean by up to 3 units per unit of way.
                const double p = lean.hovering ? 1 : 0;
                const QSizeF frame = shown->art ? shown->art->frame(shown->size) : QSizeF(0, 0);
                return QVariant(QPointF(
                    frame.width() / 2 + 3 * unit * lean.way.width(), frame.height() / 2 + unit * (1.5 + 8 * p)));
            } },
        { sticker.shade, QStringLiteral("opacity"),
            [](const Lean& lean) { return QVariant(lean.hovering ? 0.26 : 0.16); } },
    };
}

namespace {

LeanRig::Options rigOptions(const CardStyle& style, const Sticker& sticker)
{
    // Reads the finished sticker, so CardLayers must declare `sticker` before `rig`: members are
    // initialised in the order of declaration.
    std::vector<LeanRig::Move> all = CardLayers::moves(sticker, style.emoji / 48);
    if (sticker.gloss) {
        for (LeanRig::Move& move : LeanRig::sweeping(sticker.gloss))
            all.push_back(std::move(move));
    }
    return { .reach = style.reach,
        .damping = style.damping,
        .corner = 12,
        .clips = false,
        .glossy = false,
        .moves = std::move(all) };
}

} // namespace

CardLayers::CardLayers(Private, const CardStyle& style, int number)
    : style(style)
    , number(number)
    , sticker(style.emoji, turnOf(number), true)
    , rig(rigOptions(style, sticker))
    , head(platform::Layer::make())
    , words(platform::Layer::make())
    , slap(platform::Layer::make())
    , outline(platform::ShapeLayer::make())
    , bars(platform::ShapeLayer::make())
    , silhouette(platform::Layer::make())
{
    changeLayers([&] {
        const auto& face = rig.face();
        for (const auto& layer :
            { panel.base(), panel.wash(), silhouette, std::static_pointer_cast<platform::Layer>(outline),
                std::static_pointer_cast<platform::Layer>(bars), slap, words, head })
            face->addSublayer(layer);
        // The sticker sits inside a layer of its own because the rig already drives the rotation
        // of sticker.root; the unlock can then turn and scale `slap` without the two competing for
        // one property.
        slap->addSublayer(sticker.root);
        outline->setFillColor(Qt::transparent);
        outline->setLineWidth(style.dash);
        outline->setLineDashPattern({ 4, 3 });
        // The silhouette is a plain background colour cut to shape by this mask, whose image
        // layOut() supplies.
        silhouette->setMask(platform::Layer::make());
    });
}

void CardLayers::show(const Achievement& achievement, const QRectF& rect, const std::shared_ptr<const StickerArt>& art,
    const Palette& palette, bool animated)
{
    const QString key = keyOf(achievement, rect, art.get(), palette);
    if (key == m_drawn)
        return;
    m_drawn = key;
    // Copied before it is overwritten, since layOut() and the test below compare the old state
    // with the new one. A first show has no previous achievement and so never unlocks.
    const std::optional<Achievement> previous = m_achievement;
    m_achievement = achievement;
    const bool unlocking = animated && previous && previous->isLocked && !achievement.isLocked;
    changeLayers([&] { layOut(achievement, rect, art, palette, animated, previous, unlocking); });
    // Comes after the layout, which has by then unhidden the sticker and the words and left the
    // placeholders visible for their fade.
    if (unlocking)
        unlock(palette);
}

void CardLayers::layOut(const Achievement& achievement, const QRectF& rect,
    const std::shared_ptr<const StickerArt>& art, const Palette& palette, bool animated,
    const std::optional<Achievement>& previous, bool unlocking)
{
    const double w = rect.width();
    const double h = rect.height();
    const QPointF centre(w / 2, style.spot / 2);

    rig.place(rect);
    panel.place({ 0, 0, w, h }, palette);
    sticker.show(art);

    // Without art the slap layer has no size, but it is still centred on the sticker area.
    const QSizeF slapSize = art ? art->frame(sticker.size) : QSizeF(0, 0);
    slap->setBounds({ QPointF(0, 0), slapSize });
    slap->setPosition(centre);
    sticker.root->setPosition({ slapSize.width() / 2, slapSize.height() / 2 });

    const double o = style.outline;
    outline->setFrame({ centre.x() - o / 2, centre.y() - o / 2, o, o });
    QPainterPath square;
    // Half the line width, which keeps the whole stroke inside the layer. On a regular card the
    // inset is 0.75 and the radius 64 * 0.27 - 0.75 = 16.53.
    const double inset = style.dash / 2;
    const double radius = o * 0.27 - inset;
    square.addRoundedRect(QRectF(0, 0, o, o).adjusted(inset, inset, -inset, -inset), radius, radius);
    outline->setPath(square);
    outline->setStrokeColor(palette.tertiary);

    if (art) {
        const QSizeF frame = art->silhouetteFrame(style.emoji * 0.84);
        silhouette->setBounds({ QPointF(0, 0), frame });
        silhouette->setPosition(centre);
        silhouette->mask()->setFrame({ QPointF(0, 0), frame });
        silhouette->mask()->setContents(art->silhouette());
    }
    silhouette->setBackgroundColor(palette.silhouette);

    bars->setFrame({ 0, 0, w, h });
    bars->setFillColor(palette.control);
    const TextLine title(style.title, QFont::DemiBold);
    const TextLine subtitle(style.subtitle, QFont::Normal);
    // The bars stand where the real text lines would: the title at `spot`, the first subtitle line
    // below the title line and the gap, the second one subtitle line further down.
    const double tops[] = { style.spot + title.barTop, style.spot + title.lineHeight + style.gap + subtitle.barTop,
        style.spot + title.lineHeight + style.gap + subtitle.lineHeight + subtitle.barTop };
    const double heights[] = { title.barHeight, subtitle.barHeight, subtitle.barHeight };
    QPainterPath path;
    for (size_t i = 0; i < 3; ++i) {
        // Rounded to a whole point: a 96-point bar on a card 181 wide starts at 43, not 42.5.
        const double left = std::round((w - style.bars[i]) / 2);
        path.addRoundedRect(QRectF(left, tops[i], style.bars[i], heights[i]), 3, 3);
    }
    bars->setPath(path);

    const std::optional<Lettering::Drawn> strip = Lettering::head(achievement, style, w, palette);
    // Must be read before setContents() below replaces it. The strip crossfades only when the
    // new-badge state changed and there is an old image to fade from.
    const QImage oldStrip = head->value(u"contents").value<QImage>();
    if (animated && (!previous || previous->isNew != achievement.isNew) && !oldStrip.isNull()) {
        platform::BasicAnimation fadeStrip;
        fadeStrip.keyPath = QStringLiteral("contents");
        fadeStrip.from = oldStrip;
        fadeStrip.to = strip ? strip->image : QImage();
        fadeStrip.duration = 0.5;
        fadeStrip.timing = platform::TimingFunction::easeOut();
        head->addAnimation(fadeStrip, QStringLiteral("contents"));
    }
    head->setContents(strip ? strip->image : QImage());
    head->setFrame({ QPointF(0, style.top), strip ? strip->size : QSizeF(0, 0) });

    // Ten points are kept free on either side, matching the frame's x of 10.
    const std::optional<Lettering::Drawn> text = Lettering::words(achievement, style, w - 20, palette);
    words->setContents(text ? text->image : QImage());
    words->setFrame({ QPointF(10, style.spot), text ? text->size : QSizeF(0, 0) });

    panel.light(achievement.isNew, animated && previous.has_value());

    // An unlocking card is no longer locked but keeps its placeholders visible, or there would be
    // nothing to fade out. unlock() hides them later.
    const bool placeholders = achievement.isLocked || unlocking;
    outline->setHidden(!placeholders);
    bars->setHidden(!placeholders);
    silhouette->setHidden(!placeholders);
    slap->setHidden(achievement.isLocked);
    words->setHidden(achievement.isLocked);

    // A card that becomes locked under the pointer returns to rest, which also springs the
    // sticker's lift and shade back to scale 1.
    if (achievement.isLocked && m_lean.hovering)
        lean(Lean {});
    sharpen(*rig.root(), palette.scale);
}

void CardLayers::unlock(const Palette& palette)
{
    platform::AnimationGroup group;
    group.animations = {
        from(QStringLiteral("transform.scale"), 1.9),
        from(QStringLiteral("transform.rotation.z"), slapTurn),
        from(QStringLiteral("opacity"), 0.0),
    };
    group.duration = slapDuration;
    // The second control value, 1.56, lies above 1, so the motion runs past its end and comes
    // back: the sticker shrinks from 1.9 to slightly under its final size before settling.
    group.timing = platform::TimingFunction(0.34, 1.56, 0.64, 1);
    slap->addAnimation(group, QStringLiteral("slap"));

    for (const auto& layer : { std::static_pointer_cast<platform::Layer>(outline),
             std::static_pointer_cast<platform::Layer>(bars), silhouette })
        fade(*layer, 1.0, 0.0, 0.4, 0.2, QStringLiteral("easeOut"));
    fade(*words, 0.0, 1.0, 0.4, 0.2, QStringLiteral("easeOut"));

    // The fades end at 0.2 + 0.4 = 0.6 s, when this runs. The card is held weakly because it may
    // be gone by then, and one that shows a locked achievement again must keep its placeholders.
    later(0.6, [weak = weak_from_this()] {
        const std::shared_ptr<CardLayers> card = weak.lock();
        if (!card || !card->m_achievement || card->m_achievement->isLocked)
            return;
        changeLayers([&] {
            for (const auto& layer : { std::static_pointer_cast<platform::Layer>(card->outline),
                     std::static_pointer_cast<platform::Layer>(card->bars), card->silhouette }) {
                layer->setHidden(true);
                // layOut() switches only the hidden flag of these layers, so full opacity is
                // restored here for the next time the card is locked.
                layer->setOpacity(1);
            }
        });
    });

    // The same point layOut() centres the sticker on.
    Sparks::throwing({ rig.root()->bounds().center().x(), style.spot / 2 }, *rig.root(), palette);
}

void CardLayers::lean(const Lean& target)
{
    // Read before m_lean is replaced. The rig gets every target, but the springs start only when
    // hovering flips, so pointer movement within the card does not restart them.
    const bool was = m_lean.hovering;
    rig.lean(target);
    m_lean = target;
    if (was == target.hovering)
        return;
    settle(*sticker.lift, QStringLiteral("transform.scale"), target.hovering ? 1.07 : 1, style.damping);
    settle(*sticker.shade, QStringLiteral("transform.scale"), target.hovering ? 1.1 : 1, style.damping);
}

} // namespace veltrin
