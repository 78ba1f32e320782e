#pragma once
// Interface colours resolved for one appearance, accent and scale, for
// layer-drawn parts (the achievements board, the scenes): the Surface
// colours, a few named colours and the accent. `panel` is the page colour
// with the translucent fill laid over it, as one opaque colour. `key`
// differs whenever the appearance, the scale or the accent differs, for the
// keys of artwork cached with this palette. Plain value.

#include <QColor>
#include <QString>

namespace veltrin {

struct Palette {
    bool dark = false; // the appearance the colours were resolved for
    double scale = 1; // the backing scale the owner draws at
    QColor panel, edge, page, rim, control, tertiary, silhouette, accent;

    Palette(bool dark, const QColor& accent, double scale);

    [[nodiscard]] QString key() const;
};

} // namespace veltrin
