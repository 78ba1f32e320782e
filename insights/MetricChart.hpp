#pragma once
// The chart of an overview card, painted: capsules per day (height by the
// day's seconds, the silent share overlaid for the silent card, placeholders
// for empty days) or a line through the day values (the area below it filled
// for the words card) with a dot on the hovered or the latest day. The item
// reaches `margin` points beyond the chart's frame on every side so marks at
// the edges show; the pointer is read in frame points. Main thread only.

#include "insights/MetricCard.hpp"

#include "platform/ui/FollowedAppearance.hpp"
#include <QColor>

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class MetricChart : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(veltrin::MetricCard* card READ card WRITE setCard NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY changed)
public:
    static constexpr double margin = 6; // points

    // Follows the appearance of the engine that makes it.
    explicit MetricChart(QQuickItem* parent = nullptr);

    [[nodiscard]] MetricCard* card() const { return m_card; }
    void setCard(MetricCard* card);
    [[nodiscard]] QColor accent() const { return m_accent; }
    void setAccent(const QColor& accent);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void changed();

protected:
    void classBegin() override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    [[nodiscard]] bool dark() const { return m_appearance.isDark(); }
    void paintCapsules(QPainter& painter, double w, double h, double slot);
    void paintLine(QPainter& painter, double w, double h, double slot);

    QPointer<MetricCard> m_card;
    QMetaObject::Connection m_changes;
    QColor m_accent = Qt::magenta;
    platform::FollowedAppearance m_appearance;
};

} // namespace veltrin
