/*
 * Maps the local hour to a greeting and finds when that greeting next changes. next() lists the
 * hours at which text() switches phrase, so the two have to be edited together; GreetingSchedule
 * steps by calling next() on its own last result.
 */
#include "insights/Greeting.hpp"

#include "platform/text/Formats.hpp"

#include <QRegularExpression>

#include <cmath>

namespace veltrin {

QString Greeting::text(const QDateTime& at, const std::optional<QString>& name, const QTimeZone& zone)
{
    QString first;
    if (name) {
        static const QRegularExpression whitespace(QStringLiteral("\\s+"));
        // Skipping empty parts ignores leading blanks, and a name of blanks only counts as no
        // name.
        const QStringList words = name->split(whitespace, Qt::SkipEmptyParts);
        if (!words.isEmpty())
            first = words.first();
    }
    const int hour = at.toTimeZone(zone).time().hour();
    QString phrase;
    // The hours are inclusive: 11 covers up to 11:59. What remains for the last branch is 23:00 to
    // 4:59.
    if (hour >= 5 && hour <= 11)
        phrase = QStringLiteral("Good morning");
    else if (hour >= 12 && hour <= 16)
        phrase = QStringLiteral("Good afternoon");
    else if (hour >= 17 && hour <= 22)
        phrase = QStringLiteral("Good evening");
    else
        return first.isEmpty() ? QStringLiteral("Up late?") : QStringLiteral("Up late, ") + first + QLatin1Char('?');
    return first.isEmpty() ? phrase : phrase + QStringLiteral(", ") + first;
}

QDateTime Greeting::next(const QDateTime& after, const QTimeZone& zone)
{
    std::optional<QDateTime> earliest;
    const QDateTime local = after.toTimeZone(zone);
    for (const int hour : { 5, 12, 17, 23 }) {
        // Each hour takes its first usable day, and the earliest of the four wins. From 13:00 the
        // candidates are 5:00 and 12:00 tomorrow and 17:00 and 23:00 today, so the result is
        // 17:00. The third day is a reserve for when tomorrow's is not usable.
        for (int day = 0; day <= 2; ++day) {
            const QDateTime candidate(local.date().addDays(day), QTime(hour, 0), zone);
            // An hour the zone skips that day gives the next time that exists.
            if (!candidate.isValid() || candidate <= after)
                continue;
            if (!earliest || candidate < *earliest)
                earliest = candidate;
            break;
        }
    }
    // Still later than `after`, so a schedule built on this keeps moving forward.
    return earliest ? *earliest : after.addSecs(3600);
}

QString HistoryHeader::spoken(double seconds)
{
    // Rounded to the nearest minute: 29 s gives 0 and reads "Less than a minute", 30 s gives 1,
    // and 3900 s gives 65, passed on as 1 hour and 5 minutes. Exactly 0 s goes through the normal
    // wording.
    const auto minutes = static_cast<qint64>(std::round(seconds / 60));
    if (seconds > 0 && minutes == 0)
        return QStringLiteral("Less than a minute");
    return platform::text::wideDuration(minutes / 60, minutes % 60).remove(QLatin1Char(','));
}

} // namespace veltrin
