#pragma once
// The reveal's first screen drawn: the brand mark, the title "Your own model
// is ready", the shown take line by line with its fixes (the old text struck
// and pilled, the arrow, the new text wiped in behind a rounded edge) and the
// count of fixes, centred in the item, all from its TakesScreen at its time.
// Text is measured with TypeScale::width, as the plan measured it, so the
// pills have the planned widths.
//
// Painted (the software scene graph has no gradient text, clips of one-side
// rounded shapes or strokes turned into shapes); main thread.

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class TakesScreen;

class TakesView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(veltrin::TakesScreen* screen READ screen WRITE setScreen NOTIFY screenChanged)
public:
    explicit TakesView(QQuickItem* parent = nullptr);

    [[nodiscard]] TakesScreen* screen() const { return m_screen; }
    void setScreen(TakesScreen* screen);

    void paint(QPainter* painter) override;

    // Where the parts lie in an item of `size`, in item points.
    struct Layout {
        QRectF mark, title, block;
    };
    [[nodiscard]] Layout layout(QSizeF size) const;

signals:
    void screenChanged();

private:
    void paintMark(QPainter& painter, const QRectF& frame) const;
    void paintTitle(QPainter& painter, const QRectF& frame) const;
    void paintSentence(QPainter& painter, const QRectF& block) const;
    // Draws line `line` with its baseline at `baseline`, centred on `centre`.
    void paintLine(QPainter& painter, int line, double centre, double top) const;

    QPointer<TakesScreen> m_screen;
};

} // namespace veltrin
