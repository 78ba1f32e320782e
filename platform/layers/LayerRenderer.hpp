#pragma once
// Paints a layer tree, as presented at media time t, with QPainter. The
// image covers the top layer's superlayer space from (0, 0) over `size`
// points at `scale` pixels per point, in ARGB32_Premultiplied, transparent
// where nothing is drawn. Drawing follows Layer.hpp; group opacity and masks
// draw the layer's subtree into a buffer first, shadows are blurred buffers.
// A few of those buffers (about 16 MB), the blurred shadows of paths and
// copies of small round dots (each of them the painter's own pixels) are
// kept between frames. Main thread only (it reads the layers).

#include <QImage>
#include <QSizeF>

class QPainter;

namespace veltrin::platform {

class Layer;

class LayerRenderer {
public:
    [[nodiscard]] static QImage render(const Layer& top, double t, const QSizeF& size, double scale);
    // Paints into `painter`'s device, whose pixels are `scale` per point, over
    // what is there.
    static void paint(QPainter& painter, const Layer& top, double t, double scale);
};

} // namespace veltrin::platform
