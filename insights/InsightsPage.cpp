/*
 * Takes each Statistics value and spreads it over the page's blocks: fillOverview feeds the four
 * cards, relight the streak highlight, and rebuild the shares and the heatmap's top applications.
 * The heatmap owns the selected day, and a change there comes back through its signal to rebuild
 * the rest. m_statistics must be stored first, since all three steps read it.
 */
#include "insights/InsightsPage.hpp"

#include "platform/text/Formats.hpp"

#include <QTimeZone>

#include <cmath>
#include <cstdlib>

namespace veltrin {
namespace {

QString timeOf(double seconds)
{
    return Usage::time(seconds);
}

} // namespace

// m_hover is built before the two models that receive it, and m_appearance comes last, so its
// recolour callback finds the other members built.
InsightsPage::InsightsPage(AppIcons& icons, platform::Appearance& appearance, QString locale, QObject* parent)
    : QObject(parent)
    , m_icons(icons)
    , m_locale(std::move(locale))
    , m_heatmap(icons, m_hover)
    , m_shares(icons, m_hover)
    , m_tooltips(icons)
    , m_time(QStringLiteral("Time dictated"), MetricCard::Kind::bars, timeOf)
    , m_silent(QStringLiteral("Silent speech"), MetricCard::Kind::silent, timeOf)
    , m_words(
          QStringLiteral("Words"), MetricCard::Kind::area, [](double words) { return Usage::wordsText(qint64(words)); })
    , m_speed(QStringLiteral("Speaking speed"), MetricCard::Kind::line,
          [this](double pace) { return platform::text::groupedNumber(std::llround(pace), m_locale); })
    , m_appearance(*this, &appearance, [this] { recolour(); })
{
    connect(&m_heatmap, &HeatmapModel::selectedChanged, this, [this] {
        Q_EMIT selectedDayChanged();
        m_hover.setId({});
        rebuild();
    });
    connect(&m_shares, &SharesModel::clearDayRequested, this, [this] { m_heatmap.clearSelection(); });
    m_heatmap.setAccent(m_accent, m_appearance.isDark());
    m_tooltips.setAccent(m_accent);
}

void InsightsPage::setStatistics(const Statistics& statistics)
{
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    const bool first = !m_statistics;
    const bool newRead = !first && m_statistics->now != statistics.now;
    const bool moved = !first && zone != m_zone;
    m_statistics = statistics;
    m_zone = zone;
    // The new figures go in before a selection is cleared, because the clearing signal leads to
    // rebuild.
    m_heatmap.setStatistics(statistics);
    m_tooltips.setStatistics(statistics);
    if (moved)
        m_heatmap.clearSelection();
    // Handing in the same read again keeps the hovered row. After a new read whose window runs
    // from 2 to 31 March, a selection on 1 March is dropped and one on 2 March stays.
    if (newRead) {
        if (const auto day = m_heatmap.selected(); day && (*day < statistics.start || *day > statistics.today))
            m_heatmap.clearSelection();
        m_hover.setId({});
    }
    fillOverview();
    relight();
    rebuild();
    Q_EMIT statisticsChanged();
}

void InsightsPage::setAccent(const QColor& accent)
{
    if (m_accent == accent)
        return;
    m_accent = accent;
    recolour();
}

void InsightsPage::recolour()
{
    m_heatmap.setAccent(m_accent, m_appearance.isDark());
    m_tooltips.setAccent(m_accent);
    // The share colours are derived from the accent, so they have to be computed again.
    rebuild();
    Q_EMIT accentChanged();
}

void InsightsPage::setStreakHovered(bool hovered)
{
    if (m_streakHovered == hovered)
        return;
    m_streakHovered = hovered;
    relight();
    Q_EMIT streakHoveredChanged();
}

QString InsightsPage::windowTime() const
{
    // An empty day asks for the whole window, so this figure ignores the selected day.
    return m_statistics ? m_statistics->breakdown(std::nullopt).total.time() : Usage::time(0);
}

double InsightsPage::windowSeconds() const
{
    return m_statistics ? m_statistics->breakdown(std::nullopt).total.seconds : 0;
}

QString InsightsPage::streakText() const
{
    return platform::text::groupedNumber(m_statistics ? m_statistics->streak : 0, m_locale);
}

// Runs on a hover change and on new statistics, so a highlight already showing follows the new
// streak.
void InsightsPage::relight()
{
    m_heatmap.setStreak(m_streakHovered && m_statistics ? m_statistics->streakDays() : std::nullopt);
}

void InsightsPage::rebuild()
{
    if (!m_statistics)
        return;
    const std::optional<QDate> day = m_heatmap.selected();
    const AppBreakdown breakdown = m_statistics->breakdown(day);
    QList<QString> ids;
    QSet<QString> top;
    for (const AppUsage& app : breakdown.apps) {
        ids.append(app.id);
        top.insert(app.id);
    }
    m_heatmap.setTopApps(top);
    // Counted over the whole window whatever day is selected: with five applications in the window
    // and two on that day, this is still 5.
    const int rows = int(m_statistics->breakdown(std::nullopt).apps.size());
    m_shares.setPeriod(breakdown, m_icons.colors(ids, m_accent), rows, day, m_locale);
}

void InsightsPage::fillOverview()
{
    const QList<ActivityDay> days = m_statistics->recent(30);
    const Usage total = m_statistics->total();
    QList<std::optional<double>> time, silent, words, pace;
    const QList<qint64> said = m_statistics->wordsSaid(days);
    // Each list gets one entry per day, empty where there is no value, so index i means the same
    // day in all of them.
    for (qsizetype i = 0; i < days.size(); ++i) {
        const Usage day = days[i].total();
        time.append(day.seconds);
        silent.append(day.silentSeconds);
        const qint64 count = said.value(i);
        // A float holds every integer up to 2⁵³ exactly.
        words.append(std::llabs(count) <= (qint64(1) << 53) ? std::optional(double(count)) : std::nullopt);
        pace.append(day.pace());
    }
    m_time.setDays(days, time, total.seconds, m_locale);
    m_silent.setDays(days, silent, total.silentSeconds, m_locale);
    m_words.setDays(days, words, double(total.words), m_locale);
    // The overall pace comes from the summed usage, not from averaging the daily paces.
    m_speed.setDays(days, pace, total.pace(), m_locale);
}

} // namespace veltrin
