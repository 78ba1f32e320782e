/*
 * Turns a list of days and a parallel list of their values into a card's text and chart geometry.
 * hoverAt maps the pointer to a day index, and while one is set valueText and dateText describe
 * that day instead of the total. setDays replaces both lists together to keep the index valid for
 * each.
 */
#include "insights/MetricCard.hpp"

#include "platform/text/Formats.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin {

MetricCard::MetricCard(QString title, Kind kind, Format format, QObject* parent)
    : QObject(parent)
    , m_title(std::move(title))
    , m_kind(kind)
    , m_format(std::move(format))
{
}

void MetricCard::setDays(const QList<ActivityDay>& days, const QList<std::optional<double>>& values,
    std::optional<double> total, const QString& locale)
{
    m_days = days;
    m_values = values;
    m_total = total;
    m_locale = locale;
    // dateText indexes m_days directly, so an index past the new end must not survive.
    if (m_hovered && *m_hovered >= m_days.size())
        m_hovered.reset();
    Q_EMIT changed();
}

QString MetricCard::valueText() const
{
    const std::optional<double> shown = m_hovered ? m_values.value(*m_hovered) : m_total;
    return shown ? m_format(*shown) : QStringLiteral("—");
}

QString MetricCard::dateText() const
{
    if (!m_hovered)
        return {};
    // Noon stays clear of clock changes, which skip midnight in some zones.
    return platform::text::formatDate(
        QDateTime(m_days[*m_hovered].id, QTime(12, 0)), QStringLiteral("EEEMMMd"), m_locale);
}

bool MetricCard::isActive() const
{
    return std::any_of(m_days.begin(), m_days.end(), [](const ActivityDay& day) { return day.total().seconds > 0; });
}

bool MetricCard::drawsLine() const
{
    return isActive() && (m_kind == Kind::area || m_kind == Kind::line);
}

double MetricCard::lineY(double value, double height) const
{
    std::optional<double> smallest, largest;
    for (const auto& v : m_values) {
        if (v) {
            smallest = std::min(smallest.value_or(*v), *v);
            largest = std::max(largest.value_or(*v), *v);
        }
    }
    double low = 0, high = 0;
    if (largest) {
        // With paces of 100 and 150 the scale runs from 95 to 154.5, so 150 sits about 7.6 down a
        // chart 100 high.
        low = m_kind == Kind::line ? 0.95 * *smallest : 0;
        high = *largest * (m_kind == Kind::line ? 1.03 : 1.0);
    }
    // Keeps the division defined when all values are zero; 0 then lands at the bottom.
    const double range = std::max(high - low, 1e-9);
    return height * (1 - (value - low) / range);
}

void MetricCard::hoverAt(double x, double width)
{
    if (!isActive() || !(width > 0)) {
        setHovered(std::nullopt);
        return;
    }
    // Days are centred in equal slots: with 30 days over a width of 300, x = 47 gives 4.2, so
    // index 4 is nearest.
    const double t = x / width * double(m_days.size()) - 0.5;
    const bool line = drawsLine();
    std::optional<int> nearest;
    for (int i = 0; i < m_days.size(); ++i) {
        if (line && !m_values.value(i))
            continue;
        if (!nearest || std::abs(i - t) < std::abs(*nearest - t))
            nearest = i;
    }
    setHovered(nearest);
}

void MetricCard::setHovered(std::optional<int> index)
{
    if (m_hovered == index)
        return;
    m_hovered = index;
    Q_EMIT changed();
}

} // namespace veltrin
