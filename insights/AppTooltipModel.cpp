/*
 * Turns the statistics into what one application's tooltip shows. setApp() computes usage, share,
 * bar heights and colour together and then emits changed() once; the getters read those stored
 * results, except name(), which asks the icon store each time.
 */
#include "insights/AppTooltipModel.hpp"

#include "insights/StatisticsStyle.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin {

AppTooltipModel::AppTooltipModel(const AppIcons& icons, QObject* parent)
    : QObject(parent)
    , m_icons(icons)
{
    // A name that loads while the tooltip is up needs only this signal, since name() is not
    // stored.
    connect(&m_icons, &AppIcons::changed, this, [this](const QString& id) {
        if (id == m_id)
            Q_EMIT changed();
    });
}

void AppTooltipModel::setApp(const QString& id, const Statistics& statistics, const QColor& accent)
{
    m_id = id;
    QSet<QString> top;
    QList<QString> topIds;
    for (const AppUsage& app : statistics.topApps()) {
        top.insert(app.id);
        topIds.append(app.id);
    }
    m_usage = Statistics::usage(id, statistics.apps, top);
    m_share = StatisticsStyle::share(m_usage.seconds, statistics.total().seconds);
    QList<double> series;
    for (const ActivityDay& day : statistics.recent(days))
        series.append(Statistics::usage(id, day.apps, top).seconds);
    double peak = 0;
    for (const double value : series)
        peak = std::max(peak, value);
    // Keeps the division below defined when all days are empty, and keeps a day of under a second
    // from filling the chart.
    if (!(peak > 1))
        peak = 1;
    m_bars.clear();
    // With a peak of 600 s, a day of 300 s gives 17.5 points and an empty day gives the minimum of
    // 2.
    for (const double value : series)
        m_bars.append(std::max(value / peak * chartHeight, shortest));
    m_color = m_icons.colors(topIds, accent).value(id, QColor(142, 142, 147));
    // colors() has a grey of its own for the other-apps id, so the default above does not apply to
    // it; this gives every id outside the top ones the same grey.
    if (!top.contains(id))
        m_color = QColor(142, 142, 147);
    Q_EMIT changed();
}

QString AppTooltipModel::shareText() const
{
    // The clamp keeps the product within 1e15, which llround can return. A share of 0.256 reads
    // "26% of time".
    return QString::number(std::llround(std::clamp(m_share, -1e13, 1e13) * 100)) + QStringLiteral("% of time");
}

QVariantList AppTooltipModel::bars() const
{
    QVariantList result;
    for (const double height : m_bars)
        result.append(height);
    return result;
}

} // namespace veltrin
