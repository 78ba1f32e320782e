#pragma once
// The tooltip overlay of one statistics page: views that show a hovered
// application or day publish themselves as targets (an item and what it
// shows) and withdraw when no longer hovered; the last target published is
// the one the overlay shows (a target published again moves to the end).
// The host builds the card's model for the current target from the page's
// statistics. Main thread only.

#include "insights/AppIcons.hpp"
#include "insights/AppTooltipModel.hpp"
#include "insights/DayTooltipModel.hpp"
#include "insights/Statistics.hpp"

#include <QColor>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <variant>

namespace veltrin {

class TooltipHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the insights page")
    Q_PROPERTY(QQuickItem* target READ target NOTIFY targetChanged)
    Q_PROPERTY(bool showsDay READ showsDay NOTIFY targetChanged)
    Q_PROPERTY(bool showsApp READ showsApp NOTIFY targetChanged)
    Q_PROPERTY(veltrin::DayTooltipModel* day READ day CONSTANT)
    Q_PROPERTY(veltrin::AppTooltipModel* app READ app CONSTANT)
public:
    using Hover = std::variant<QString, QDate>; // an application id, or a day

    TooltipHost(const AppIcons& icons, QObject* parent = nullptr);

    void setStatistics(const std::optional<Statistics>& statistics);
    void setAccent(const QColor& accent);

    void publish(QQuickItem* item, const Hover& hover);
    Q_INVOKABLE void publishDay(QQuickItem* item, const QDate& day) { publish(item, day); }
    Q_INVOKABLE void publishApp(QQuickItem* item, const QString& id) { publish(item, id); }
    Q_INVOKABLE void withdraw(QQuickItem* item);
    // A published target moved: the overlay places the card again.
    void moved(QQuickItem* item);

    [[nodiscard]] QQuickItem* target() const;
    [[nodiscard]] std::optional<Hover> hover() const;
    [[nodiscard]] bool showsDay() const;
    [[nodiscard]] bool showsApp() const;
    [[nodiscard]] DayTooltipModel* day() { return &m_day; }
    [[nodiscard]] AppTooltipModel* app() { return &m_app; }

    // The card's width and top-left corner on an overlay of `overlay` size
    // for a target at `target` (in the overlay's points).
    Q_INVOKABLE [[nodiscard]] static double cardWidth(double overlayWidth);
    Q_INVOKABLE [[nodiscard]] static QPointF place(const QSizeF& overlay, const QRectF& target, const QSizeF& card);

Q_SIGNALS:
    void targetChanged();

private:
    struct Published {
        QPointer<QQuickItem> item;
        Hover hover;
    };
    void refresh();

    const AppIcons& m_icons;
    std::optional<Statistics> m_statistics;
    QColor m_accent = Qt::magenta;
    QList<Published> m_targets;
    DayTooltipModel m_day;
    AppTooltipModel m_app;
};

} // namespace veltrin
