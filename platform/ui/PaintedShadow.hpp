#pragma once
// A soft shadow or glow, painted because the software scene graph has no
// effects: a rounded rectangle (the item inset by `margin` on every side,
// corners `radius`) filled with `color`, moved by `offsetX`/`offsetY` and
// blurred by `blur` points. As a glow: no offset, a light colour. Main thread.

#include <QColor>
#include <QQuickPaintedItem>

namespace veltrin::platform {

class PaintedShadow : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
    Q_PROPERTY(double radius MEMBER m_radius NOTIFY changed)
    Q_PROPERTY(double blur MEMBER m_blur NOTIFY changed)
    Q_PROPERTY(double margin MEMBER m_margin NOTIFY changed)
    Q_PROPERTY(double offsetX MEMBER m_offsetX NOTIFY changed)
    Q_PROPERTY(double offsetY MEMBER m_offsetY NOTIFY changed)
public:
    explicit PaintedShadow(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

private:
    QColor m_color = QColor(0, 0, 0, 60);
    double m_radius = 12, m_blur = 12, m_margin = 16, m_offsetX = 0, m_offsetY = 0;
};

} // namespace veltrin::platform
