/*
 * Supplies the history header with its greeting, shortcut hint, totals, top apps and last days,
 * and tracks which app or day is hovered. Setters store their input and emit; apart from the
 * greeting, texts and lists are built when they are read. The greeting is stored because it
 * changes with time: rearm() computes it and sets a timer for the next change. A single hover
 * value holds either an app or a day, so apps() and days() both depend on it.
 */
#include "insights/HistoryHeaderModel.hpp"

#include "insights/Greeting.hpp"
#include "insights/HeatmapModel.hpp"
#include "insights/StatisticsStyle.hpp"
#include "platform/text/Formats.hpp"
#include "ui/OKLab.hpp"

#include <QVariantMap>

#include <algorithm>

namespace veltrin {

HistoryHeaderModel::HistoryHeaderModel(
    const AppIcons& icons, const platform::WallClock& clock, QString locale, QObject* parent)
    : QObject(parent)
    , m_icons(icons)
    , m_clock(clock)
    , m_locale(std::move(locale))
{
    m_schedule.setSingleShot(true);
    connect(&m_schedule, &QTimer::timeout, this, &HistoryHeaderModel::rearm);
    // Fills the greeting and starts the first wait, so the text is ready when the constructor
    // returns.
    rearm();
}

// Each run computes the text from the clock and starts a single new wait, replacing a pending one.
// If the timer fires early, the text stays the same and the rest of the time is waited out.
void HistoryHeaderModel::rearm()
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_clock.millisecondsSince1970());
    const QString text = Greeting::text(now, m_name);
    if (text != m_greeting) {
        m_greeting = text;
        emit greetingChanged();
    }
    // At least 1 ms, so a next change that is already due does not give a zero or negative
    // interval.
    m_schedule.start(std::chrono::milliseconds(std::max<qint64>(now.msecsTo(Greeting::next(now)), 1)));
}

void HistoryHeaderModel::setName(const std::optional<QString>& name)
{
    m_name = name;
    // Goes through rearm() so that greetingChanged is emitted only if the new name alters the
    // text.
    rearm();
}

void HistoryHeaderModel::setShortcut(const QString& display)
{
    if (display == m_key)
        return;
    m_key = display;
    emit keyChanged();
}

QString HistoryHeaderModel::hintLabel() const
{
    return QString(instruction).replace(QStringLiteral("{key}"), m_key);
}

void HistoryHeaderModel::setDictation(bool recording, bool locked)
{
    if (recording == m_recording && locked == m_locked)
        return;
    m_recording = recording;
    m_locked = locked;
    // The shortcut, the dictation state and the hover over the key share this one signal.
    emit keyChanged();
}

void HistoryHeaderModel::setHoveringKey(bool hovering)
{
    if (hovering == m_hoveringKey)
        return;
    m_hoveringKey = hovering;
    emit keyChanged();
}

void HistoryHeaderModel::setStatistics(const std::optional<Statistics>& statistics)
{
    const std::optional<QDate> before = m_statistics ? std::optional(m_statistics->today) : std::nullopt;
    m_statistics = statistics;
    const std::optional<QDate> after = m_statistics ? std::optional(m_statistics->today) : std::nullopt;
    // A change of day, or statistics appearing or vanishing, drops the hover, whether app or day.
    // It is reset directly because hoverChanged follows below in either case.
    if (before != after)
        m_hovered.reset();
    emit statisticsChanged();
    emit labelsChanged();
    emit hoverChanged();
}

void HistoryHeaderModel::setOpenable(bool openable)
{
    if (openable == m_openable)
        return;
    m_openable = openable;
    emit openableChanged();
    // numbersLabel() mentions opening only while it is possible, so the labels change too.
    emit labelsChanged();
}

void HistoryHeaderModel::setAccent(const QColor& accent)
{
    m_accent = accent;
    emit colorsChanged();
    // The day shades are built from the accent and travel in the list from days(), next to its
    // hover state.
    emit hoverChanged();
}

void HistoryHeaderModel::setDark(bool dark)
{
    m_dark = dark;
    emit colorsChanged();
    emit hoverChanged();
}

QString HistoryHeaderModel::time() const
{
    return m_statistics ? m_statistics->total().time() : QString();
}

double HistoryHeaderModel::seconds() const
{
    return m_statistics ? m_statistics->total().seconds : 0;
}

QString HistoryHeaderModel::streakText() const
{
    return platform::text::groupedNumber(m_statistics ? m_statistics->streak : 0, m_locale);
}

