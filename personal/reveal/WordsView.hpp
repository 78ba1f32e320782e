#pragma once
// The reveal's words screen drawn: the title "It learned your words", its
// subtitle, the plan's columns of rows and, at the bottom, the caption of the
// hovered word, from its WordsScreen at its time. Hovering a row tells the
// screen; the captions fade to their new opacities over 0.12 s (ease-out) on
// the view's own clock, since the screen's time stops once its rows rest.
// Text is measured as the plan measured it.
//
// Painted (the software scene graph has no gradient text or clipped
// rolling text); main thread.

#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>
#include <vector>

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
    // The opacity of the caption of pair `index` (columns in order, then rows).
    [[nodiscard]] double captionOpacity(int index) const;

    static constexpr int captionFade = 120; // milliseconds

signals:
    void screenChanged();

protected:
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    void point(std::optional<std::pair<int, int>> row);
    void retarget();
    void paintRow(QPainter& painter, int c, int r) const;

    QPointer<WordsScreen> m_screen;
    std::optional<std::pair<int, int>> m_under; // the row under the pointer
    // The captions' fade: from the opacities at the last change to the targets.
    std::vector<double> m_from;
    std::vector<double> m_to;
    double m_progress = 1;
    QVariantAnimation m_fade;
};

} // namespace veltrin
