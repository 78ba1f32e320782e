#pragma once
// The soft shadow under a card or a tooltip: a rounded rectangle (the item
// inset by `margin`, corners `radius`) in `color`, moved `offsetY` points
// down and blurred by `blur` points. A blur that wide has no detail to keep,
// so it is drawn and blurred at a few pixels a point (at least half a pixel,
// at most the screen's) into a texture of that size, which the scene graph
// scales up smoothly: a page of cards draws its shadows in a fraction of the
// time a full-resolution blur takes, and holds no full-size image of them.
// Main thread.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class CardShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY changed)
    Q_PROPERTY(double radius MEMBER m_radius NOTIFY changed)
    Q_PROPERTY(double blur MEMBER m_blur NOTIFY changed)
    Q_PROPERTY(double margin MEMBER m_margin NOTIFY changed)
    Q_PROPERTY(double offsetY MEMBER m_offsetY NOTIFY changed)
public:
    explicit CardShadow(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

    // Pixels a point of the blurred image for a blur of `blur` points on a
    // screen of `scale`.
    [[nodiscard]] static double resolution(double blur, double scale);

Q_SIGNALS:
    void changed();

private:
    // Keeps the texture at the blurred image's size.
    void fitTexture();

    QColor m_color = QColor(0, 0, 0, 26);
    double m_radius = 12, m_blur = 12, m_margin = 16, m_offsetY = 0;
};

} // namespace veltrin
