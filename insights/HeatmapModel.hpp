#pragma once
// The activity heatmap of the insights page as a model: the window's days
// (Statistics::grid(), column-major, Monday on top), their shades, which
// days are lit, the day under the pointer (`hovered`), the keyboard cursor
// (`focused`), the page's selected day and the outlines of the marked days
// (today, the selected day and the active day: hovered, else focused).
//
// - Only days with dictated seconds can be hovered, clicked or selected;
//   the cursor may stand on any present day. Lighting counts takes.
// - The selected day is the page's day filter; this model keeps it for the
//   page (InsightsPage reads and clears it).
// - Main thread only; the statistics and icon store are read, never changed.

#include "insights/ActivityGrid.hpp"
#include "insights/AppHover.hpp"
#include "insights/Statistics.hpp"

#include <QColor>
#include <QDate>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>
#include <vector>

namespace veltrin {

class AppIcons;

class HeatmapModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the insights page")
    Q_PROPERTY(int weeks READ weeks NOTIFY cellsChanged)
    Q_PROPERTY(QDate hovered READ hoveredDate NOTIFY hoveredChanged)
    Q_PROPERTY(bool hovering READ isHovering NOTIFY hoveredChanged)
    Q_PROPERTY(int hoveredIndex READ hoveredIndex NOTIFY hoveredChanged)
    Q_PROPERTY(QDate focused READ focusedDate NOTIFY focusedChanged)
    Q_PROPERTY(QDate selected READ selectedDate NOTIFY selectedChanged)
    Q_PROPERTY(bool escapable READ isEscapable NOTIFY escapableChanged)
    Q_PROPERTY(QVariantList marks READ marks NOTIFY marksChanged)
    Q_PROPERTY(QString accessibleDescription READ accessibleDescription NOTIFY marksChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY cellsChanged)
public:
    using Streak = std::pair<QDate, QDate>; // first and last day, both lit

    HeatmapModel(const AppIcons& icons, AppHover& hover, QObject* parent = nullptr);

    // New statistics, lit set, streak range, accent or appearance: the cells
    // and shades are derived again. A later `today` clears hovered and focused.
    void setStatistics(const Statistics& statistics);
    void setTopApps(const QSet<QString>& topApps);
    void setStreak(const std::optional<Streak>& streak);
    void setAccent(const QColor& accent, bool dark);

    [[nodiscard]] const std::vector<std::optional<ActivityDay>>& cells() const { return m_cells; }
    [[nodiscard]] const std::vector<QColor>& colors() const { return m_colors; }
    [[nodiscard]] ActivityGrid grid() const { return { weeks() }; }
    [[nodiscard]] int weeks() const { return int(m_cells.size() / 7); }
    [[nodiscard]] QColor accent() const { return m_accent; }

    [[nodiscard]] std::optional<QDate> hovered() const { return m_hovered; }
    [[nodiscard]] std::optional<QDate> focused() const { return m_focused; }
    [[nodiscard]] std::optional<QDate> selected() const { return m_selected; }
    [[nodiscard]] QDate hoveredDate() const { return m_hovered.value_or(QDate()); }
    [[nodiscard]] bool isHovering() const { return m_hovered.has_value(); }
    // The hovered day's cell, −1 without one: it carries the day tooltip.
    [[nodiscard]] int hoveredIndex() const { return index(m_hovered).value_or(-1); }
    [[nodiscard]] QDate focusedDate() const { return m_focused.value_or(QDate()); }
    [[nodiscard]] QDate selectedDate() const { return m_selected.value_or(QDate()); }
    [[nodiscard]] bool isEscapable() const { return m_hovered || m_focused; }

    [[nodiscard]] std::optional<int> index(const std::optional<QDate>& day) const;
    // The present cell of the hovered day, else of the focused one.
    [[nodiscard]] const ActivityDay* activeDay() const;
    [[nodiscard]] bool highlights(const ActivityDay& day, const QString& app) const;
    // Whether the cell `index` is drawn at full opacity for the hovered app.
    [[nodiscard]] bool lit(int index) const;
    // The cell at `point` when it holds dictated seconds.
    [[nodiscard]] std::optional<int> dayIndex(const QPointF& point, double width) const;

    // Toggles the selection of a day with dictated seconds.
    void select(const QDate& day);
    // Moves the cursor by `offset` cells (−1 up, +1 down, ∓7 left and right);
    // a move off the cells or onto a blank future day does nothing.
    Q_INVOKABLE void move(int offset);
    // Return: selects the cursor's day; false (not handled) without a cursor.
    Q_INVOKABLE bool activate();
    // Escape: clears the pointer's and the cursor's day.
    Q_INVOKABLE void dismiss();
    // The "Filter by day" action: selects the active day, if any.
    Q_INVOKABLE void filterByDay();
    Q_INVOKABLE void setKeyboardFocused(bool focused);
    // The pointer moved to `point` (nothing found in a gap), or left.
    Q_INVOKABLE void hoverAt(const QPointF& point, double width);
    Q_INVOKABLE void leave();
    Q_INVOKABLE void clickAt(const QPointF& point, double width);
    Q_INVOKABLE [[nodiscard]] QRectF cellRect(int index, double width) const { return grid().rect(index, width); }
    Q_INVOKABLE [[nodiscard]] double heightFor(double width) const { return grid().height(width); }

    // The page clears or drops its selection.
    void clearSelection() { setSelected(std::nullopt); }

    // Each marked index present, ascending: {index, opacity}.
    [[nodiscard]] QVariantList marks() const;
    [[nodiscard]] QString activeDescription() const;
    // What assistive technologies read besides the label: the active day's
    // summary, else how to use the heatmap (Qt 6.4 gives an item no text
    // value of its own).
    [[nodiscard]] QString accessibleDescription() const;

    // The summary of one day: its date (EEEEMMMdy in `locale`, empty for the
    // application's), its total time, then one "name: time" line per
    // application in ranked order.
    [[nodiscard]] static QString dayDescription(
        const ActivityDay& day, const AppIcons& icons, const QString& locale = {});

    [[nodiscard]] const Statistics& statistics() const { return m_statistics; }

Q_SIGNALS:
    void cellsChanged();
    void litChanged();
    void hoveredChanged();
    void focusedChanged();
    void selectedChanged();
    void escapableChanged();
    void marksChanged();

private:
    void derive();
    void setHovered(const std::optional<QDate>& day);
    void setFocused(const std::optional<QDate>& day);
    void setSelected(const std::optional<QDate>& day);

    const AppIcons& m_icons;
    AppHover& m_hover;
    Statistics m_statistics { QDateTime::fromSecsSinceEpoch(0) };
    QSet<QString> m_topApps;
    std::optional<Streak> m_streak;
    QColor m_accent = Qt::magenta;
    bool m_dark = false;
    std::vector<std::optional<ActivityDay>> m_cells;
    std::vector<QColor> m_colors;
    std::optional<QDate> m_hovered, m_focused, m_selected;
};

} // namespace veltrin
