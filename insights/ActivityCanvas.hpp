#pragma once
// The heatmap's day squares, all painted in one pass (up to 378 of them):
// each present day in its shade, at full opacity when lit and at 0.16 when
// not; blank future days are not drawn. The whole rectangle, gaps included,
// takes the pointer: moves and clicks go to the model in local points.
// Main thread only.

#include "insights/HeatmapModel.hpp"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class ActivityCanvas : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(veltrin::HeatmapModel* model READ model WRITE setModel NOTIFY modelChanged)
public:
    explicit ActivityCanvas(QQuickItem* parent = nullptr);

    [[nodiscard]] HeatmapModel* model() const { return m_model; }
    void setModel(HeatmapModel* model);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void modelChanged();

protected:
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<HeatmapModel> m_model;
    QMetaObject::Connection m_cells, m_lit;
};

} // namespace veltrin
