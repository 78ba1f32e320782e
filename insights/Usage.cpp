/*
 * Turns usage sums into short texts and a pace, and orders applications for a list. grouped()
 * takes its named entries from ranked() and sums the remainder from the whole hash, so apart from
 * rounding its entries add up to the same usage as the input.
 */
#include "insights/Usage.hpp"

#include "platform/text/Formats.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin {

QString Usage::time(double seconds)
{
    // Rounded to the nearest minute first: 29 s becomes 0 and shows as "<1 min", 30 s becomes 1,
    // and 3599 s becomes 60 and shows as "1h".
    const auto minutes = static_cast<qint64>(std::round(seconds / 60));
    if (seconds == 0)
        return QStringLiteral("0 min");
    if (minutes == 0)
        return QStringLiteral("<1 min");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QString::number(hours) + QLatin1Char('h');
    return QString::number(hours) + QStringLiteral("h ") + QString::number(rest) + QLatin1Char('m');
}

QString Usage::wordsText(qint64 count)
{
    return count <= 9999 ? platform::text::groupedNumber(count) : platform::text::compactNumber(count);
}

std::optional<double> Usage::pace() const
{
    const double aloudMinutes = (seconds - silentSeconds) / 60;
    // NaN needs its own test, since NaN < 5 is false.
    if (std::isnan(aloudMinutes) || aloudMinutes < 5)
        return std::nullopt;
    return static_cast<double>(words - silentWords) / aloudMinutes;
}

QList<AppUsage> AppUsage::ranked(const AppUsages& apps)
{
    QList<AppUsage> ranked;
    ranked.reserve(apps.size());
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        if (!it.key().isEmpty())
            ranked.append({ it.key(), it.value() });
    }
    std::ranges::sort(ranked, [](const AppUsage& left, const AppUsage& right) {
        if (left.usage.seconds != right.usage.seconds)
            return left.usage.seconds > right.usage.seconds;
        // QHash has no fixed order, so equal seconds need the id to keep the list stable.
        return left.id < right.id;
    });
    return ranked;
}

QList<AppUsage> AppUsage::grouped(const AppUsages& apps, int top)
{
    QList<AppUsage> named;
    for (const AppUsage& app : ranked(apps)) {
        if (named.size() == top)
            break;
        if (app.usage.seconds > 0)
            named.append(app);
    }
    Usage rest;
    // Runs over apps, not ranked(), so the empty id and entries with 0 seconds still count in the
    // sum.
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        if (std::ranges::none_of(named, [&](const AppUsage& app) { return app.id == it.key(); }))
            rest += it.value();
    }
    named.append({ otherID, rest });
    return named;
}

Usage ActivityDay::total() const
{
    Usage sum;
    for (const Usage& usage : apps)
        sum += usage;
    return sum;
}

} // namespace veltrin
