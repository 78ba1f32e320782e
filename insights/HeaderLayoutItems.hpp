#pragma once
// HeaderLayout and StatisticsColumn as Qt Quick items: each lays out its
// child items by their implicit sizes (their ideal sizes) and takes its own
// implicit size from the layout. Main thread.

#include "insights/HeaderLayouts.hpp"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

// Re-lays out on a polish whenever a child comes or goes, a child's implicit
// size changes, or the item's own width does.
class ChildLayoutItem : public QQuickItem {
    Q_OBJECT
public:
    explicit ChildLayoutItem(QQuickItem* parent = nullptr);

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

    [[nodiscard]] QList<QSizeF> idealSizes() const;
    // The implicit size for the children's `ideal` sizes and the placements.
    virtual void layOut(const QList<QSizeF>& ideal) = 0;
    void apply(const QList<Placement>& placements);
    [[nodiscard]] bool hasWidth() const { return widthValid(); }
};

class HeaderLayoutItem : public ChildLayoutItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(HeaderLayout)
    Q_PROPERTY(double titleHeight MEMBER m_titleHeight WRITE setTitleHeight NOTIFY metricsChanged)
    Q_PROPERTY(double subtitleGap MEMBER m_subtitleGap WRITE setSubtitleGap NOTIFY metricsChanged)
    Q_PROPERTY(double gap MEMBER m_gap WRITE setGap NOTIFY metricsChanged)
    Q_PROPERTY(double inset MEMBER m_inset WRITE setInset NOTIFY metricsChanged)
public:
    using ChildLayoutItem::ChildLayoutItem;

    void setTitleHeight(double value) { setMetric(m_titleHeight, value); }
    void setSubtitleGap(double value) { setMetric(m_subtitleGap, value); }
    void setGap(double value) { setMetric(m_gap, value); }
    void setInset(double value) { setMetric(m_inset, value); }

signals:
    void metricsChanged();

private:
    void setMetric(double& field, double value);
    void layOut(const QList<QSizeF>& ideal) override;

    double m_titleHeight = 0;
    double m_subtitleGap = 0;
    double m_gap = 0;
    double m_inset = 0;
};

class StatisticsColumnItem : public ChildLayoutItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(StatisticsColumn)
    Q_PROPERTY(double minimum MEMBER m_minimum WRITE setMinimum NOTIFY metricsChanged)
    Q_PROPERTY(double spacing MEMBER m_spacing WRITE setSpacing NOTIFY metricsChanged)
public:
    using ChildLayoutItem::ChildLayoutItem;

    void setMinimum(double value);
    void setSpacing(double value);

signals:
    void metricsChanged();

private:
    void layOut(const QList<QSizeF>& ideal) override;

    double m_minimum = 0;
    double m_spacing = 0;
};

} // namespace veltrin
