#include "dictation/CameraPreview.hpp"

#include "dictation/CameraView.hpp"

namespace veltrin {

CameraPreview::CameraPreview(QQuickItem* parent)
    : LayerView(parent)
{
}

void CameraPreview::setCamera(CameraView* camera)
{
    if (m_camera == camera)
        return;
    m_camera = camera;
    setRoot(camera ? camera->layers().root() : nullptr);
    lay();
    Q_EMIT cameraChanged();
}

void CameraPreview::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    LayerView::geometryChange(newGeometry, oldGeometry);
    lay();
}

void CameraPreview::lay()
{
    if (m_camera)
        m_camera->layers().layout(size());
}

} // namespace veltrin
