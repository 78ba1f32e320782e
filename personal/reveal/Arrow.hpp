#pragma once
// The arrow the reveal draws between an old and a new text: a right-pointing
// shaft and head, as a filled outline (the lines stroked 1.9/24 of the
// width, round caps and joins), for a square frame. Pure, any thread.

#include <QPainterPath>
#include <QRectF>

namespace veltrin {

namespace Arrow {

[[nodiscard]] QPainterPath path(const QRectF& rect);

} // namespace Arrow

} // namespace veltrin
