#pragma once
// One card of the insights overview: a lifetime figure over a chart of the
// last 30 days. Hovering the chart picks a day; the card then shows that
// day's date and figure. The chart draws capsules (`bars`, `silent`, and a
// line kind without any dictation) or a line (`area`, `line`).
//
// - The hovered day is the candidate nearest to the pointer (the earlier on
//   a tie): any day for capsules, only days with a value for a line.
// - Main thread only.

#include "insights/Usage.hpp"

#include <QDate>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace veltrin {

class MetricCard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the insights page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString valueText READ valueText NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(int hovered READ hoveredIndex NOTIFY changed)
public:
    enum class Kind { bars, silent, area, line };
    using Format = std::function<QString(double)>;

    MetricCard(QString title, Kind kind, Format format, QObject* parent = nullptr);

    void setDays(const QList<ActivityDay>& days, const QList<std::optional<double>>& values,
        std::optional<double> total, const QString& locale = {});

    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QList<ActivityDay>& days() const { return m_days; }
    [[nodiscard]] const QList<std::optional<double>>& values() const { return m_values; }
    [[nodiscard]] std::optional<int> hovered() const { return m_hovered; }
    [[nodiscard]] int hoveredIndex() const { return m_hovered.value_or(-1); }
    [[nodiscard]] QString valueText() const;
    [[nodiscard]] QString dateText() const;

    // Some day has dictated seconds.
    [[nodiscard]] bool isActive() const;
    // The chart draws a line, not capsules.
    [[nodiscard]] bool drawsLine() const;
    // The vertical position (0 at the top, `height` at the bottom) of a value
    // on the line's scale.
    [[nodiscard]] double lineY(double value, double height) const;

    // The pointer at `x` of a chart `width` wide, or gone.
    void hoverAt(double x, double width);
    void leave() { setHovered(std::nullopt); }

Q_SIGNALS:
    void changed();

private:
    void setHovered(std::optional<int> index);

    QString m_title;
    Kind m_kind;
    Format m_format;
    QString m_locale;
    QList<ActivityDay> m_days;
    QList<std::optional<double>> m_values;
    std::optional<double> m_total;
    std::optional<int> m_hovered;
};

} // namespace veltrin
