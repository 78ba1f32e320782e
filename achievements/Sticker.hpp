#pragma once
// The sticker of a card or tile: the art's sticker image on its soft shade,
// turned by a fixed angle, inside a `lift` layer that grows on hover, with
// an optional gloss that only lights the sticker's own shape. Tree: root:
// lift; lift: shade, image, gloss (masked by the sticker). show() lays it
// out for `art`; the same art object again, or no art, changes nothing.
// Main thread only.

#include "achievements/StickerArt.hpp"
#include "platform/layers/GradientLayer.hpp"
#include "platform/layers/Layer.hpp"

#include <memory>

namespace veltrin {

class Sticker {
public:
    Sticker(double size, double turn, bool glossy);

    void show(const std::shared_ptr<const StickerArt>& art);

    std::shared_ptr<platform::Layer> root, lift, shade, image;
    std::shared_ptr<platform::GradientLayer> gloss; // absent when not glossy
    double size = 0; // the side handed to StickerArt::frame
    double turn = 0; // degrees
    std::shared_ptr<const StickerArt> art;
};

} // namespace veltrin
