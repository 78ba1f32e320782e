#include "dictation/CameraPreview.hpp"

#include "dictation/Capture.hpp"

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
