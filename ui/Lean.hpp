#pragma once
// The target of a pointer-following tilt. `way` is where the pointer is,
// relative to the card's centre as a fraction of the half-size with the sign
// reversed (+1 at the origin edge, 0 at the centre, −1 at the far edge);
// `hard` the strength 0…1; `hovering` whether the pointer is over the card.
// Plain value.

#include <QPointF>
#include <QSizeF>

namespace veltrin {

struct Lean {
    QSizeF way { 0, 0 };
    double hard = 0;
    bool hovering = false;

    // The lean for a pointer at `point` (from the card's origin) over a card
    // of `size`. An empty size gives the rest lean with `hovering` set.
    [[nodiscard]] static Lean at(const QPointF& point, const QSizeF& size);

    friend bool operator==(const Lean&, const Lean&) = default;
};

} // namespace veltrin