// The streak still counts but today has no entry yet: a streak of 5 is at risk until the first
// entry of the day, and from then on isLit() holds instead.
bool HistoryHeaderModel::atRisk() const
{
    return m_statistics && m_statistics->streak >= 1 && !m_statistics->days.contains(m_statistics->today);
}

bool HistoryHeaderModel::isLit() const
{
    return m_statistics && m_statistics->streak > 0 && !atRisk();
}

QColor HistoryHeaderModel::flame() const
{
    return m_dark ? OKLab(m_accent).mix(OKLab(QColor(Qt::white)), 0.22).color() : m_accent;
}

// Put together from parts, the last two optional: the spoken time, "3 day streak", the reminder
// while at risk, and the action while openable.
QString HistoryHeaderModel::numbersLabel() const
{
    if (!m_statistics)
        return {};
    QString label = HistoryHeader::spoken(m_statistics->total().seconds) + QStringLiteral(" dictated, ")
        + platform::text::groupedNumber(m_statistics->streak, m_locale) + QStringLiteral(" day streak");
    if (atRisk())
        label += QStringLiteral(", dictate today to keep it");
    if (m_openable)
        label += QStringLiteral(", Open Insights");
    return label;
}

QList<AppUsage> HistoryHeaderModel::topApps() const
{
    if (!m_statistics)
        return {};
    return m_statistics->topApps().mid(0, Statistics::ribboned);
}

QString HistoryHeaderModel::appsLabel() const
{
    QStringList apps;
    for (const AppUsage& app : topApps())
        apps.append(m_icons.name(app.id) + QStringLiteral(", ") + app.usage.time());
    // Semicolons part the apps because a comma already stands between each name and its time.
    return QStringLiteral("Top apps: ") + apps.join(QStringLiteral("; "));
}

QVariantList HistoryHeaderModel::apps() const
{
    const QList<AppUsage> top = topApps();
    const bool dayHovered = m_hovered && std::holds_alternative<QDate>(*m_hovered);
    QVariantList result;
    for (qsizetype index = 0; index < top.size(); ++index) {
        // The hover must hold an app with this id; a hovered day equals none of them, and then no
        // icon is dimmed either.
        const bool active = m_hovered && *m_hovered == Hover(top.at(index).id);
        result.append(QVariantMap { { QStringLiteral("id"), top.at(index).id }, { QStringLiteral("active"), active },
            { QStringLiteral("dimmed"), m_hovered && !dayHovered && !active },
            // Each icon lies over the one after it, the hovered one over all.
            { QStringLiteral("z"), active ? top.size() + 1 : top.size() - index } });
    }
    return result;
}

QVariantList HistoryHeaderModel::days() const
{
    if (!m_statistics)
        return {};
    const QList<ActivityDay> recent = m_statistics->recent(7);
    // The peak comes from these days alone, so a day's shade is relative to this short row and can
    // differ from its shade in the heatmap.
    double peak = 0;
    for (const ActivityDay& day : recent)
        peak = std::max(peak, day.total().seconds);
    const QList<QColor> shades = StatisticsStyle::activityColors(m_accent, m_dark);
    const std::optional<QDate> activeDay = m_hovered && std::holds_alternative<QDate>(*m_hovered)
        ? std::optional(std::get<QDate>(*m_hovered))
        : std::nullopt;
    QVariantList result;
    for (const ActivityDay& day : recent) {
        const bool active = activeDay == day.id;
        result.append(QVariantMap { { QStringLiteral("date"), day.id },
            { QStringLiteral("shade"), shades.value(StatisticsStyle::intensity(day.total(), peak)) },
            { QStringLiteral("today"), day.id == m_statistics->today }, { QStringLiteral("active"), active },
            { QStringLiteral("dimmed"), activeDay && !active },
            { QStringLiteral("label"), HeatmapModel::dayDescription(day, m_icons, m_locale) } });
    }
    return result;
}

void HistoryHeaderModel::setHovered(const std::optional<Hover>& hover)
{
    if (hover == m_hovered)
        return;
    m_hovered = hover;
    emit hoverChanged();
}

void HistoryHeaderModel::enter(const Hover& hover)
{
    setHovered(hover);
}

void HistoryHeaderModel::leave(const Hover& hover)
{
    // When the pointer goes from A to B, entering B may be reported before leaving A. The late
    // leave then no longer matches, and B stays hovered.
    if (m_hovered == hover)
        setHovered(std::nullopt);
}

void HistoryHeaderModel::dismiss()
{
    setHovered(std::nullopt);
}

void HistoryHeaderModel::tap()
{
    if (!m_openable)
        return;
    // Cleared before the signal, so that whoever handles it finds nothing hovered.
    setHovered(std::nullopt);
    emit openInsights();
}

} // namespace veltrin
