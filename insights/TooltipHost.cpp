/*
 * Holds the published items oldest first and fills the card's model for the newest one still
 * alive. A change to the list or the statistics runs refresh() before targetChanged goes out, so a
 * listener that reads the day or application model finds it already filled. target() and hover()
 * walk the list from its end by the same rule and give nothing without statistics, so item and
 * content belong together.
 */
#include "insights/TooltipHost.hpp"

#include "insights/TooltipPlacement.hpp"

namespace veltrin {

TooltipHost::TooltipHost(const AppIcons& icons, QObject* parent)
    : QObject(parent)
    , m_icons(icons)
    , m_day(icons)
    , m_app(icons)
{
}

void TooltipHost::setStatistics(const std::optional<Statistics>& statistics)
{
    m_statistics = statistics;
    refresh();
    Q_EMIT targetChanged();
}

void TooltipHost::setAccent(const QColor& accent)
{
    if (m_accent == accent)
        return;
    m_accent = accent;
    // No targetChanged here: the accent alters the application card's content, not which item is
    // shown.
    refresh();
}

void TooltipHost::publish(QQuickItem* item, const Hover& hover)
{
    if (!item)
        return;
    // Entries whose item has been deleted go too, as their QPointer is null.
    m_targets.removeIf([item](const Published& p) { return p.item == item || !p.item; });
    m_targets.append({ item, hover });
    refresh();
    Q_EMIT targetChanged();
}

void TooltipHost::withdraw(QQuickItem* item)
{
    if (m_targets.removeIf([item](const Published& p) { return p.item == item || !p.item; }) == 0)
        return;
    refresh();
    Q_EMIT targetChanged();
}

void TooltipHost::moved(QQuickItem* item)
{
    if (item && item == target())
        Q_EMIT targetChanged();
}

QQuickItem* TooltipHost::target() const
{
    if (!m_statistics)
        return nullptr;
    for (auto it = m_targets.rbegin(); it != m_targets.rend(); ++it) {
        if (it->item)
            return it->item;
    }
    return nullptr;
}

std::optional<TooltipHost::Hover> TooltipHost::hover() const
{
    if (!m_statistics)
        return std::nullopt;
    for (auto it = m_targets.rbegin(); it != m_targets.rend(); ++it) {
        if (it->item)
            return it->hover;
    }
    return std::nullopt;
}

bool TooltipHost::showsDay() const
{
    const auto current = hover();
    return current && std::holds_alternative<QDate>(*current);
}

bool TooltipHost::showsApp() const
{
    const auto current = hover();
    return current && std::holds_alternative<QString>(*current);
}

void TooltipHost::refresh()
{
    const auto current = hover();
    if (!current)
        return;
    // hover() has a value only with statistics, so m_statistics can be read here; a day without a
    // record is shown as an empty day.
    if (const auto* day = std::get_if<QDate>(&*current))
        m_day.setDay(m_statistics->days.value(*day, ActivityDay { *day, {} }));
    else
        m_app.setApp(std::get<QString>(*current), *m_statistics, m_accent);
}

double TooltipHost::cardWidth(double overlayWidth)
{
    return TooltipPlacement::width(overlayWidth);
}

QPointF TooltipHost::place(const QSizeF& overlay, const QRectF& target, const QSizeF& card)
{
    return TooltipPlacement::place(overlay, target, card);
}

} // namespace veltrin
