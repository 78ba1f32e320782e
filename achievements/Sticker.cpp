/*
 * Builds a small layer tree once and fills it with a sticker's images when show() gets new art.
 * The constructor sets what does not depend on the art: the nesting, the shade's opacity, the turn
 * and an empty gloss mask. show() then sets sizes and contents.
 */
#include "achievements/Sticker.hpp"

#include "ui/LayerChanges.hpp"
#include "ui/LeanRig.hpp"

#include <numbers>

namespace veltrin {

Sticker::Sticker(double size, double turn, bool glossy)
    : root(platform::Layer::make())
    , lift(platform::Layer::make())
    , shade(platform::Layer::make())
    , image(platform::Layer::make())
    , gloss(glossy ? LeanRig::makeGloss() : nullptr)
    , size(size)
    , turn(turn)
{
    changeLayers([&] {
        root->addSublayer(lift);
        lift->addSublayer(shade);
        lift->addSublayer(image);
        shade->setOpacity(0.16);
        if (gloss) {
            lift->addSublayer(gloss);
            gloss->setMask(platform::Layer::make());
        }
        root->setTransform(platform::LayerTransform::rotatedZ(-turn * std::numbers::pi / 180));
    });
}

void Sticker::show(const std::shared_ptr<const StickerArt>& shown)
{
    // Art is compared by pointer, so a `size` changed later takes effect only with another art
    // object.
    if (!shown || shown == art)
        return;
    art = shown;
    const QSizeF frame = art->frame(size);
    const QRectF bounds(QPointF(0, 0), frame);
    changeLayers([&] {
        root->setBounds(bounds);
        lift->setFrame(bounds);
        image->setFrame(bounds);
        image->setContents(art->sticker());
        shade->setBounds({ 0, 0, frame.width() * art->spread().width(), frame.height() * art->spread().height() });
        // The sticker's centre, lowered in proportion to `size`: 1.5 points at 48, 3 at 96.
        shade->setPosition({ frame.width() / 2, frame.height() / 2 + size * 1.5 / 48 });
        shade->setContents(art->shade());
        if (gloss) {
            gloss->setFrame(bounds);
            gloss->mask()->setFrame(bounds);
            gloss->mask()->setContents(art->sticker());
        }
    });
}

} // namespace veltrin
