#pragma once
// The reveal's words screen drawn: the title "It learned your words", its
// subtitle, the plan's columns of rows and, at the bottom, the caption of the
// hovered word, from its WordsScreen at its time. Hovering a row tells the
// screen; text is measured as the plan measured it.
//
// Painted (the software scene graph has no gradient text or clipped
// rolling text); main thread.

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

namespace veltrin {

class WordsScreen;

class WordsView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(veltrin::WordsScreen* screen READ screen WRITE setScreen NOTIFY screenChanged)
public:
    explicit WordsView(QQuickItem* parent = nullptr);

    [[nodiscard]] WordsScreen* screen() const { return m_screen; }
    void setScreen(WordsScreen* screen);

    void paint(QPainter* painter) override;

    // The row (column, row) at `point` in an item of `size`, if any.
    [[nodiscard]] std::optional<std::pair<int, int>> rowAt(QSizeF size, QPointF point) const;
    // Where row (c, r) lies in an item of `size`: its whole width (old
    // spelling, arrow slot, pill column) and `ph` high.
    [[nodiscard]] QRectF rowRect(QSizeF size, int c, int r) const;
    [[nodiscard]] static QRectF captionRect(QSizeF size);

signals:
    void screenChanged();

protected:
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    void point(std::optional<std::pair<int, int>> row);
    void paintRow(QPainter& painter, int c, int r) const;

    QPointer<WordsScreen> m_screen;
    std::optional<std::pair<int, int>> m_under; // the row under the pointer
};

} // namespace veltrin
