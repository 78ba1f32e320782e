/*
 * Builds one day's tooltip. setDay() ranks the day's applications, turns them into finished rows,
 * folds the tail into a summary row and then emits changed(); rows() and times() only repack the
 * stored rows, in the same order, for QML.
 */
#include "insights/DayTooltipModel.hpp"

#include "insights/StatisticsStyle.hpp"
#include "platform/text/Formats.hpp"

#include <QVariantMap>

namespace veltrin {

DayTooltipModel::DayTooltipModel(const AppIcons& icons, QObject* parent)
    : QObject(parent)
    , m_icons(icons)
{
}

void DayTooltipModel::setDay(const ActivityDay& day, const QString& locale)
{
    // Noon stands for the day because some time zones skip midnight when daylight saving starts.
    m_dateText = platform::text::formatDate(QDateTime(day.id, QTime(12, 0)), QStringLiteral("EEEMMMd"), locale);
    m_total = day.total();
    QList<AppUsage> listed;
    for (const AppUsage& app : AppUsage::ranked(day.apps)) {
        // Filtering after the ranking keeps its order, and it also keeps unused applications out
        // of the "more apps" count.
        if (app.usage.seconds > 0)
            listed.append(app);
    }
    m_rows.clear();
    // Shares are taken of the whole day, which includes takes without an application, so the rows
    // may add up to less than 100%.
    const auto share = [this](const Usage& usage) { return StatisticsStyle::share(usage.seconds, m_total.seconds); };
    // Five applications or fewer each get a row. Eight give five rows and a sixth reading "3 more
    // apps".
    const qsizetype named = listed.size() <= shown ? listed.size() : shown;
    for (qsizetype i = 0; i < named; ++i)
        m_rows.append({ listed[i].id, m_icons.name(listed[i].id), listed[i].usage, share(listed[i].usage) });
    if (listed.size() > named) {
        Usage rest;
        for (qsizetype i = named; i < listed.size(); ++i)
            rest += listed[i].usage;
        // The empty id marks the summary row; the icon store never loads an empty id, so a tile
        // given it shows the placeholder symbol.
        m_rows.append(
            { QString(), QString::number(listed.size() - named) + QStringLiteral(" more apps"), rest, share(rest) });
    }
    Q_EMIT changed();
}

QVariantList DayTooltipModel::rows() const
{
    QVariantList result;
    for (const Row& row : m_rows) {
        result.append(QVariantMap { { QStringLiteral("appId"), row.id }, { QStringLiteral("name"), row.name },
            { QStringLiteral("time"), row.usage.time() }, { QStringLiteral("seconds"), row.usage.seconds },
            { QStringLiteral("share"), row.share },
            { QStringLiteral("percent"), StatisticsStyle::percent(row.share) } });
    }
    return result;
}

QStringList DayTooltipModel::times() const
{
    QStringList result;
    for (const Row& row : m_rows)
        result.append(row.usage.time());
    return result;
}

} // namespace veltrin
