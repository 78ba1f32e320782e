#pragma once
// Offscreen drawing for painted items: the software scene graph has no effects,
// so glows, shadows and masks are composed in an image at the window's pixel
// ratio and then drawn over the item. Main thread, like every item.

#include <QImage>

class QQuickItem;

namespace veltrin::platform {

// The device pixel ratio of the item's window; 1 while it has none.
[[nodiscard]] double pixelRatio(const QQuickItem& item);
// A transparent ARGB32_Premultiplied image covering the item at `scale`; a null
// image when the item has no area.
[[nodiscard]] QImage clearCanvas(const QQuickItem& item, double scale);

} // namespace veltrin::platform
