/*
 * Presents one period's application usage as list rows and turns the step to the next period into
 * removals, moves and insertions. Hover and icon changes refresh just the roles that depend on
 * them. Shares are computed on request against the stored total, so total and applications must
 * come from the same breakdown. The icons and the hover state are held by reference and have to
 * outlive the model.
 */
#include "insights/SharesModel.hpp"

#include "insights/AppIcons.hpp"
#include "insights/StatisticsStyle.hpp"
#include "platform/text/Formats.hpp"

#include <algorithm>

namespace veltrin {

SharesModel::SharesModel(const AppIcons& icons, AppHover& hover, QObject* parent)
    : QAbstractListModel(parent)
    , m_icons(icons)
    , m_hover(hover)
{
    connect(&m_hover, &AppHover::idChanged, this, [this] {
        // Without rows the range would end at row -1, which is no valid index.
        if (!m_breakdown.apps.isEmpty())
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), { HoveredRole, DimmedRole });
    });
    connect(&m_icons, &AppIcons::changed, this, [this](const QString& id) {
        for (int i = 0; i < m_breakdown.apps.size(); ++i) {
            if (m_breakdown.apps[i].id == id)
                Q_EMIT dataChanged(index(i), index(i), { NameRole, DescriptionRole });
        }
    });
}

void SharesModel::setPeriod(const AppBreakdown& breakdown, const QHash<QString, QColor>& colors, int rows,
    const std::optional<QDate>& day, const QString& locale)
{
    // Rows that stay keep their delegates and get their new values in the
    // last step; inserted rows read the new period's values from the start.
    m_breakdown.total = breakdown.total;
    m_colors = colors;
    m_rows = rows;
    m_day = day;
    // Noon stands for the day, because a clock change can skip midnight in some time zones.
    m_dayText
        = day ? platform::text::formatDate(QDateTime(*day, QTime(12, 0)), QStringLiteral("MMMd"), locale) : QString();
    const auto listed = [](const QList<AppUsage>& apps, const QString& id) {
        return std::find_if(apps.begin(), apps.end(), [&id](const AppUsage& app) { return app.id == id; });
    };
    QList<AppUsage>& apps = m_breakdown.apps;
    // Runs from the end, so a removal does not shift the rows still to be checked.
    for (int i = int(apps.size()) - 1; i >= 0; --i) {
        if (listed(breakdown.apps, apps[i].id) == breakdown.apps.end()) {
            beginRemoveRows({}, i, i);
            apps.removeAt(i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < breakdown.apps.size(); ++i) {
        const AppUsage& next = breakdown.apps[i];
        // Before step i, rows 0 to i - 1 already match the new order. With unique ids, a row found
        // elsewhere therefore lies below i and moves up, as beginMoveRows needs for destination i.
        // From A B C to C A D: B has been removed, C moves from 1 to 0, A stays, D is inserted at
        // 2.
        if (i < apps.size() && apps[i].id == next.id)
            continue;
        const auto found = listed(apps, next.id);
        if (found != apps.end()) {
            const int from = int(found - apps.begin());
            beginMoveRows({}, from, from, {}, i);
            apps.move(from, i);
            endMoveRows();
        } else {
            beginInsertRows({}, i, i);
            apps.insert(i, next);
            endInsertRows();
        }
    }
    // Ids, order and count already agree here, so this replaces values without a structural
    // change. The signal names no roles, which tells views that any of them may differ.
    apps = breakdown.apps;
    if (!apps.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(apps.size()) - 1));
    Q_EMIT periodChanged();
}

int SharesModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children; a list model must report 0 below a valid parent.
    return parent.isValid() ? 0 : int(m_breakdown.apps.size());
}

double SharesModel::share(const AppUsage& app) const
{
    return StatisticsStyle::share(app.usage.seconds, m_breakdown.total.seconds);
}

double SharesModel::barWidth(double share, double track)
{
    if (!(share > 0))
        return 0;
    // On a track of 200 points a share of 0.01 would be 2 points and is raised to 4. The track's
    // own width is the upper limit, even when it is narrower than that minimum.
    return std::min(track, std::max(share * track, barMinimum));
}

QVariant SharesModel::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, QAbstractItemModel::CheckIndexOption::IndexIsValid));
    const AppUsage& app = m_breakdown.apps[index.row()];
    switch (role) {
    case IdRole:
        return app.id;
    case NameRole:
        return m_icons.name(app.id);
    case TimeRole:
        return app.usage.time();
    case SecondsRole:
        return app.usage.seconds;
    case ShareRole:
        return share(app);
    case PercentRole:
        return StatisticsStyle::percent(share(app));
    case ColorRole:
        return m_colors.value(app.id, QColor(142, 142, 147));
    case HoveredRole:
        return m_hover.id() == app.id;
    case DimmedRole:
        // An id hovered elsewhere that has no row here dims every row.
        return !m_hover.id().isEmpty() && m_hover.id() != app.id;
    case DescriptionRole:
        return m_icons.name(app.id) + QStringLiteral(", ") + app.usage.time() + QStringLiteral(", ")
            + StatisticsStyle::percent(share(app)) + QStringLiteral(" of time");
    default:
        return {};
    }
}

QHash<int, QByteArray> SharesModel::roleNames() const
{
    return {
        { IdRole, "appId" },
        { NameRole, "name" },
        { TimeRole, "time" },
        { SecondsRole, "seconds" },
        { ShareRole, "share" },
        { PercentRole, "percent" },
        { ColorRole, "barColor" },
        { HoveredRole, "hovered" },
        { DimmedRole, "dimmed" },
        { DescriptionRole, "description" },
    };
}

} // namespace veltrin
