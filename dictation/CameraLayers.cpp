/*
 * Builds the preview's layer tree and maps camera frames and analysis results onto it. The video
 * is cropped through its contents rectangle and flipped by a transform, while the marks are
 * computed as view coordinates by place(), which uses the same aspect-fill scale so that both line
 * up. Mark paths are built from the view size at the time of drawing, so layout() has to come
 * before draw() for them to land correctly.
 */
#include "dictation/CameraLayers.hpp"

#include "platform/layers/LayerTransform.hpp"
#include "platform/ui/NamedColors.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin {

namespace {

QColor named(platform::NamedColor name)
{
    return platform::namedColor(name, false);
}

} // namespace

QColor CameraLayers::quiet()
{
    QColor colour(Qt::white);
    colour.setAlphaF(0.4F);
    return colour;
}

QColor CameraLayers::loud()
{
    return named(platform::NamedColor::pink);
}

CameraLayers::CameraLayers()
{
    m_root->setBackgroundColor(Qt::black);
    m_root->setMasksToBounds(true);
    // Mirrored about its centre, so the user sees themselves as in a mirror.
    video->setTransform(platform::LayerTransform::scaled(-1, 1));
    m_root->addSublayer(video);
    // Added after the video and before the tile, which gives the stacking order: picture, marks,
    // tile.
    for (const auto& layer : { landmarks, meshed, roi, box }) {
        layer->setLineWidth(1.5);
        m_root->addSublayer(layer);
    }
    landmarks->setFillColor(quiet());
    meshed->setFillColor(loud());
    for (const auto& layer : { roi, box })
        layer->setFillColor(Qt::transparent);
    roi->setStrokeColor(named(platform::NamedColor::green));
    box->setStrokeColor(quiet());
    // Overrides the 1.5 that the loop above gave this layer.
    box->setLineWidth(1);
    tile->setBorderColor(named(platform::NamedColor::green));
    tile->setBorderWidth(1);
    tile->setMagnificationFilter(QStringLiteral("nearest"));
    tile->setHidden(true);
    m_root->addSublayer(tile);
}

void CameraLayers::layout(const QSizeF& size)
{
    m_size = size;
    const QRectF bounds(QPointF(0, 0), size);
    m_root->setFrame(bounds);
    // The mark layers cover the whole view, so their paths can use view coordinates directly.
    for (const auto& layer : { landmarks, meshed, roi, box })
        layer->setFrame(bounds);
    // In a 320 × 240 view the side is round(79.2) = 79 and the tile's corner lies at (229, 149).
    const double side = std::round(size.height() * 0.33);
    tile->setFrame(QRectF(size.width() - side - margin, size.height() - side - margin, side, side));
    // The visible part of the frame depends on the view's proportions, so it is worked out again
    // here.
    fillVideo();
}

void CameraLayers::picture(const platform::BgraFrame& frame)
{
    // Shares the frame's pixels; the image keeps the frame (and its buffer) alive.
    auto* kept = new platform::BgraFrame(frame);
    // The image does not copy the pixels. Its cleanup function deletes `kept` once the last image
    // sharing them goes, which may be long after this call.
    const QImage image(
        frame.pixels(), frame.width(), frame.height(), qsizetype(frame.bytesPerRow()), QImage::Format_RGB32,
        [](void* owned) { delete static_cast<platform::BgraFrame*>(owned); }, kept);
    m_frame = QSizeF(frame.width(), frame.height());
    video->setContents(image);
    fillVideo();
}

void CameraLayers::fillVideo()
{
    video->setFrame(QRectF(QPointF(0, 0), m_size));
    // Until both a picture and a layout have arrived one size is empty, and the scale would divide
    // by it.
    if (m_frame.isEmpty() || m_size.isEmpty())
        return;
    // The part of the frame the view shows when the frame fills it.
    const double scale = std::max(m_size.width() / m_frame.width(), m_size.height() / m_frame.height());
    // Fractions of the frame, not points. A 1280 × 720 frame in a 320 × 240 view has scale 1/3, so
    // width is 320 / 426.7 = 0.75 and height is 1: an eighth is cut off on either side.
    const double width = m_size.width() / (scale * m_frame.width());
    const double height = m_size.height() / (scale * m_frame.height());
    video->setContentsRect(QRectF((1 - width) / 2, (1 - height) / 2, width, height));
}

// Scales, centres, then mirrors. With a 1280 × 720 frame in a 320 × 240 view, the point (320, 360)
// scales to (106.7, 120), moves left by 53.3 to (53.3, 120) and mirrors to (266.7, 120). Points in
// the cropped part land outside the view.
QPointF CameraLayers::place(QPointF point, QSizeF frame, QSizeF view, bool mirrored)
{
    if (frame.isEmpty())
        return {};
    const double scale = std::max(view.width() / frame.width(), view.height() / frame.height());
    const double x = point.x() * scale + (view.width() - frame.width() * scale) / 2;
    const double y = point.y() * scale + (view.height() - frame.height() * scale) / 2;
    return { mirrored ? view.width() - x : x, y };
}

QPainterPath CameraLayers::spots(std::span<const QPointF> points, QSizeF frame, double across) const
{
    QPainterPath path;
    for (const QPointF& point : points) {
        // Mirrored here because the flip set on the video layer does not reach the mark layers.
        const QPointF placed = place(point, frame, m_size, true);
        path.addEllipse(QRectF(placed.x() - across / 2, placed.y() - across / 2, across, across));
    }
    return path;
}

QPainterPath CameraLayers::outline(std::span<const QPointF> points, QSizeF frame) const
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(place(points.front(), frame, m_size, true));
    for (const QPointF& point : points.subspan(1))
        path.lineTo(place(point, frame, m_size, true));
    path.closeSubpath();
    return path;
}

void CameraLayers::draw(const std::optional<Sighting>& sighting)
{
    tile->setHidden(!sighting || sighting->cut.isNull());
    // Without a crop the tile keeps its previous contents and is merely hidden.
    if (sighting && !sighting->cut.isNull())
        tile->setContents(sighting->cut);
    if (!sighting) {
        for (const auto& layer : { landmarks, meshed, roi, box })
            layer->setPath({});
        return;
    }
    const QSizeF frame(sighting->frame);
    // An empty list of points gives an empty path, so marks from the previous analysis do not
    // linger.
    landmarks->setPath(spots(sighting->landmarks, frame, 3));
    meshed->setPath(spots(sighting->blaze, frame, 2));
    roi->setPath(sighting->window.empty() ? QPainterPath() : outline(sighting->window, frame));
    const QRectF& face = sighting->box;
    // The corners go round the rectangle in order; any other order would make the outline cross
    // itself.
    const std::array corners { face.topLeft(), face.topRight(), face.bottomRight(), face.bottomLeft() };
    box->setPath(outline(corners, frame));
}

void CameraLayers::paint(bool recording, bool processing)
{
    const QColor colour = named(recording ? platform::NamedColor::red
            : processing                  ? platform::NamedColor::yellow
                                          : platform::NamedColor::green);
    roi->setStrokeColor(colour);
    tile->setBorderColor(colour);
}

} // namespace veltrin
