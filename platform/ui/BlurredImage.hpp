#pragma once
// An image, optionally shown only where a mask image has alpha, blurred by
// `blur` points, stretched over the item: the blur and mask the software
// scene graph cannot draw. Images are set from C++ (a view model hands them
// over); nothing is loaded from a path. Main thread.

#include <QImage>
#include <QQuickPaintedItem>

namespace veltrin::platform {

class BlurredImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QImage image MEMBER m_image NOTIFY changed)
    Q_PROPERTY(QImage mask MEMBER m_mask NOTIFY changed)
    Q_PROPERTY(double blur MEMBER m_blur NOTIFY changed)
public:
    explicit BlurredImage(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

    // The picture paint() shows, at `scale` pixels per point.
    [[nodiscard]] QImage composed(double scale) const;

Q_SIGNALS:
    void changed();

private:
    QImage m_image;
    QImage m_mask;
    double m_blur = 0;
};

} // namespace veltrin::platform
