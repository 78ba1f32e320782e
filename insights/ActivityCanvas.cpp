/*
 * Paints the model's day squares and passes pointer positions back to the model, which holds the
 * cells and what is lit. Both directions use the item's current width, so drawing and hit testing
 * are worked out for the same layout. The model's two change signals schedule a repaint.
 */
#include "insights/ActivityCanvas.hpp"

#include "insights/HeatmapModel.hpp"

#include <QPainter>
#include <QPainterPath>

namespace veltrin {

ActivityCanvas::ActivityCanvas(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
}

void ActivityCanvas::setModel(HeatmapModel* model)
{
    if (m_model == model)
        return;
    // The old model may live on after the switch, so its connections are cut first; otherwise its
    // changes would still repaint this item. On the first call both handles are empty and this
    // does nothing.
    disconnect(m_cells);
    disconnect(m_lit);
    m_model = model;
    if (m_model) {
        m_cells = connect(m_model, &HeatmapModel::cellsChanged, this, [this] { update(); });
        m_lit = connect(m_model, &HeatmapModel::litChanged, this, [this] { update(); });
    }
    Q_EMIT modelChanged();
    update();
}

void ActivityCanvas::paint(QPainter* painter)
{
    if (!m_model)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const ActivityGrid grid = m_model->grid();
    const auto& cells = m_model->cells();
    const auto& colours = m_model->colors();
    const double w = width();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i])
            continue;
        // The painter keeps its opacity from cell to cell, so a lit one must set 1.0 again.
        painter->setOpacity(m_model->lit(int(i)) ? 1.0 : 0.16);
        painter->setBrush(colours[i]);
        painter->drawRoundedRect(
            grid.rect(int(i), w), StatisticsStyle::activityCorner, StatisticsStyle::activityCorner);
    }
}

void ActivityCanvas::hoverMoveEvent(QHoverEvent* event)
{
    if (m_model)
        m_model->hoverAt(event->position(), width());
}

void ActivityCanvas::hoverLeaveEvent(QHoverEvent*)
{
    if (m_model)
        m_model->leave();
}

void ActivityCanvas::mousePressEvent(QMouseEvent* event)
{
    if (m_model)
        m_model->clickAt(event->position(), width());
    event->accept();
}

} // namespace veltrin
