#pragma once
// The camera preview of the declarative interface: shows what the one
// capture object's layers show (the newest camera frame, mirrored and
// aspect-filled, with the lip-reading marks and the crop tile) and lays them
// out over the item. It is bound to the application's `Capture`, never to a
// capture of its own; frames reach it while `Capture.isShowing` is true,
// which the page showing it sets. With a `cornerRadius` the picture is cut
// to the item's rounded rectangle (antialiased), so the card it sits on
// shows in the corners. Main thread only.

#include "dictation/Capture.hpp"
#include "platform/layers/LayerView.hpp"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class CameraPreview : public platform::LayerView {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(veltrin::Capture* capture READ capture WRITE setCapture NOTIFY captureChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)

public:
    explicit CameraPreview(QQuickItem* parent = nullptr);

    [[nodiscard]] Capture* capture() const { return m_capture; }
    void setCapture(Capture* capture);
    [[nodiscard]] qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void captureChanged();
    void cornerRadiusChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void lay();

    QPointer<Capture> m_capture;
    qreal m_cornerRadius = 0;
};

} // namespace veltrin
