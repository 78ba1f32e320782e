#pragma once
// The camera preview of the declarative interface: shows what the one
// capture object's layers show (the newest camera frame, mirrored and
// aspect-filled, with the lip-reading marks and the crop tile) and lays them
// out over the item. It is bound to the application's `CameraView`, never
// to a capture of its own; frames reach it while `CameraView.isShowing` is
// true, which the page showing it sets. Main thread only.

#include "dictation/CameraView.hpp"
#include "platform/layers/LayerView.hpp"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class CameraPreview : public platform::LayerView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(veltrin::CameraView* camera READ camera WRITE setCamera NOTIFY cameraChanged)

public:
    explicit CameraPreview(QQuickItem* parent = nullptr);

    [[nodiscard]] CameraView* camera() const { return m_camera; }
    void setCamera(CameraView* camera);

Q_SIGNALS:
    void cameraChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void lay();

    QPointer<CameraView> m_camera;
};

} // namespace veltrin
