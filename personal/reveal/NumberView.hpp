#pragma once
// The reveal's number screen drawn from its NumberScreen: on the left the
// headline percentage, "fewer mistakes", the comparison line and the count
// of mistakes per 1,000 words; on the right the slab area with the two
// isometric slabs, their blurred floor shadows and their labels.
//
// Painted (the software scene graph has no gradient text, blurred shadows or
// dashed outlines); the shadows are blurred at the device's scale. Main thread.

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class NumberScreen;

class NumberView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(veltrin::NumberScreen* screen READ screen WRITE setScreen NOTIFY screenChanged)
public:
    explicit NumberView(QQuickItem* parent = nullptr);

    [[nodiscard]] NumberScreen* screen() const { return m_screen; }
    void setScreen(NumberScreen* screen);

    void paint(QPainter* painter) override;

    // The slab area's frame in an item of `size`: its drawing's origin.
    [[nodiscard]] static QRectF slabArea(QSizeF size);

    // Draws one slab centred at `x` in the slab drawing's coordinates.
    void slab(QPainter& painter, double x, double height, bool mine, double ghost) const;

signals:
    void screenChanged();

private:
    void paintText(QPainter& painter) const;

    QPointer<NumberScreen> m_screen;
};

} // namespace veltrin
