/*
 * Turns usage statistics into a grid of shaded day cells and tracks which of them is hovered,
 * focused or selected. derive() rebuilds the cells and their colours as two lists with the same
 * indices, and pointer and keyboard calls then look days up in those cells. Hover, focus and
 * selection are kept as dates, not indices, so they still name the same day after the grid moves.
 * Their private setters emit only on a real change, and a change of lighting also announces the
 * marks, whose opacity depends on it.
 */
#include "insights/HeatmapModel.hpp"

#include "insights/AppIcons.hpp"
#include "platform/text/Formats.hpp"

#include <QStringList>
#include <QVariantMap>

#include <algorithm>

namespace veltrin {
namespace {

constexpr double dimmed = 0.16; // opacity of a day that does not match the hover

} // namespace

HeatmapModel::HeatmapModel(const AppIcons& icons, AppHover& hover, QObject* parent)
    : QObject(parent)
    , m_icons(icons)
    , m_hover(hover)
{
    connect(&m_hover, &AppHover::idChanged, this, [this] {
        Q_EMIT litChanged();
        Q_EMIT marksChanged();
    });
    derive();
}

void HeatmapModel::setStatistics(const Statistics& statistics)
{
    // Compared before the assignment below overwrites the old day. Any difference counts, an
    // earlier day too.
    const bool later = statistics.today != m_statistics.today;
    m_statistics = statistics;
    derive();
    if (later) {
        setHovered(std::nullopt);
        setFocused(std::nullopt);
    }
}

void HeatmapModel::setTopApps(const QSet<QString>& topApps)
{
    // The set only decides what the "other" entry lights, so the cells and shades stay as they
    // are.
    if (m_topApps == topApps)
        return;
    m_topApps = topApps;
    Q_EMIT litChanged();
    Q_EMIT marksChanged();
}

void HeatmapModel::setStreak(const std::optional<Streak>& streak)
{
    if (m_streak == streak)
        return;
    m_streak = streak;
    Q_EMIT litChanged();
    Q_EMIT marksChanged();
}

void HeatmapModel::setAccent(const QColor& accent, bool dark)
{
    if (m_accent == accent && m_dark == dark)
        return;
    m_accent = accent;
    m_dark = dark;
    derive();
}

void HeatmapModel::derive()
{
    const auto grid = m_statistics.grid();
    m_cells.assign(grid.begin(), grid.end());
    double busiest = 0;
    bool present = false;
    for (const auto& cell : m_cells) {
        if (cell) {
            busiest = present ? std::max(busiest, cell->total().seconds) : cell->total().seconds;
            present = true;
        }
    }
    if (!present)
        busiest = 1;
    const QList<QColor> palette = StatisticsStyle::activityColors(m_accent, m_dark);
    m_colors.clear();
    m_colors.reserve(m_cells.size());
    for (const auto& cell : m_cells)
        m_colors.push_back(
            cell ? palette[StatisticsStyle::intensity(cell->total(), busiest)] : QColor(Qt::transparent));
    // Emitted once both lists are complete, so that a listener reading cells and colours finds
    // them matching.
    Q_EMIT cellsChanged();
    Q_EMIT litChanged();
    Q_EMIT marksChanged();
}

// Linear search over the present cells. A day outside the window gives none, so a returned index
// can be dereferenced without another check.
std::optional<int> HeatmapModel::index(const std::optional<QDate>& day) const
{
    if (!day)
        return std::nullopt;
    for (std::size_t i = 0; i < m_cells.size(); ++i) {
        if (m_cells[i] && m_cells[i]->id == *day)
            return int(i);
    }
    return std::nullopt;
}

// A hovered day wins over the cursor. The pointer leads into m_cells and is good only until the
// next derive().
const ActivityDay* HeatmapModel::activeDay() const
{
    const auto found = index(m_hovered ? m_hovered : m_focused);
    return found ? &*m_cells[std::size_t(*found)] : nullptr;
}

// A streak overrides the hovered app and includes both its ends. With neither, each day is lit.
bool HeatmapModel::highlights(const ActivityDay& day, const QString& app) const
{
    if (m_streak)
        return day.id >= m_streak->first && day.id <= m_streak->second;
    if (app.isEmpty())
        return true;
    // The "other" entry stands for the apps outside the top set: with A and B on top, a day with
    // one take in C is lit, a day with only A is not.
    if (app == AppUsage::otherID) {
        for (auto it = day.apps.begin(); it != day.apps.end(); ++it) {
            if (!m_topApps.contains(it.key()) && it->takes > 0)
                return true;
        }
        return false;
    }
    const auto it = day.apps.find(app);
    return it != day.apps.end() && it->takes > 0;
}

// `index` must lie within the cells, it is not checked; a blank cell is never lit.
bool HeatmapModel::lit(int index) const
{
    const auto& cell = m_cells[std::size_t(index)];
    return cell && highlights(*cell, m_hover.id());
}

std::optional<int> HeatmapModel::dayIndex(const QPointF& point, double width) const
{
    const auto found = grid().index(point, width);
    if (!found || std::size_t(*found) >= m_cells.size())
        return std::nullopt;
    const auto& cell = m_cells[std::size_t(*found)];
    if (!cell || !(cell->total().seconds > 0))
        return std::nullopt;
    return found;
}

void HeatmapModel::select(const QDate& day)
{
    const auto found = index(day);
    if (!found)
        return;
    if (!(m_cells[std::size_t(*found)]->total().seconds > 0))
        return;
    // Selecting the selected day again clears it, so a second click or Return removes the filter.
    setSelected(m_selected == day ? std::nullopt : std::optional(day));
}

// Without a cursor in the window the move starts from the last present cell, so the first key
// press already applies its offset: last day 30 and -7 lands on 23. With no present cell the start
// is 0 and the check on the target stops the move.
void HeatmapModel::move(int offset)
{
    std::optional<int> start = index(m_focused);
    if (!start) {
        start = 0;
        for (int i = int(m_cells.size()) - 1; i >= 0; --i) {
            if (m_cells[std::size_t(i)]) {
                start = i;
                break;
            }
        }
    }
    const int target = *start + offset;
    if (target < 0 || target >= int(m_cells.size()) || !m_cells[std::size_t(target)])
        return;
    setFocused(m_cells[std::size_t(target)]->id);
}

bool HeatmapModel::activate()
{
    if (!m_focused)
        return false;
    // select() may ignore a day without seconds; the key still counts as handled.
    select(*m_focused);
    return true;
}

void HeatmapModel::dismiss()
{
    // With both days set, only the second call turns isEscapable() false, so escapableChanged is
    // emitted once.
    setHovered(std::nullopt);
    setFocused(std::nullopt);
}

void HeatmapModel::filterByDay()
{
    if (const ActivityDay* day = activeDay())
        select(day->id);
}

void HeatmapModel::setKeyboardFocused(bool focused)
{
    // Focus arriving puts the cursor on today, even if nothing was dictated yet; focus leaving
    // removes it.
    setFocused(focused ? std::optional(m_statistics.today) : std::nullopt);
}

void HeatmapModel::hoverAt(const QPointF& point, double width)
{
    const auto found = dayIndex(point, width);
    setHovered(found ? std::optional(m_cells[std::size_t(*found)]->id) : std::nullopt);
}

void HeatmapModel::leave()
{
    setHovered(std::nullopt);
}

// A click that finds no day keeps the selection, whereas hoverAt() clears the hover on a miss.
void HeatmapModel::clickAt(const QPointF& point, double width)
{
    if (const auto found = dayIndex(point, width))
        select(m_cells[std::size_t(*found)]->id);
}

QVariantList HeatmapModel::marks() const
{
    const auto active = index(m_hovered ? m_hovered : m_focused);
    QList<int> marked;
    for (const auto& found : { index(m_statistics.today), index(m_selected), active }) {
        // One day can hold several roles but gets one mark: today and active at 20, selected at 12
        // give 12 and 20.
        if (found && !marked.contains(*found))
            marked.append(*found);
    }
    std::sort(marked.begin(), marked.end());
    QVariantList result;
    for (const int i : marked) {
        const ActivityDay& day = *m_cells[std::size_t(i)];
        // The active day keeps its full outline even when it does not match the hovered app.
        const bool full = i == active || highlights(day, m_hover.id());
        result.append(
            QVariantMap { { QStringLiteral("index"), i }, { QStringLiteral("opacity"), full ? 1.0 : dimmed } });
    }
    return result;
}

QString HeatmapModel::activeDescription() const
{
    const ActivityDay* day = activeDay();
    return day ? dayDescription(*day, m_icons) : QString();
}

QString HeatmapModel::accessibleDescription() const
{
    const ActivityDay* day = activeDay();
    return day ? dayDescription(*day, m_icons)
               : QStringLiteral("Use arrow keys to move between days and Return to filter by day.");
}

QString HeatmapModel::dayDescription(const ActivityDay& day, const AppIcons& icons, const QString& locale)
{
    // Noon exists on each day, while midnight can be skipped by a clock change.
    QStringList lines { platform::text::formatDate(
                            QDateTime(day.id, QTime(12, 0)), QStringLiteral("EEEEMMMdy"), locale),
        day.total().time() };
    for (const AppUsage& app : AppUsage::ranked(day.apps))
        lines.append(icons.name(app.id) + QStringLiteral(": ") + app.usage.time());
    return lines.join(u'\n');
}

void HeatmapModel::setHovered(const std::optional<QDate>& day)
{
    if (m_hovered == day)
        return;
    // Compared before and after, because the other day may already make the model escapable;
    // moving from one day to the next then emits nothing here.
    const bool escapable = isEscapable();
    m_hovered = day;
    Q_EMIT hoveredChanged();
    Q_EMIT marksChanged();
    if (escapable != isEscapable())
        Q_EMIT escapableChanged();
}

void HeatmapModel::setFocused(const std::optional<QDate>& day)
{
    if (m_focused == day)
        return;
    const bool escapable = isEscapable();
    m_focused = day;
    Q_EMIT focusedChanged();
    Q_EMIT marksChanged();
    if (escapable != isEscapable())
        Q_EMIT escapableChanged();
}

void HeatmapModel::setSelected(const std::optional<QDate>& day)
{
    if (m_selected == day)
        return;
    // isEscapable() does not look at the selection, so no escapableChanged is due here.
    m_selected = day;
    Q_EMIT selectedChanged();
    Q_EMIT marksChanged();
}

} // namespace veltrin
