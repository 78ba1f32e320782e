/*
 * Draws a card's figures day by day, as capsules or as a line, and passes the pointer's position
 * on to that card. Painting reads days, values and hovered day afresh from the card, so a change
 * of card, accent or appearance needs no more than a request to repaint. The paint method moves
 * the origin in by the margin; both drawing methods then work in frame points, with y growing
 * downwards and the baseline at h. The hover handlers draw nothing themselves.
 */
#include "insights/MetricChart.hpp"

#include "ui/Surface.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace veltrin {
namespace {

constexpr double faded = 0.28; // opacity of the other days while one is hovered

void capsule(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    // Half the shorter side rounds the ends fully, so a rectangle as wide as it is high comes out
    // as a circle.
    const double radius = std::min(rect.width(), rect.height()) / 2;
    painter.setBrush(colour);
    painter.drawRoundedRect(rect, radius, radius);
}

} // namespace

MetricChart::MetricChart(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , m_appearance(*this, nullptr, [this] { update(); })
{
    setAcceptHoverEvents(true);
    setAntialiasing(true);
}

void MetricChart::setCard(MetricCard* card)
{
    if (m_card == card)
        return;
    // The old connection goes before the pointer is replaced; otherwise a card no longer on view
    // would still repaint this chart.
    disconnect(m_changes);
    m_card = card;
    if (m_card)
        m_changes = connect(m_card, &MetricCard::changed, this, [this] { update(); });
    Q_EMIT changed();
    update();
}

void MetricChart::setAccent(const QColor& accent)
{
    if (m_accent == accent)
        return;
    m_accent = accent;
    Q_EMIT changed();
    update();
}

void MetricChart::classBegin()
{
    QQuickPaintedItem::classBegin();
    m_appearance.begin();
}

void MetricChart::paint(QPainter* painter)
{
    if (!m_card || m_card->days().isEmpty())
        return;
    const double w = width() - 2 * margin;
    const double h = height() - 2 * margin;
    // Negated comparisons also turn away a NaN size, besides zero and negative ones.
    if (!(w > 0) || !(h > 0))
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(margin, margin);
    painter->setPen(Qt::NoPen);
    // The width given to one day; the check for empty days above keeps the divisor from being
    // zero. Seven days on 140 points give slots of 20.
    const double slot = w / double(m_card->days().size());
    if (m_card->drawsLine())
        paintLine(*painter, w, h, slot);
    else
        paintCapsules(*painter, w, h, slot);
}

void MetricChart::paintCapsules(QPainter& painter, double, double h, double slot)
{
    const auto& days = m_card->days();
    double most = 0;
    for (const auto& day : days)
        most = std::max(most, day.total().seconds);
    // The least height equals the capsule's width, so the smallest bar is a dot: a slot of 20
    // leaves 18 points, with a gap of 1 on either side. A chart lower than that caps it at h.
    const double least = std::min(h, slot - 2);
    const auto hovered = m_card->hovered();
    // On the silent card the whole bar is neutral, which leaves the accent free to mark the silent
    // share laid over it.
    const QColor bar
        = m_card->kind() == MetricCard::Kind::silent ? Surface::color(Surface::Name::selection, dark()) : m_accent;
    for (int i = 0; i < days.size(); ++i) {
        painter.setOpacity(!hovered || *hovered == i ? 1.0 : faded);
        const double x = slot * i + 1;
        const double s = days[i].total().seconds;
        // A day without seconds gets a placeholder dot and skips the division below. Past this
        // point s is above 0, and so is the largest total, since it is at least s.
        if (!(s > 0)) {
            capsule(painter, QRectF(x, h - least, slot - 2, least), Surface::color(Surface::Name::control, dark()));
            continue;
        }
        // With h 100 and a largest total of 3600 s, a day of 900 s is 25 points high; one of 360 s
        // would be 10 and is raised to the least height, 18 in a slot of 20.
        const double b = std::max(least, h * s / most);
        capsule(painter, QRectF(x, h - b, slot - 2, b), bar);
        const auto value = m_card->values().value(i);
        if (m_card->kind() == MetricCard::Kind::silent && value && *value > 0) {
            // The silent part takes its proportion of the bar, but at least a dot and at most the
            // bar itself. For b 50, s 600 and a value of 120 the proportion is 10 points, raised
            // to 18.
            const double overlay = std::min(b, std::max(least, b * *value / s));
            capsule(painter, QRectF(x, h - overlay, slot - 2, overlay), m_accent);
        }
    }
}

void MetricChart::paintLine(QPainter& painter, double, double h, double slot)
{
    const auto& values = m_card->values();
    QList<QPointF> points;
    // Days without a value add no point, so the line runs straight across them. This list keeps
    // the day behind each point, because positions in the two lists and in the values then differ.
    QList<int> indexes;
    for (int i = 0; i < values.size(); ++i) {
        if (values[i]) {
            // Points sit in the middle of their slot: day 3 in slots of 20 is at x 70.
            points.append({ slot * (i + 0.5), m_card->lineY(*values[i], h) });
            indexes.append(i);
        }
    }
    if (points.isEmpty())
        return;
    const auto hovered = m_card->hovered();
    painter.setOpacity(hovered ? faded : 1.0);
    QPainterPath path(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    if (m_card->kind() == MetricCard::Kind::area) {
        // A copy is led down to the baseline for the fill, so the stroke below still follows the
        // values alone and not the baseline.
        QPainterPath area = path;
        area.lineTo(points.last().x(), h);
        area.lineTo(points.first().x(), h);
        QColor fill = m_accent;
        fill.setAlphaF(dark() ? 0.22f : 0.12f);
        painter.fillPath(area, fill);
    }
    QPen pen(m_accent, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.strokePath(path, pen);

    // The line may have been drawn faded; the dot is painted at full strength either way.
    painter.setOpacity(1);
    std::optional<QPointF> dot;
    if (!hovered)
        dot = points.last();
    else if (const auto at = indexes.indexOf(*hovered); at >= 0)
        dot = points[at];
    if (!dot)
        return;
    const double size = hovered ? 8 : 7;
    const double ring = (size + 4) / 2;
    // The page colour goes down first, so that the line is covered even where the fill colour
    // above it is translucent. The ring reaches 2 points beyond the dot: radius 6 around 4 when
    // hovered, 5.5 around 3.5 otherwise.
    painter.setBrush(Surface::color(Surface::Name::page, dark()));
    painter.drawEllipse(*dot, ring, ring);
    painter.setBrush(Surface::color(Surface::Name::fill, dark()));
    painter.drawEllipse(*dot, ring, ring);
    painter.setBrush(m_accent);
    painter.drawEllipse(*dot, size / 2, size / 2);
}

void MetricChart::hoverMoveEvent(QHoverEvent* event)
{
    if (!m_card)
        return;
    const QRectF frame(margin, margin, width() - 2 * margin, height() - 2 * margin);
    // The margin around the frame belongs to the item but counts as outside the chart. The card
    // gets x without the margin: in an item 152 wide, a pointer at 76 is passed on as 70 of 140.
    if (frame.contains(event->position()))
        m_card->hoverAt(event->position().x() - margin, frame.width());
    else
        m_card->leave();
}

void MetricChart::hoverLeaveEvent(QHoverEvent*)
{
    if (m_card)
        m_card->leave();
}

} // namespace veltrin
