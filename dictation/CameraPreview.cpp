#include "dictation/CameraPreview.hpp"

#include "dictation/Capture.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace veltrin {

CameraPreview::CameraPreview(QQuickItem* parent)
    : LayerView(parent)
{
}

void CameraPreview::setCapture(Capture* capture)
{
    if (m_capture == capture)
        return;
    m_capture = capture;
    setRoot(capture ? capture->layers().root() : nullptr);
    lay();
    Q_EMIT captureChanged();
}

void CameraPreview::setCornerRadius(qreal radius)
{
    radius = std::max<qreal>(0, radius);
    if (qFuzzyCompare(radius + 1, m_cornerRadius + 1))
        return;
    m_cornerRadius = radius;
    update();
    Q_EMIT cornerRadiusChanged();
}

void CameraPreview::paint(QPainter* painter)
{
    LayerView::paint(painter);
    if (m_cornerRadius <= 0)
        return;
    // The item's texture starts transparent: clearing what lies outside the
    // rounded rectangle, with antialiasing, leaves the corners to whatever is
    // behind the item. (A clip path would cut them without antialiasing.)
    const QRectF bounds(QPointF(), size());
    const qreal radius = std::min({ m_cornerRadius, bounds.width() / 2, bounds.height() / 2 });
    QPainterPath corners; // odd-even: the rectangle less its rounded inside
    corners.addRect(bounds);
    corners.addRoundedRect(bounds, radius, radius);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter->fillPath(corners, Qt::black);
    painter->restore();
}

void CameraPreview::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    LayerView::geometryChange(newGeometry, oldGeometry);
    lay();
}

void CameraPreview::lay()
{
    if (m_capture)
        m_capture->layers().layout(size());
}

} // namespace veltrin
