#pragma once
// The check mark of a chosen language pill: the open polyline (5, 12.5),
// (9.5, 17), (19, 7.5) of a 24-unit square, stroked 2.6 units wide with
// round caps and joins, scaled to the item and filled. Main thread.

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class Tick : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY colorChanged)
public:
    explicit Tick(QQuickItem* parent = nullptr);

    // The filled outline for a box of `size`, from the origin.
    [[nodiscard]] static QPainterPath path(const QSizeF& size);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void colorChanged();

private:
    QColor m_color = Qt::black;
};

} // namespace veltrin
